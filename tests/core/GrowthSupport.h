#pragma once

// Growth checks compare the cost of two input sizes within one run, so they hold on a
// slow or busy machine: eight times the input costs about eight times as much when the
// work is linear, and about 64 times as much when it is quadratic.

#include <algorithm>
#include <ctime>
#include <functional>

namespace pellucast::test {

inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// The processor time of the fastest of three runs, in seconds: on a busy machine the
/// wall time of a longer run includes more time spent waiting for a processor.
inline double fastestRun(const std::function<void()>& run) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double start = threadSeconds();
        run();
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

/// The cost of `run(8 * n)` over the cost of `run(n)`, after one warm-up run.
inline double eightfoldGrowth(const std::function<void(int)>& run, int n) {
    run(n);
    return fastestRun([&] { run(8 * n); }) / fastestRun([&] { run(n); });
}

/// Linear work stays well below this ratio (cache effects included); quadratic work is far above it.
inline constexpr double kLinearGrowthLimit = 16.0;

} // namespace pellucast::test
