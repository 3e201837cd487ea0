#pragma once

// What the speech benchmarks share: the LibriVox recordings, their samples, an event loop
// to wait on, the processor clocks the figures are taken from and the word error count.

#include "platform/WavFileSource.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pellucast::bench {

inline const std::filesystem::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "pellucast-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

template <typename Pred> void pumpUntil(Pred done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// The mono 16 kHz samples of a recording, read through the sound-file source.
inline std::vector<float> samplesOf(const std::filesystem::path& wav) {
    std::vector<float> samples;
    std::atomic<bool> done{false};
    platform::WavFileSource source(wav.string(), platform::WavFileSource::Pacing::asFastAsPossible,
                                   [&] { done = true; });
    auto format = source.inputFormat();
    if (!format)
        return samples;
    auto capture = source.start(format.value(), [&](const platform::AudioBuffer& b) {
        samples.insert(samples.end(), b.samples, b.samples + b.frames);
    });
    while (capture && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return samples;
}

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Word-level edit distance: the errors a word error rate counts.
inline std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace pellucast::bench
