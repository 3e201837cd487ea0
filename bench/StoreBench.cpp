// The corpus store's hot paths: appending a dictation to a full raw log (counted without
// reading the log back; every 100th append follows a rewrite by another writer and reads
// it once), reloading a large positive file, and merging an entry's repeated variants.

#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/EventLoop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace pellucast;

struct TempStore {
    TempStore() {
        std::string templ = (fs::temp_directory_path() / "pellucast-bench-XXXXXX").string();
        base = ::mkdtemp(templ.data());
        loop = std::make_shared<EventLoop>();
        CorpusStore::Options o;
        o.baseDirectory = base;
        o.profile = SpeechLanguageProfile::en;
        o.mainThread = loop;
        store = CorpusStore::create(o);
    }
    ~TempStore() {
        store.reset();
        loop->processPending();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    void write(const fs::path& p, const std::string& text) const {
        std::ofstream(p, std::ios::trunc) << text;
    }

    fs::path base;
    std::shared_ptr<EventLoop> loop;
    std::shared_ptr<CorpusStore> store;
};

// Built with append: GCC 12 warns falsely (-Wrestrict) on `"literal" + std::string` at -O3.
std::string logOf(int lines, Time start) {
    std::string log;
    for (int i = 0; i < lines; ++i)
        log.append("[")
            .append(DateFormats::formatTimestamp(start + std::chrono::seconds(i)))
            .append("] let's ship build number ")
            .append(std::to_string(i))
            .append(" tonight after the review\n");
    return log;
}

void BM_AppendRawUtterance(benchmark::State& state) {
    TempStore t;
    const Time start = std::chrono::system_clock::now() - std::chrono::hours(24);
    const std::string log = logOf(5000, start);
    // With a cursor set, every line's stamp is parsed for the pending count.
    t.store->markCursor(start + std::chrono::seconds(2500), 5000);
    int appended = 0;
    for (auto _ : state) {
        if (appended % 100 == 0) {
            state.PauseTiming();
            t.write(t.store->rawCorpusURL(), log);
            state.ResumeTiming();
        }
        t.store->appendRawUtterance("one more dictation for the benchmark", std::chrono::system_clock::now());
        ++appended;
        t.loop->processPending();
    }
    state.counters["lines"] = static_cast<double>(t.store->rawUtteranceCount());
}
BENCHMARK(BM_AppendRawUtterance)->Unit(benchmark::kMillisecond);

std::string positiveOf(int entries, int variant) {
    std::string json = "{\"entries\":[";
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        json.append(i ? "," : "")
            .append("{\"to\":\"Term")
            .append(n)
            .append("\",\"from\":[\"term ")
            .append(n)
            .append("\",\"turm ")
            .append(n)
            .append("-")
            .append(std::to_string(variant))
            .append("\"],\"hits\":")
            .append(std::to_string(i % 7))
            .append(",\"note\":\"benchmark\"}");
    }
    return json.append("]}");
}

// Argument 1: with a snapshot of the previous rules, as the folder watcher reloads.
void BM_ReloadPositive1000(benchmark::State& state) {
    TempStore t;
    const std::string versions[2] = {positiveOf(1000, 0), positiveOf(1000, 1)};
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.write(t.store->positiveCorpusURL(), versions[i++ % 2]);
        state.ResumeTiming();
        t.store->reloadFromDisk(true, state.range(0) != 0);
        t.loop->processPending();
    }
    state.counters["entries"] = static_cast<double>(t.store->positiveCorpus().entries.size());
}
BENCHMARK(BM_ReloadPositive1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One target listed twice with the same variants, every one of them repeated: the time
// per variant must stay flat from 2k to 128k (each variant looked up once while merging).
void BM_MergeRepeatedVariants(benchmark::State& state) {
    const int variants = static_cast<int>(state.range(0));
    std::string from;
    for (int i = 0; i < variants; ++i)
        from.append(i ? ",\"v" : "\"v").append(std::to_string(i % (variants / 2))).append("\"");
    std::string json;
    json.append("{\"entries\": [{\"to\": \"T\", \"from\": [")
        .append(from)
        .append("]}, {\"to\": \"T \", \"from\": [")
        .append(from)
        .append("]}]}");
    for (auto _ : state)
        benchmark::DoNotOptimize(PositiveCorpus::fromJson(json));
    state.counters["per_variant"] = benchmark::Counter(
        2.0 * variants, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MergeRepeatedVariants)->Arg(2000)->Arg(16000)->Arg(128000)->Unit(benchmark::kMillisecond);

} // namespace
