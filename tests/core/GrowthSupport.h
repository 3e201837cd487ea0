#pragma once

// Growth checks compare the cost of two input sizes within one run: eight times the
// input costs about eight times as much when the work is linear, and about 64 times as
// much when it is quadratic. The cost is measured twice:
// - in memory asked for (AllocationCounter.cpp), which no load can change: a pass that
//   copies the rest of the text at every step asks for quadratic memory, even where the
//   copying is too cheap to show in the time;
// - in processor time, for work that asks for nothing (scanning the text again at every
//   step). Load is kept out by construction rather than by a tight limit: the time is
//   this thread's processor time, so waiting for a processor is not in it; small and
//   large runs alternate, so a busy spell slows both alike; each size counts its fastest
//   run, since load only ever adds time; and the limit, 24, is twice the most that linear
//   work was seen to cost measured this way on a machine loaded far beyond its cores (12,
//   from cache contention), while quadratic scanning costs 40 to 60.
// Speed goals proper are in bench/ (CleaningBench's long dictations, StoreBench).

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>

namespace pellucast::test {

/// The bytes this thread has asked for so far, from ICU and from operator new; none when
/// ICU's allocator could not be counted.
std::optional<std::uint64_t> requestedBytes();

inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Growth {
    double memory; ///< bytes asked for by run(8 * n) over those by run(n); infinite when not counted
    double time;   ///< processor time of run(8 * n) over that of run(n), fastest runs
};

/// Both ratios, after one warm-up run of each size (caches of prepared rules fill then).
inline Growth eightfoldGrowth(const std::function<void(int)>& run, int n, int rounds = 5) {
    run(n);
    run(8 * n);
    auto bytes = [&](int size) -> std::optional<double> {
        const std::optional<std::uint64_t> before = requestedBytes();
        run(size);
        const std::optional<std::uint64_t> after = requestedBytes();
        if (!before || !after)
            return std::nullopt;
        return static_cast<double>(*after - *before);
    };
    auto seconds = [&](int size) {
        const double start = threadSeconds();
        run(size);
        return threadSeconds() - start;
    };
    Growth growth{std::numeric_limits<double>::infinity(), 0};
    const std::optional<double> smallBytes = bytes(n), largeBytes = bytes(8 * n);
    if (smallBytes && largeBytes && *smallBytes > 0)
        growth.memory = *largeBytes / *smallBytes;
    double small = 1e9, large = 1e9;
    for (int i = 0; i < rounds; ++i) {
        small = std::min(small, seconds(n));
        large = std::min(large, seconds(8 * n));
    }
    growth.time = large / small;
    return growth;
}

/// Linear work asks for 8 to 9 times the memory (growth by doubling included); quadratic
/// copying asks for about 64 times.
inline constexpr double kLinearMemoryLimit = 12.0;
/// Linear work stays well below this ratio of processor time, cache effects and load
/// included; quadratic scanning is far above it.
inline constexpr double kLinearTimeLimit = 24.0;

} // namespace pellucast::test
