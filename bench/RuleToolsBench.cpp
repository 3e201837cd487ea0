// The agent's rule tools at the rules limit: 1,999 positive entries of 50 variants each
// (about 1.9 MB of rule file) and a dictation log of 400 lines, of which preview_rules
// cleans the newest 300 with the rules before and after the edit. Wall time per call,
// with the folder watcher running as it does under `pellucast mcp`; "of_1s" is the
// call's share of one second, the most an agent should wait for either tool.

#include "cli/mcp/RuleTools.h"

#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/EventLoop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace pellucast;
using nlohmann::json;

constexpr int kEntries = 1999;
constexpr int kVariants = 50;
constexpr int kLogLines = 400;

// Made-up words, pronounceable so that variants look like mishearings: the number's
// digits in an alternation of consonants and vowels.
std::string word(int n, int letters) {
    static const char consonants[] = "bcdfghjklmnpqrstvwxyz";
    static const char vowels[] = "aeiou";
    std::string out;
    for (int i = 0; i < letters; ++i) {
        const bool vowel = i % 2 == 1;
        const int base = vowel ? 5 : 21;
        out.push_back(vowel ? vowels[n % base] : consonants[n % base]);
        n /= base;
    }
    return out;
}

std::string target(int entry) {
    std::string t = word(entry, 6);
    t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
}

// Five letters make the file the size the limit gives in practice, about 1.9 MB.
std::string variant(int entry, int v) {
    return word(entry * kVariants + v, 5);
}

PositiveCorpus limitPositive() {
    PositiveCorpus c;
    for (int i = 0; i < kEntries; ++i) {
        std::vector<std::string> from;
        for (int v = 0; v < kVariants; ++v)
            from.push_back(variant(i, v));
        c.entries.push_back(PositiveEntry::make(target(i), std::move(from), i % 5, std::nullopt,
                                                i % 10 == 0 ? "a product name" : ""));
    }
    c.neverReplace = {"Kotlin", "Rust"};
    return c;
}

// Dictations that mention rule variants now and then, with fillers and stutters.
std::string logOf(Time start) {
    std::string log;
    for (int i = 0; i < kLogLines; ++i) {
        std::string text("Um, so we moved the ");
        text.append(i % 3 == 0 ? variant((i * 37) % kEntries, i % kVariants) : "build")
            .append(" job to the the new runner, basically because kuber netes kept failing on line ")
            .append(std::to_string(i))
            .append(", you know, and I want ")
            .append(target((i * 11) % kEntries))
            .append(" checked tomorrow.");
        log.append("[").append(DateFormats::formatTimestamp(start + std::chrono::seconds(i))).append("] ");
        log.append(text).append("\n");
    }
    return log;
}

struct Fixture {
    Fixture() {
        std::string templ = (fs::temp_directory_path() / "pellucast-bench-XXXXXX").string();
        base = ::mkdtemp(templ.data());
        loop = std::make_shared<EventLoop>();
        CorpusStore::Options o;
        o.baseDirectory = base;
        o.profile = SpeechLanguageProfile::en;
        o.mainThread = loop;
        o.enableFileWatcher = true;
        store = CorpusStore::create(o);
        const SpeechLanguageProfile en = SpeechLanguageProfile::en;
        write(store->negativeCorpusURL(), en.defaultNegativeCorpus().toJson());
        const std::string positive = limitPositive().toJson();
        positiveBytes = positive.size();
        write(store->positiveCorpusURL(), positive);
        write(store->rawCorpusURL(), logOf(std::chrono::system_clock::now() - std::chrono::hours(2)));
        store->reloadFromDisk(true, false);
        loop->processPending();
        // The watch thread prepares the rules it loaded for cleaning; an agent's first
        // calls (status, read_log, get_rules) give it the time it needs.
        const CorpusStoreState s = store->state();
        for (int i = 0; i < 3000 && !TextPostProcessor::isPrepared(s.negativeCorpus, s.positiveCorpus,
                                                                     SpeechLanguageProfile::en);
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tools = mcp::ruleTools({store, loop, "the benchmark"});
    }
    ~Fixture() {
        tools.clear();
        store.reset();
        loop->processPending();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::trunc) << text;
    }

    json call(const std::string& name, const json& args) {
        for (const auto& tool : tools)
            if (tool.definition["name"] == name) {
                mcp::ToolOutcome outcome = tool.run(args);
                loop->processPending();
                if (outcome.error)
                    throw std::runtime_error(name + ": " + *outcome.error);
                return outcome.structured;
            }
        throw std::runtime_error("no tool " + name);
    }

    fs::path base;
    std::shared_ptr<EventLoop> loop;
    std::shared_ptr<CorpusStore> store;
    std::vector<mcp::Tool> tools;
    std::size_t positiveBytes = 0;
};

// A batch an agent sends after reading the log: a new entry (the 2,000th), a filler,
// one variant fewer, a note. The second batch takes the first back, so that applying
// them in turn keeps the rules at the limit. Every call gets rules of its own (one
// variant differs), so that none finds its rules compiled by an earlier call.
json editBatch(int n) {
    return json::array({{{"op", "add_variants"},
                         {"to", "Kubernetes"},
                         {"from", {"kuber netes", std::string("cooper netty ").append(std::to_string(n))}}},
                        {{"op", "add"}, {"list", "inline_fillers"}, {"value", "basically"}},
                        {{"op", "remove_variants"}, {"to", target(5)}, {"from", {variant(5, 0)}}},
                        {{"op", "set_note"}, {"to", target(9)}, {"note", "the team's build tool"}}});
}

json undoBatch() {
    return json::array({{{"op", "remove_entry"}, {"to", "Kubernetes"}},
                        {{"op", "remove"}, {"list", "inline_fillers"}, {"value", "basically"}},
                        {{"op", "add_variants"}, {"to", target(5)}, {"from", {variant(5, 0)}}},
                        {{"op", "set_note"}, {"to", target(9)}, {"note", ""}}});
}

void report(benchmark::State& state, const Fixture& f) {
    state.counters["of_1s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["rule_MB"] = static_cast<double>(f.positiveBytes) / 1e6;
}

void BM_PreviewRulesAtLimit(benchmark::State& state) {
    Fixture f;
    const std::string revision = f.call("status", json::object())["revision"];
    static int calls = 0;
    json result;
    for (auto _ : state)
        result = f.call("preview_rules", {{"baseRevision", revision}, {"ops", editBatch(++calls)}});
    report(state, f);
    state.counters["lines_changed"] = result["linesChanged"].get<double>();
}
BENCHMARK(BM_PreviewRulesAtLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyRulesAtLimit(benchmark::State& state) {
    Fixture f;
    std::string revision = f.call("status", json::object())["revision"];
    static int calls = 0;
    bool undo = false;
    for (auto _ : state) {
        const json ops = undo ? undoBatch() : editBatch(++calls);
        revision = f.call("apply_rules", {{"baseRevision", revision}, {"ops", ops}})["revision"];
        undo = !undo;
    }
    report(state, f);
}
BENCHMARK(BM_ApplyRulesAtLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
