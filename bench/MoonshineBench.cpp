// Moonshine on sherpa-onnx: each model's real-time factor on one thread; load time and
// resident memory with both models loaded and after their release; and, for speech
// played in real time through the engine, the time from the stop request to the final
// text and the processor share used while listening.

#include "dictation/SpeechEngine.h"
#include "platform/WavFileSource.h"
#include "platform/sherpa/SherpaOnnxRecognizer.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"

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
#include <fstream>
#include <thread>

using namespace pellucast;
namespace fs = std::filesystem;
using platform::SherpaOnnxRecognizer;
using namespace pellucast::bench;

namespace {

const char* const kModels[] = {"moonshine-tiny-en", "moonshine-base-en"};

std::vector<float> recording(const std::string& id) {
    return bench::samplesOf(kLibrivox / (id + ".wav"));
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

std::optional<fs::path> assets() {
    static auto located = SherpaOnnxRecognizer::locateAssets();
    return located;
}

// A microphone stand-in: plays samples at 16 kHz in real time, 1024 frames a buffer.
class PlayedSource final : public platform::AudioSource {
  public:
    PlayedSource(std::vector<float> samples, std::atomic<bool>& played)
        : m_samples(std::move(samples)), m_played(played) {}
    platform::Result<platform::AudioFormat> inputFormat() override { return platform::AudioFormat{16000, 1}; }
    platform::Result<std::unique_ptr<platform::AudioCapture>> start(const platform::AudioFormat&,
                                                                    BufferCallback onBuffer) override {
        struct Capture final : platform::AudioCapture {
            std::atomic<bool> stop{false};
            std::thread thread;
            ~Capture() override {
                stop = true;
                thread.join();
            }
        };
        auto capture = std::make_unique<Capture>();
        capture->thread = std::thread([this, onBuffer, c = capture.get()] {
            auto next = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < m_samples.size() && !c->stop; i += platform::kCaptureBufferFrames) {
                const std::size_t n = std::min(platform::kCaptureBufferFrames, m_samples.size() - i);
                next += std::chrono::microseconds(n * 1000000 / 16000);
                std::this_thread::sleep_until(next);
                onBuffer(platform::AudioBuffer{m_samples.data() + i, n, 1});
            }
            m_played = true;
        });
        return std::unique_ptr<platform::AudioCapture>(std::move(capture));
    }

  private:
    std::vector<float> m_samples;
    std::atomic<bool>& m_played;
};

void BM_MoonshineRealTimeFactor(benchmark::State& state) {
    const char* model = kModels[state.range(0)];
    state.SetLabel(model);
    if (!assets()) {
        state.SkipWithError("the speech assets are not installed");
        return;
    }
    auto library = platform::sherpa::Library::load(*assets() / "sherpa-onnx-1.13.4");
    const fs::path folder = *assets() / model;
    platform::sherpa::ModelSpec spec{platform::sherpa::ModelFamily::moonshine,
                                     {{"encoder", folder / "encoder_model.onnx"},
                                      {"merged_decoder", folder / "decoder_model_merged.onnx"},
                                      {"tokens", folder / "tokens.txt"}},
                                     "", ""};
    auto loaded = library
                      ? platform::sherpa::OfflineModel::load(library.value(), spec, 1)
                      : platform::Result<std::unique_ptr<platform::sherpa::OfflineModel>>(library.error());
    if (!loaded) {
        state.SkipWithError(loaded.error().localizedDescription.c_str());
        return;
    }
    std::vector<std::vector<float>> files;
    double audioSeconds = 0;
    for (const char* id :
         {"sense_and_sensibility_01_austen_64kb-0870", "sense_and_sensibility_01_austen_64kb-0880",
          "sense_and_sensibility_01_austen_64kb-0890", "sense_and_sensibility_01_austen_64kb-0920",
          "sense_and_sensibility_01_austen_64kb-0930"}) {
        files.push_back(recording(id));
        audioSeconds += double(files.back().size()) / 16000;
    }
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuBegin = threadCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        for (const auto& samples : files)
            benchmark::DoNotOptimize(loaded.value()->decode(samples));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        wall += elapsed;
        cpu += threadCpuSeconds() - cpuBegin;
        state.SetIterationTime(elapsed);
    }
    state.counters["rtf"] = wall / (audioSeconds * double(state.iterations()));
    state.counters["rtf_cpu"] = cpu / (audioSeconds * double(state.iterations()));
}
BENCHMARK(BM_MoonshineRealTimeFactor)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Loading both models and the voice-activity detector; memory loaded and released.
void BM_MoonshineLoadAndRelease(benchmark::State& state) {
    if (!assets()) {
        state.SkipWithError("the speech assets are not installed");
        return;
    }
    double loadSeconds = 0, loadedMb = 0, releasedMb = 0, beforeMb = 0;
    for (auto _ : state) {
        SherpaOnnxRecognizer::Options options;
        options.assetDir = *assets();
        SherpaOnnxRecognizer recognizer(options);
        beforeMb += residentMegabytes();
        const auto begin = std::chrono::steady_clock::now();
        if (auto error = recognizer.prepare("en-US")) {
            state.SkipWithError(error->localizedDescription.c_str());
            return;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        loadSeconds += elapsed;
        loadedMb += residentMegabytes();
        recognizer.releaseIdleModels();
        releasedMb += residentMegabytes();
        state.SetIterationTime(elapsed);
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = 1000 * loadSeconds / n;
    state.counters["rss_before_mb"] = beforeMb / n;
    state.counters["rss_loaded_mb"] = loadedMb / n;
    state.counters["rss_released_mb"] = releasedMb / n;
}
BENCHMARK(BM_MoonshineLoadAndRelease)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Utterances played in real time, then released: 0 = about 5 s with a pause between two
// sentences, 1 = about 20 s of four sentences, 2 = 5 s of speech without a pause.
// The second argument is the number of threads of each model.
std::vector<float> utterance(int kind) {
    auto join = [](std::initializer_list<const char*> ids) {
        std::vector<float> out;
        for (const char* id : ids) {
            auto part = recording(std::string("sense_and_sensibility_01_austen_64kb-") + id);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    if (kind == 0)
        return join({"0880", "0930"});
    if (kind == 1)
        return join({"0870", "0880", "0890", "0920"});
    std::vector<float> sentence = join({"0870"});
    auto first = std::find_if(sentence.begin(), sentence.end(), [](float x) { return std::abs(x) > 0.02f; });
    std::vector<float> out(first, sentence.end());
    out.resize(std::min<std::size_t>(out.size(), 5 * 16000));
    return out;
}

void BM_MoonshineReleaseToText(benchmark::State& state) {
    app();
    if (!assets()) {
        state.SkipWithError("the speech assets are not installed");
        return;
    }
    SherpaOnnxRecognizer::Options options;
    options.assetDir = *assets();
    options.threads = int(state.range(1));
    auto recognizer = std::make_shared<SherpaOnnxRecognizer>(options);
    if (auto error = recognizer->prepare("en-US")) {
        state.SkipWithError(error->localizedDescription.c_str());
        return;
    }
    const std::vector<float> samples = utterance(int(state.range(0)));
    const double seconds = double(samples.size()) / 16000;
    double finalizeMs = 0, cpuShare = 0;
    for (auto _ : state) {
        std::atomic<bool> played{false};
        SpeechEngine engine(std::make_shared<PlayedSource>(samples, played), recognizer);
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
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (played)
                listening.quit();
        });
        poll.start(20);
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
    const double n = double(state.iterations());
    state.counters["utterance_s"] = seconds;
    state.counters["finalize_ms"] = finalizeMs / n;
    state.counters["finalize_share"] = finalizeMs / n / 1000 / seconds;
    state.counters["cpu_share_listening"] = cpuShare / n;
}
BENCHMARK(BM_MoonshineReleaseToText)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
