// Speech recognition speed: PocketSphinx's real-time factor on the LibriVox
// recordings, and for a five-second utterance captured in real time the time from
// the stop request to the final text and the share of one core used while listening.
// With a PulseAudio server to talk to, also the time from the start request (the key
// press) to the first sample the microphone captured.

#include "dictation/SpeechEngine.h"
#include "platform/PocketSphinxRecognizer.h"
#include "platform/PulseAudioSource.h"
#include "platform/WavFileSource.h"

#include "SpeechBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

using namespace pellucast;
namespace fs = std::filesystem;
using namespace pellucast::bench;

namespace {

std::shared_ptr<platform::PocketSphinxRecognizer> recognizer() {
    static auto shared = std::make_shared<platform::PocketSphinxRecognizer>(
        fs::path{}, platform::PocketSphinxRecognizer::systemModelDir());
    return shared;
}

void BM_RecognizerRealTimeFactor(benchmark::State& state) {
    std::vector<std::vector<float>> files;
    double audioSeconds = 0;
    for (const auto& entry : fs::directory_iterator(kLibrivox))
        if (entry.path().extension() == ".wav") {
            files.push_back(samplesOf(entry.path()));
            audioSeconds += double(files.back().size()) / 16000;
        }
    if (files.empty() || recognizer()->prepare("en-US")) {
        state.SkipWithError("pocketsphinx-en-us or pocketsphinx-testdata is not installed");
        return;
    }
    double decodeSeconds = 0, decodeCpuSeconds = 0;
    for (auto _ : state) {
        const double cpuBegin = threadCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        for (const auto& samples : files) {
            auto session = recognizer()->startSession("en-US", {}, [](const platform::RecognitionResult&) {});
            for (std::size_t i = 0; i < samples.size(); i += 1024)
                session.value()->accept(
                    std::span(samples).subspan(i, std::min<std::size_t>(1024, samples.size() - i)));
            session.value()->finish();
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        decodeSeconds += elapsed;
        decodeCpuSeconds += threadCpuSeconds() - cpuBegin;
        state.SetIterationTime(elapsed);
    }
    // Wall time, and processor time of the decoding thread (steadier on a busy machine).
    state.counters["rtf"] = decodeSeconds / (audioSeconds * double(state.iterations()));
    state.counters["rtf_cpu"] = decodeCpuSeconds / (audioSeconds * double(state.iterations()));
    state.counters["audio_s"] = audioSeconds;
}
BENCHMARK(BM_RecognizerRealTimeFactor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Five seconds of speech played in real time through the engine, then released.
void BM_ReleaseToText(benchmark::State& state) {
    app();
    const fs::path wav = kLibrivox / "sense_and_sensibility_01_austen_64kb-0870.wav";
    double finalizeMs = 0, cpuShare = 0;
    for (auto _ : state) {
        auto source = std::make_shared<platform::WavFileSource>(wav.string(),
                                                                platform::WavFileSource::Pacing::realTime);
        SpeechEngine engine(source, recognizer());
        bool started = false;
        engine.start("en-US", {}, [&](std::optional<SpeechError> e) {
            if (e)
                state.SkipWithError(e->localizedDescription.c_str());
            started = true;
        });
        pumpUntil([&] { return started; });
        const double cpuBefore = cpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        QEventLoop listening; // waits without polling, so only the engine's work is counted
        QTimer::singleShot(5000, &listening, &QEventLoop::quit);
        listening.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double cpuUsed = cpuSeconds() - cpuBefore;
        std::optional<platform::Result<SpeechSessionResult>> outcome;
        engine.stopAndFinalize([&](platform::Result<SpeechSessionResult> r) { outcome = r; });
        pumpUntil([&] { return outcome.has_value(); });
        if (!outcome->ok()) {
            state.SkipWithError(outcome->error().localizedDescription.c_str());
            break;
        }
        finalizeMs += double(outcome->value().finalizeMs);
        cpuShare += cpuUsed / wall;
        state.SetIterationTime(double(outcome->value().finalizeMs) / 1000);
    }
    state.counters["finalize_ms"] = finalizeMs / double(state.iterations());
    state.counters["cpu_share_listening"] = cpuShare / double(state.iterations());
}
BENCHMARK(BM_ReleaseToText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// From the start request to the moment the first captured sample was taken: a buffer
// cannot arrive before the audio it ends was captured, so each arrival less all the
// audio captured up to it bounds that moment; the least such bound over the first two
// seconds is the figure (a server may hand the first audio over in one burst). A
// speaker who begins 50 ms after the key press loses whatever part of this exceeds
// 50 ms. Skipped without a server.
void BM_CaptureStart(benchmark::State& state) {
    app();
    auto source = std::make_shared<platform::PulseAudioSource>();
    if (!source->inputFormat() || recognizer()->prepare("en-US")) {
        state.SkipWithError("no PulseAudio server, or pocketsphinx-en-us is not installed");
        return;
    }
    double firstSampleMs = 0, startedMs = 0, worstMs = 0;
    for (auto _ : state) {
        SpeechEngine engine(source, recognizer());
        std::mutex mutex;
        std::optional<double> firstSample;
        double capturedMs = 0;
        const auto pressed = std::chrono::steady_clock::now();
        engine.onAudioBuffer = [&](const platform::AudioBuffer& buffer, double rate) {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex);
            capturedMs += 1000.0 * double(buffer.frames) / rate;
            const double bound = std::chrono::duration<double, std::milli>(now - pressed).count() - capturedMs;
            firstSample = std::min(firstSample.value_or(bound), bound);
        };
        bool started = false;
        engine.start("en-US", {}, [&](std::optional<SpeechError> e) {
            if (e)
                state.SkipWithError(e->localizedDescription.c_str());
            started = true;
        });
        pumpUntil([&] { return started; });
        startedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
        pumpUntil([&] {
            std::lock_guard lock(mutex);
            return capturedMs >= 2000;
        });
        {
            std::lock_guard lock(mutex);
            firstSampleMs += *firstSample;
            worstMs = std::max(worstMs, *firstSample);
            state.SetIterationTime(*firstSample / 1000);
        }
        bool cancelled = false;
        engine.cancel([&] { cancelled = true; });
        pumpUntil([&] { return cancelled; });
    }
    const double n = double(state.iterations());
    state.counters["press_to_first_sample_ms"] = firstSampleMs / n;
    state.counters["worst_press_to_first_sample_ms"] = worstMs;
    state.counters["press_to_started_ms"] = startedMs / n;
}
BENCHMARK(BM_CaptureStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
