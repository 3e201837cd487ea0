// Cost of one cleaning call on a realistic ~300-character transcript, as the live
// preview pays it on every partial result, with the default and with large corpora;
// the cost per word of long dictations and of hostile repetitions (which must stay flat
// from 1k to 64k words); and the first call after new rules, cold and prepared.

#include "pellucast/cleaning/TextPostProcessor.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

using namespace pellucast;

namespace {

const std::string kEnglish =
    "Um, so I I think we should, like, move the the deployment to Kubernetes next week, you know, "
    "because the current setup on the old servers is getting really slow and uh the team keeps "
    "asking about get hub actions and dock her images, so let's let's plan a meeting on Friday to "
    "go over the the migration steps.";

const std::string kChinese =
    "嗯，那个，我我我觉得我们下周应该把部署迁移到新的集群上，因为现在的服务器真的越来越慢了，然后呢团队一直在"
    "问"
    "关于持续集成的问题，就是说我们需要需要一个更好的流程，所以所以我建议周五开个会，把迁移的步骤都过一遍，顺"
    "便"
    "看看ME芯片的电脑能不能用来做测试，还有苹过的新系统也要考虑考虑，这个这个问题我们之前讨论过好几次了，大家"
    "都"
    "觉得很重要，但是一直没有时间去做，这次一定要把它定下来，不然下个月的发布就会受到影响，嗯。";

NegativeCorpus largeNegative(SpeechLanguageProfile profile) {
    NegativeCorpus c = profile.defaultNegativeCorpus();
    for (int i = 0; i < 50; ++i) {
        c.leadingFillers.push_back("lead" + std::to_string(i));
        c.inlineFillers.push_back("filler" + std::to_string(i));
        c.stutterWords.push_back("word" + std::to_string(i));
        c.catchphrases.push_back("catch phrase " + std::to_string(i));
    }
    return c;
}

PositiveCorpus largePositive() {
    PositiveCorpus c = PositiveCorpus::defaultValue();
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(i);
        c.entries.push_back(PositiveEntry::make("Term" + n, {"term " + n, "turn " + n, "术语" + n}));
    }
    c.entries.push_back(PositiveEntry::make("GitHub", {"get hub"}));
    c.entries.push_back(PositiveEntry::make("Docker", {"dock her"}));
    return c;
}

void run(benchmark::State& state, const std::string& text, SpeechLanguageProfile profile, bool large) {
    NegativeCorpus negative = large ? largeNegative(profile) : profile.defaultNegativeCorpus();
    PositiveCorpus positive = large ? largePositive() : profile.defaultPositiveCorpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(TextPostProcessor::process(text, true, negative, positive, profile));
    state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_ProcessEnglishDefault(benchmark::State& s) {
    run(s, kEnglish, SpeechLanguageProfile::en, false);
}
void BM_ProcessEnglishLarge(benchmark::State& s) {
    run(s, kEnglish, SpeechLanguageProfile::en, true);
}
void BM_ProcessChineseDefault(benchmark::State& s) {
    run(s, kChinese, SpeechLanguageProfile::zhCN, false);
}
void BM_ProcessChineseLarge(benchmark::State& s) {
    run(s, kChinese, SpeechLanguageProfile::zhCN, true);
}

// The first call with new rules pays for preparing them (a reload, a profile switch).
void BM_ProcessEnglishLargeColdRules(benchmark::State& state) {
    NegativeCorpus negative = largeNegative(SpeechLanguageProfile::en);
    PositiveCorpus positive = largePositive();
    int generation = 0;
    for (auto _ : state) {
        negative.catchphrases.back() = "generation " + std::to_string(++generation);
        positive.entries.back().from.back() = "variant " + std::to_string(generation);
        benchmark::DoNotOptimize(
            TextPostProcessor::process(kEnglish, true, negative, positive, SpeechLanguageProfile::en));
    }
}

// The first call with new rules after the store prepared them on its watch queue.
void BM_ProcessEnglishLargePreparedRules(benchmark::State& state) {
    NegativeCorpus negative = largeNegative(SpeechLanguageProfile::en);
    PositiveCorpus positive = largePositive();
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        negative.catchphrases.back() = "generation " + std::to_string(++generation);
        positive.entries.back().from.back() = "variant " + std::to_string(generation);
        TextPostProcessor::prepare(negative, positive, SpeechLanguageProfile::en);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            TextPostProcessor::process(kEnglish, true, negative, positive, SpeechLanguageProfile::en));
    }
}

// --- Long dictations: time per word must not grow with the length. -------------------

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// `count` words of the English transcript, over and over.
std::string realistic(int count) {
    static const std::vector<std::string> source = words(kEnglish);
    std::string out;
    for (int i = 0; i < count; ++i)
        out += source[static_cast<std::size_t>(i) % source.size()] + " ";
    return out;
}

std::string repeatedWords(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Realistic text with every 20th word a protected reduplication ("so so" counts as one).
std::string fivePercentProtected(int count) {
    static const std::vector<std::string> source = words(kEnglish);
    std::string out;
    for (int i = 0; i < count; ++i)
        out += i % 20 == 19 ? "so so " : source[static_cast<std::size_t>(i) % source.size()] + " ";
    return out;
}

void runLong(benchmark::State& state, const std::string& text) {
    const SpeechLanguageProfile profile = SpeechLanguageProfile::en;
    const NegativeCorpus negative = profile.defaultNegativeCorpus();
    PositiveCorpus positive = largePositive();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TextPostProcessor::processWithStats(text, true, negative, positive, profile));
    state.counters["per_word"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LongRealistic(benchmark::State& s) {
    runLong(s, realistic(static_cast<int>(s.range(0))));
}
void BM_LongRepeatedFiller(benchmark::State& s) {
    runLong(s, repeatedWords("um ", static_cast<int>(s.range(0))));
}
void BM_LongRepeatedProtected(benchmark::State& s) {
    runLong(s, repeatedWords("that that ", static_cast<int>(s.range(0)) / 2));
}
void BM_LongFivePercentProtected(benchmark::State& s) {
    runLong(s, fivePercentProtected(static_cast<int>(s.range(0))));
}

} // namespace

BENCHMARK(BM_ProcessEnglishDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessEnglishLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessChineseDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessChineseLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessEnglishLargeColdRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEnglishLargePreparedRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRealistic)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRepeatedFiller)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRepeatedProtected)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFivePercentProtected)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);
