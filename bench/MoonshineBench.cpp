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

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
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

// The final text of samples fed straight into a recogniser session, in capture-sized
// chunks as fast as it takes them.
std::string transcribeNow(const std::shared_ptr<SherpaOnnxRecognizer>& recognizer,
                          const std::vector<float>& samples) {
    std::string text;
    auto session = recognizer->startSession("en-US", {}, [&](const platform::RecognitionResult& r) {
        if (r.isFinal && !r.text.empty())
            text += (text.empty() ? "" : " ") + r.text;
    });
    if (!session)
        return text;
    for (std::size_t at = 0; at < samples.size(); at += platform::kCaptureBufferFrames)
        (void)session.value()->accept(std::span<const float>(samples).subspan(
            at, std::min(platform::kCaptureBufferFrames, samples.size() - at)));
    (void)session.value()->finish();
    return text;
}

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

// Utterances played in real time, then released, each case reported on its own:
//   natural        about 20 s of four LibriVox sentences with their own pauses
//   natural_busy   the same while two busy loops keep both cores occupied
//   no_pause       5 s of one sentence from its first word, without a pause
//   first          the first dictation after launch (the models loaded as the
//                  application loads them at launch, nothing decoded yet)
//   after_release  the first dictation after the models' idle release (they load
//                  while it records)
// The word error rate of each case's final text against the recordings' transcription
// is measured in the same run, so a faster cut that costs words shows here.
enum Case { natural, naturalBusy, noPause, first, afterRelease };
const char* const kCaseNames[] = {"natural", "natural_busy", "no_pause", "first", "after_release"};
const char* const kNatural[] = {"0870", "0880", "0890", "0920"};

std::map<std::string, std::string> transcription() {
    std::map<std::string, std::string> out;
    std::ifstream in(kLibrivox / "transcription");
    for (std::string line; std::getline(in, line);) {
        const auto open = line.rfind('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string text = line.substr(0, open);
        for (const std::string marker : {"<s>", "</s>"})
            if (auto at = text.find(marker); at != std::string::npos)
                text.erase(at, marker.size());
        out[line.substr(open + 1, close - open - 1)] = text;
    }
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
            out.push_back(w == "mr" ? "mister" : w == "mrs" ? "missus" : w);
            w.clear();
        }
    }
    return out;
}

struct Utterance {
    std::vector<float> samples;
    std::vector<std::string> reference;
};

Utterance utterance(Case kind) {
    const auto texts = transcription();
    Utterance out;
    if (kind == noPause) {
        std::vector<float> sentence = recording("sense_and_sensibility_01_austen_64kb-0870");
        auto onset =
            std::find_if(sentence.begin(), sentence.end(), [](float x) { return std::abs(x) > 0.02f; });
        out.samples.assign(onset, sentence.end());
        out.samples.resize(std::min<std::size_t>(out.samples.size(), 5 * 16000));
        out.reference = words("and mister john dashwood had then leisure to consider how much there might be");
        return out;
    }
    for (const char* id : kNatural) {
        const std::string name = std::string("sense_and_sensibility_01_austen_64kb-") + id;
        auto part = recording(name);
        out.samples.insert(out.samples.end(), part.begin(), part.end());
        auto it = texts.find(name);
        if (it != texts.end()) {
            auto w = words(it->second);
            out.reference.insert(out.reference.end(), w.begin(), w.end());
        }
    }
    return out;
}

// Two processes that spin until they are killed, as a build or a video call would.
class BusyLoops {
  public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile std::uint64_t x = 0;
                for (;;)
                    x = x + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : m_pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

  private:
    std::vector<pid_t> m_pids;
};

std::shared_ptr<SherpaOnnxRecognizer> loadedRecognizer(benchmark::State& state) {
    SherpaOnnxRecognizer::Options options;
    options.assetDir = *assets();
    auto recognizer = std::make_shared<SherpaOnnxRecognizer>(options);
    if (auto error = recognizer->prepare("en-US")) {
        state.SkipWithError(error->localizedDescription.c_str());
        return nullptr;
    }
    return recognizer;
}

void BM_MoonshineReleaseToText(benchmark::State& state) {
    app();
    const auto kind = static_cast<Case>(state.range(0));
    state.SetLabel(kCaseNames[kind]);
    if (!assets()) {
        state.SkipWithError("the speech assets are not installed");
        return;
    }
    const Utterance spoken = utterance(kind);
    if (spoken.samples.empty() || spoken.reference.empty()) {
        state.SkipWithError("pocketsphinx-testdata is not installed");
        return;
    }
    const double seconds = double(spoken.samples.size()) / 16000;
    // The steady cases share one recogniser, warmed by a dictation of their own.
    std::shared_ptr<SherpaOnnxRecognizer> steady;
    double finalizeMs = 0, cpuShare = 0, rssAfter = 0, rssRest = 0;
    std::size_t errors = 0, total = 0;
    bool warm = kind == first || kind == afterRelease;
    std::optional<BusyLoops> busy;
    if (kind == naturalBusy)
        busy.emplace(2);
    for (auto _ : state) {
        std::shared_ptr<SherpaOnnxRecognizer> recognizer = steady;
        if (kind == first || kind == afterRelease || !recognizer) {
            state.PauseTiming();
            recognizer = loadedRecognizer(state);
            if (!recognizer)
                return;
            if (kind == afterRelease) {
                // One dictation, then the idle release: the next one loads while it records.
                (void)transcribeNow(recognizer, spoken.samples);
                recognizer->releaseIdleModels();
            }
            if (kind != first && kind != afterRelease)
                steady = recognizer;
            state.ResumeTiming();
        }
        std::atomic<bool> played{false};
        SpeechEngine engine(std::make_shared<PlayedSource>(spoken.samples, played), recognizer);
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
        errors += editDistance(spoken.reference, words(outcome->value().rawText));
        total += spoken.reference.size();
        state.SetIterationTime(double(outcome->value().finalizeMs) / 1000);
        if (!warm) {
            // The first dictation of a steady case only warms its recogniser.
            warm = true;
            finalizeMs = cpuShare = 0;
            errors = total = 0;
        }
        rssAfter += residentMegabytes();
        // What is left a few seconds after the text went out (the model stays loaded).
        std::this_thread::sleep_for(std::chrono::seconds(3));
        rssRest += residentMegabytes();
    }
    const double n = double(state.iterations()) - ((kind == first || kind == afterRelease) ? 0 : 1);
    if (n <= 0)
        return;
    state.counters["utterance_s"] = seconds;
    state.counters["finalize_ms"] = finalizeMs / n;
    state.counters["finalize_share"] = finalizeMs / n / 1000 / seconds;
    state.counters["cpu_share_listening"] = cpuShare / n;
    state.counters["wer_percent"] = 100.0 * double(errors) / double(std::max<std::size_t>(total, 1));
    state.counters["rss_after_mb"] = rssAfter / double(state.iterations());
    state.counters["rss_rest_mb"] = rssRest / double(state.iterations());
}
BENCHMARK(BM_MoonshineReleaseToText)
    ->DenseRange(natural, afterRelease)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(1);

// Word errors over every LibriVox recording, one dictation each, and over all of them
// spoken as one dictation (long speech cut while it goes on), fed as fast as they are
// taken: where the audio is cut depends on the audio alone, not on its pace.
void BM_MoonshineWordErrors(benchmark::State& state) {
    app();
    if (!assets()) {
        state.SkipWithError("the speech assets are not installed");
        return;
    }
    const auto texts = transcription();
    auto recognizer = loadedRecognizer(state);
    if (texts.empty() || !recognizer) {
        state.SkipWithError("pocketsphinx-testdata or the speech assets are not installed");
        return;
    }
    for (auto _ : state) {
        std::size_t errors = 0, total = 0;
        std::vector<float> joined;
        std::vector<std::string> joinedReference;
        for (const auto& [id, text] : texts) {
            auto samples = recording(id);
            auto reference = words(text);
            errors += editDistance(reference, words(transcribeNow(recognizer, samples)));
            total += reference.size();
            joined.insert(joined.end(), samples.begin(), samples.end());
            joinedReference.insert(joinedReference.end(), reference.begin(), reference.end());
        }
        state.counters["wer_percent"] = 100.0 * double(errors) / double(total);
        state.counters["words"] = double(total);
        const std::size_t joinedErrors = editDistance(joinedReference, words(transcribeNow(recognizer, joined)));
        state.counters["joined_wer_percent"] = 100.0 * double(joinedErrors) / double(joinedReference.size());
    }
}
BENCHMARK(BM_MoonshineWordErrors)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
