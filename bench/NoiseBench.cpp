// Word error rate in noise: the LibriVox recordings and espeak-ng sentences, clean and
// mixed with pink, brown and babble noise at 15, 10 and 5 dB (bench/make_noise_set.sh
// builds the set; bench/noise_bench.sh builds it and runs this), recognised through the
// Moonshine recogniser as dictation runs it, with each choice of front-end stages.
//
// Each benchmark is one condition with one choice of stages: counters `wer` (percent),
// `errors` and `words`. Set PELLUCAST_NOISE_VERBOSE=1 to see every transcript.

#include "platform/audio/NoiseFrontEnd.h"
#include "platform/sherpa/SherpaOnnxRecognizer.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"

#include "SpeechBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace pellucast;
namespace fs = std::filesystem;
using platform::SherpaOnnxRecognizer;
using platform::audio::FrontEndStages;

namespace {

const char* const kConditions[] = {"clean",     "pink-15db",  "pink-10db",   "pink-5db",    "brown-15db",
                                   "brown-10db", "brown-5db", "babble-15db", "babble-10db", "babble-5db"};

// Every stage on its own and the combinations worth comparing ({highPass,
// noiseSuppression, gainControl}).
const FrontEndStages kStages[] = {
    FrontEndStages::none(),
    FrontEndStages{true, std::nullopt, false},
    FrontEndStages{false, 1, false},
    FrontEndStages{false, 2, false},
    FrontEndStages{false, 3, false},
    FrontEndStages{false, std::nullopt, true},
    FrontEndStages{true, std::nullopt, true},
    FrontEndStages{true, 1, true},
};

fs::path noiseSet() {
    if (const char* dir = std::getenv("PELLUCAST_NOISE_SET"); dir && *dir)
        return dir;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "noise-set";
}

bool verbose() {
    const char* v = std::getenv("PELLUCAST_NOISE_VERBOSE");
    return v && *v && std::string(v) != "0";
}

// Lowercased words without punctuation; "Mr." is "mister", a small number is its word.
std::vector<std::string> words(const std::string& text) {
    static const std::map<std::string, std::string> spelled = {
        {"mr", "mister"}, {"mrs", "missus"}, {"1", "one"},   {"2", "two"},   {"3", "three"}, {"4", "four"},
        {"5", "five"},    {"6", "six"},      {"7", "seven"}, {"8", "eight"}, {"9", "nine"},  {"10", "ten"}};
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
            auto it = spelled.find(w);
            out.push_back(it == spelled.end() ? w : it->second);
            w.clear();
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> references() {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(noiseSet() / "references.tsv");
    for (std::string line; std::getline(in, line);)
        if (auto tab = line.find('\t'); tab != std::string::npos)
            out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    return out;
}

// One recogniser at a time (each holds both models); the benchmarks run stage by stage.
std::shared_ptr<SherpaOnnxRecognizer> recognizerFor(const FrontEndStages& stages) {
    static std::shared_ptr<SherpaOnnxRecognizer> current;
    static FrontEndStages currentStages;
    static auto assets = SherpaOnnxRecognizer::locateAssets();
    if (!assets)
        return nullptr;
    if (!current || !(currentStages == stages)) {
        current.reset();
        SherpaOnnxRecognizer::Options options;
        options.assetDir = *assets;
        options.frontEnd = stages;
        current = std::make_shared<SherpaOnnxRecognizer>(options);
        currentStages = stages;
    }
    return current;
}

// The final text of one recording, fed as a microphone would, 1024 samples at a time.
std::optional<std::string> transcribe(SherpaOnnxRecognizer& recognizer, const std::vector<float>& samples,
                                      std::string& failure) {
    std::string text;
    auto session = recognizer.startSession("en-US", {}, [&](const platform::RecognitionResult& r) {
        if (r.isFinal && !r.text.empty())
            text += (text.empty() ? "" : " ") + r.text;
    });
    if (!session.ok()) {
        failure = session.error().localizedDescription;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < samples.size(); i += platform::kCaptureBufferFrames) {
        const std::size_t n = std::min(platform::kCaptureBufferFrames, samples.size() - i);
        if (auto error = session.value()->accept(std::span<const float>(samples.data() + i, n))) {
            failure = error->localizedDescription;
            return std::nullopt;
        }
    }
    if (auto error = session.value()->finish()) {
        failure = error->localizedDescription;
        return std::nullopt;
    }
    return text;
}

void BM_NoiseWordErrors(benchmark::State& state, std::string condition, FrontEndStages stages) {
    const auto refs = references();
    if (refs.empty()) {
        state.SkipWithError("no noise set: run bench/noise_bench.sh (or set PELLUCAST_NOISE_SET)");
        return;
    }
    auto recognizer = recognizerFor(stages);
    if (!recognizer) {
        state.SkipWithError("the speech assets are not installed");
        return;
    }
    if (auto error = recognizer->prepare("en-US")) {
        state.SkipWithError(error->localizedDescription.c_str());
        return;
    }
    std::size_t errors = 0, total = 0;
    double audioSeconds = 0;
    for (auto _ : state) {
        errors = total = 0;
        audioSeconds = 0;
        for (const auto& [id, reference] : refs) {
            const auto samples = bench::samplesOf(noiseSet() / condition / (id + ".wav"));
            audioSeconds += double(samples.size()) / 16000;
            std::string failure;
            auto heard = transcribe(*recognizer, samples, failure);
            if (!heard) {
                state.SkipWithError(failure.c_str());
                return;
            }
            const auto expected = words(reference);
            const std::size_t e = bench::editDistance(expected, words(*heard));
            errors += e;
            total += expected.size();
            if (verbose())
                std::cerr << condition << " " << stages.name() << " " << id << " [" << e << "] " << *heard << "\n";
        }
    }
    state.SetLabel(condition + " " + stages.name());
    state.counters["wer"] = 100.0 * double(errors) / double(std::max<std::size_t>(total, 1));
    state.counters["errors"] = double(errors);
    state.counters["words"] = double(total);
    state.counters["audio_s"] = audioSeconds;
}

// The voice-activity detector alone on each condition's recordings played one after the
// other: each gap between two recordings (half a second or more of noise alone) should
// close a segment, and no segment should run on through one. Counters: `gaps_closed`
// (percent of the gaps no segment spans), `segments`, `longest_s` (the longest
// segment) and `speech_share` (percent of the audio inside segments).
void BM_VoiceActivityInNoise(benchmark::State& state, std::string condition) {
    const auto refs = references();
    static auto assets = SherpaOnnxRecognizer::locateAssets();
    if (refs.empty() || !assets) {
        state.SkipWithError("no noise set or no speech assets");
        return;
    }
    auto library = platform::sherpa::Library::load(*assets / "sherpa-onnx-1.13.4");
    auto vad = library ? platform::sherpa::VoiceActivity::load(library.value(), *assets / "silero_vad_v5.onnx")
                       : platform::Result<std::unique_ptr<platform::sherpa::VoiceActivity>>(library.error());
    if (!vad) {
        state.SkipWithError(vad.error().localizedDescription.c_str());
        return;
    }
    std::vector<float> stream;
    std::vector<std::int64_t> gaps; // where one recording ends and the next begins
    for (const auto& [id, reference] : refs) {
        if (!stream.empty())
            gaps.push_back(static_cast<std::int64_t>(stream.size()));
        const auto samples = bench::samplesOf(noiseSet() / condition / (id + ".wav"));
        stream.insert(stream.end(), samples.begin(), samples.end());
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> segments;
    for (auto _ : state) {
        segments.clear();
        vad.value()->reset();
        for (std::size_t i = 0; i < stream.size(); i += platform::kCaptureBufferFrames) {
            const std::size_t n = std::min(platform::kCaptureBufferFrames, stream.size() - i);
            vad.value()->accept(std::span<const float>(stream.data() + i, n));
            while (auto segment = vad.value()->takeSegment())
                segments.emplace_back(segment->start,
                                      segment->start + static_cast<std::int64_t>(segment->samples.size()));
        }
        vad.value()->flush();
        while (auto segment = vad.value()->takeSegment())
            segments.emplace_back(segment->start, segment->start + static_cast<std::int64_t>(segment->samples.size()));
    }
    std::size_t closed = 0;
    for (std::int64_t gap : gaps)
        closed += std::none_of(segments.begin(), segments.end(),
                               [gap](const auto& s) { return s.first < gap - 800 && s.second > gap + 800; });
    std::int64_t longest = 0, inside = 0;
    for (const auto& [from, to] : segments) {
        longest = std::max(longest, to - from);
        inside += to - from;
    }
    state.SetLabel(condition);
    state.counters["gaps_closed"] = 100.0 * double(closed) / double(std::max<std::size_t>(gaps.size(), 1));
    state.counters["segments"] = double(segments.size());
    state.counters["longest_s"] = double(longest) / 16000;
    state.counters["speech_share"] = 100.0 * double(inside) / double(std::max<std::size_t>(stream.size(), 1));
}

// Stage by stage, every condition; filter with --benchmark_filter (e.g. '/(off|hp\+ns2)/').
const bool registered = [] {
    for (const FrontEndStages& stages : kStages)
        for (const char* condition : kConditions)
            benchmark::RegisterBenchmark(
                std::string("BM_NoiseWordErrors/").append(condition).append("/").append(stages.name()).c_str(),
                BM_NoiseWordErrors, std::string(condition), stages)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
    for (const char* condition : kConditions)
        benchmark::RegisterBenchmark(std::string("BM_VoiceActivityInNoise/").append(condition).c_str(),
                                     BM_VoiceActivityInNoise, std::string(condition))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
