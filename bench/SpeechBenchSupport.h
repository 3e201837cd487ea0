#pragma once

// What the speech benchmarks share: the LibriVox recordings, their samples, an event loop
// to wait on and the processor clocks the figures are taken from.

#include "platform/WavFileSource.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/resource.h>
#include <time.h>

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

} // namespace pellucast::bench
