#include "StoreTestSupport.h"

#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"

using namespace pellucast;
using namespace store_test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

std::string positiveWith(const std::string& to, const std::string& from, const std::string& extra = "") {
    return R"({"entries":[{"to":")" + to + R"(","from":[")" + from + "\"]" + extra + "}]}";
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// --- Layout, bootstrap and migrations --------------------------------------------

TEST_F(StoreTest, FirstRunCreatesTheProfileFolderWithDefaults) {
    makeStore(SpeechLanguageProfile::de);
    // The lock file serialises the processes that work on the folder.
    EXPECT_EQ(names(dir("de")),
              (std::vector<std::string>{".pellucast.lock", "history", "negative_corpus.json",
                                        "positive_corpus.json", "raw_corpus.txt"}));
    EXPECT_EQ(readText(dir("de") / "raw_corpus.txt"), "");
    EXPECT_EQ(readText(dir("de") / "negative_corpus.json"),
              SpeechLanguageProfile(SpeechLanguageProfile::de).defaultNegativeCorpus().toJson());
    EXPECT_TRUE(names(dir("de") / "history").empty());

    auto s = store->state();
    EXPECT_EQ(s.activeProfile, SpeechLanguageProfile::de);
    EXPECT_EQ(s.negativeCorpus, SpeechLanguageProfile(SpeechLanguageProfile::de).defaultNegativeCorpus());
    EXPECT_EQ(s.corpusVersion, 1);
    EXPECT_EQ(s.reloadRevision, 1);
    EXPECT_EQ(s.lastSyncedAt, clock->now());
    EXPECT_FALSE(s.syncWarning);
    EXPECT_FALSE(s.isWatching);
    EXPECT_TRUE(s.availableSnapshots.empty());
}

TEST_F(StoreTest, ExistingFilesAreNeverTouched) {
    writeText(dir() / "negative_corpus.json", "not json");
    writeText(dir() / "positive_corpus.json", "{}");
    makeStore();
    EXPECT_EQ(readText(dir() / "negative_corpus.json"), "not json");
    EXPECT_EQ(readText(dir() / "positive_corpus.json"), "{}");
    EXPECT_EQ(store->syncWarning(), "Invalid JSON in negative_corpus.json; kept previous rules");
    EXPECT_TRUE(store->positiveCorpus().entries.empty());
}

TEST_F(StoreTest, FlatLayoutMovesIntoTheActiveProfile) {
    const fs::path root = base / "corpus";
    writeText(root / "raw_corpus.txt", "[2025-05-01 10:00:00] old\n");
    writeText(root / "negative_corpus.json", "{}");
    writeText(root / "positive_corpus.json", positiveWith("Figma", "fig ma"));
    writeText(root / "history" / "v1_20250101_000000_000" / "negative_corpus.json", "{}");
    writeText(root / "archive" / "raw-2023.txt", "[2023-01-01 00:00:00] a\n");
    writeText(root / ".sync_state.json", R"({"corpusVersion":4,"lastOptimizedLineCount":0})");
    writeText(root / ".metrics.json", R"({"Figma":{"hits":2}})");
    makeStore(SpeechLanguageProfile::fr);
    EXPECT_EQ(names(root), (std::vector<std::string>{"fr"}));
    EXPECT_EQ(names(dir("fr")),
              (std::vector<std::string>{".metrics.json", ".pellucast.lock", ".sync_state.json", "archive",
                                        "history", "negative_corpus.json", "positive_corpus.json",
                                        "raw_corpus.txt"}));
    EXPECT_EQ(store->corpusVersion(), 4);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).hits, 2);
    EXPECT_EQ(store->rawUtteranceCount(), 1);
}

TEST_F(StoreTest, FlatLayoutStaysWhenTheProfileIsAlreadyMigrated) {
    writeText(base / "corpus" / "raw_corpus.txt", "x\n");
    writeText(dir() / "negative_corpus.json", "{}");
    makeStore();
    EXPECT_TRUE(fs::exists(base / "corpus" / "raw_corpus.txt"));
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), "");
}

TEST_F(StoreTest, LegacyJsonLinesLogBecomesTheRawLog) {
    writeText(base / "corpus.jsonl",
              "{\"timestamp\":\"2025-03-01T08:30:00Z\",\"rawText\":\"hello\\nworld\"}\n"
              "{\"rawText\":\" \"}\n"
              "not json\n"
              "{\"timestamp\":\"yesterday\",\"rawText\":\"bad stamp\"}\n"
              "{\"rawText\":\"no stamp\"}\n");
    makeStore();
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"),
              "[2025-03-01 08:30:00] hello world\n[2025-06-01 12:00:00] no stamp\n");
    EXPECT_TRUE(fs::exists(base / "corpus.jsonl"));
}

TEST_F(StoreTest, LegacyDictionaryBecomesThePositiveRules) {
    writeText(base / "dictionary.json", R"({"version":1,"replacements":[{"from":"fig ma","to":"Figma"}]})");
    makeStore();
    auto written = PositiveCorpus::fromJson(readText(dir() / "positive_corpus.json"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->version, 2);
    ASSERT_EQ(written->entries.size(), 1u);
    EXPECT_EQ(written->entries[0].to, "Figma");
    EXPECT_TRUE(fs::exists(base / "dictionary.json"));
}

TEST_F(StoreTest, LegacyShapedPositiveFileIsRewrittenOnceInTheCurrentShape) {
    const std::string legacy =
        R"({"replacements":[{"from":"fig ma","to":"Figma","reason":"homophone"},{"from":"figmar","to":"Figma"}]})";
    writeText(dir() / "positive_corpus.json", legacy);
    makeStore();
    const std::string rewritten = readText(dir() / "positive_corpus.json");
    EXPECT_NE(rewritten.find("\"entries\""), std::string::npos);
    EXPECT_EQ(rewritten.find("replacements"), std::string::npos);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).from, (std::vector<std::string>{"fig ma", "figmar"}));

    const std::string both = R"({"entries":[],"replacements":[{"from":"a","to":"b"}]})";
    writeText(dir() / "positive_corpus.json", both);
    store.reset();
    makeStore();
    EXPECT_EQ(readText(dir() / "positive_corpus.json"), both);
}

// --- Raw log -----------------------------------------------------------------------

TEST_F(StoreTest, AppendFoldsLineBreaksAndSkipsMeaninglessText) {
    makeStore();
    int notifications = 0;
    auto sub = store->onChange(
        [&](CorpusStoreChanges c) { notifications += c.contains(CorpusStoreChange::rawCounts); });
    store->appendRawUtterance("  hello\r\nworld  ", at("2025-06-01 14:03:27"));
    store->appendRawUtterance("\xE2\x80\xA6!?", at("2025-06-01 14:03:28"));
    store->appendRawUtterance(" ", at("2025-06-01 14:03:29"));
    store->appendRawUtterance("a\nb", at("2025-06-01 14:03:30"));
    pump();
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"),
              "[2025-06-01 14:03:27] hello world\n[2025-06-01 14:03:30] a b\n");
    EXPECT_EQ(store->rawUtteranceCount(), 2);
    EXPECT_EQ(store->pendingIncrementalCount(), 2);
    EXPECT_EQ(notifications, 2);
}

TEST_F(StoreTest, AppendRecreatesAMissingLog) {
    makeStore();
    fs::remove(dir() / "raw_corpus.txt");
    store->appendRawUtterance("again", at("2025-06-01 14:00:00"));
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), "[2025-06-01 14:00:00] again\n");
}

TEST_F(StoreTest, TrimNeedsBothTheSizeAndTheLineCount) {
    struct Case {
        std::size_t lineBytes;
        std::size_t expectedLines;
    } cases[] = {{100, 6001}, {200, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineBytes);
        std::string log;
        for (int i = 0; i < 6000; ++i) {
            std::string line = "[2025-06-01 10:00:00] " + std::to_string(i) + " ";
            line.resize(c.lineBytes - 1, 'x');
            log += line + "\n";
        }
        writeText(dir() / "raw_corpus.txt", log);
        makeStore();
        store->appendRawUtterance("newest", at("2025-06-01 12:00:00"));
        auto kept = lines(readText(dir() / "raw_corpus.txt"));
        EXPECT_EQ(kept.size(), c.expectedLines);
        EXPECT_EQ(kept.back(), "[2025-06-01 12:00:00] newest");
        EXPECT_EQ(store->rawUtteranceCount(), static_cast<long long>(c.expectedLines));
        store.reset();
    }
}

TEST_F(StoreTest, PendingCountFollowsTheCursor) {
    writeText(dir() / "raw_corpus.txt", "[2025-06-01 11:59:59] before\n"
                                        "[2025-06-01 12:00:00] exactly\n"
                                        "[2025-06-01 12:00:01] after\n"
                                        "written by hand\n"
                                        "[not a time] odd\n");
    makeStore();
    EXPECT_EQ(store->pendingIncrementalCount(), 5);
    store->markCursor(at("2025-06-01 12:00:00"), 5);
    EXPECT_EQ(store->pendingIncrementalCount(), 0);
    EXPECT_EQ(store->computePendingIncrementalCount(store->readAllRawLines()), 3);
    auto cursor = SyncCursorState::fromJson(readText(dir() / ".sync_state.json"));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->lastOptimizedAt, at("2025-06-01 12:00:00"));
    EXPECT_EQ(cursor->lastOptimizedLineCount, 5);

    store->markCursor(at("2025-06-02 00:00:00"), 0); // an empty log never moves the cursor
    EXPECT_EQ(store->cursorState().lastOptimizedAt, at("2025-06-01 12:00:00"));
}

TEST_F(StoreTest, LoadArchivesLinesOlderThanAYearByYear) {
    clock->setNow(at("2026-03-10 09:00:00"));
    writeText(dir() / "archive" / "raw-2024.txt", "[2024-01-01 00:00:00] existing\n");
    writeText(dir() / "raw_corpus.txt", "[2024-12-31 23:00:00] oldest\n"
                                        "hand written\n"
                                        "[2025-03-09 10:00:00] old\n"
                                        "[2025-03-10 10:00:00] recent\n");
    makeStore();
    EXPECT_EQ(readText(dir() / "archive" / "raw-2024.txt"),
              "[2024-01-01 00:00:00] existing\n[2024-12-31 23:00:00] oldest\n");
    EXPECT_EQ(readText(dir() / "archive" / "raw-2025.txt"), "[2025-03-09 10:00:00] old\n");
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), "hand written\n[2025-03-10 10:00:00] recent\n");
    EXPECT_EQ(store->rawUtteranceCount(), 2);
}

TEST_F(StoreTest, ArchiveThatCannotBeWrittenKeepsItsLinesInTheLog) {
    clock->setNow(at("2026-03-10 09:00:00"));
    // A folder where the 2024 archive should be: it cannot be appended to or replaced.
    fs::create_directories(dir() / "archive" / "raw-2024.txt");
    const std::string log = "[2024-12-31 23:00:00] oldest\n[2025-01-01 10:00:00] old\n";
    writeText(dir() / "raw_corpus.txt", log);
    makeStore();
    EXPECT_TRUE(fs::is_directory(dir() / "archive" / "raw-2024.txt"));
    EXPECT_EQ(readText(dir() / "archive" / "raw-2025.txt"), "[2025-01-01 10:00:00] old\n");
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), "[2024-12-31 23:00:00] oldest\n");
}

TEST_F(StoreTest, LogWithoutOldLinesIsNotRewritten) {
    const std::string log = "\n  [2025-06-01 10:00:00] kept  \n\n";
    writeText(dir() / "raw_corpus.txt", log);
    makeStore();
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), log);
    EXPECT_EQ(store->rawUtteranceCount(), 1);
    EXPECT_FALSE(fs::exists(dir() / "archive"));
}

TEST_F(StoreTest, ClearEmptiesTheLogAndResetsTheCursor) {
    writeText(dir() / "raw_corpus.txt", "[2025-06-01 10:00:00] a\n");
    writeText(dir() / "archive" / "raw-2023.txt", "x\n");
    writeText(dir() / ".sync_state.json",
              R"({"corpusVersion":3,"lastOptimizedAt":"2025-06-01T10:00:00Z","lastOptimizedLineCount":1})");
    makeStore();
    store->clearRawCorpus();
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), "");
    EXPECT_EQ(readText(dir() / "archive" / "raw-2023.txt"), "x\n");
    auto cursor = SyncCursorState::fromJson(readText(dir() / ".sync_state.json"));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(*cursor, (SyncCursorState{std::nullopt, 0, 3, std::nullopt}));
    EXPECT_EQ(store->rawUtteranceCount(), 0);
}

// --- Reload, snapshots, rollback ---------------------------------------------------

TEST_F(StoreTest, ExternalEditIsVersionedWithASnapshotOfThePreviousRules) {
    writeText(dir() / "raw_corpus.txt", "[2025-06-01 10:00:00] a\n[2025-06-01 10:00:01] b\n");
    makeStore();
    const std::string oldNegative = readText(dir() / "negative_corpus.json");
    const std::string oldPositive = readText(dir() / "positive_corpus.json");
    clock->advance(1500ms);
    writeText(dir() / "positive_corpus.json", positiveWith("Kubernetes", "cooper netties"));
    store->reloadFromDisk(true, true);

    auto s = store->state();
    EXPECT_EQ(s.corpusVersion, 2);
    EXPECT_EQ(s.corpusUpdatedAt, clock->now());
    EXPECT_EQ(s.reloadRevision, 2);
    EXPECT_EQ(s.positiveCorpus.entries.at(0).to, "Kubernetes");
    ASSERT_EQ(s.availableSnapshots.size(), 1u);
    EXPECT_EQ(s.availableSnapshots[0].id, "v1_20250601_120001_500");
    EXPECT_EQ(s.availableSnapshots[0].createdAt, clock->now());
    const fs::path snapshot = dir() / "history" / "v1_20250601_120001_500";
    EXPECT_EQ(readText(snapshot / "negative_corpus.json"), oldNegative);
    EXPECT_EQ(readText(snapshot / "positive_corpus.json"), oldPositive);
    EXPECT_EQ(store->cursorState().lastOptimizedLineCount, 2);
    EXPECT_EQ(SyncCursorState::fromJson(readText(dir() / ".sync_state.json"))->corpusVersion, 2);

    // The same bytes again change nothing.
    writeText(dir() / "positive_corpus.json", positiveWith("Kubernetes", "cooper netties"));
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->corpusVersion(), 2);
    EXPECT_EQ(store->reloadRevision(), 2);
    EXPECT_EQ(store->availableSnapshots().size(), 1u);
}

TEST_F(StoreTest, InvalidJsonKeepsThePreviousRulesWithAWarning) {
    makeStore(SpeechLanguageProfile::zhCN);
    const auto rules = store->state();
    writeText(dir("zh-CN") / "positive_corpus.json", "{ \"entries\": [ }");
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->syncWarning(), "Invalid JSON in positive_corpus.json; kept previous rules");
    EXPECT_EQ(store->positiveCorpus(), rules.positiveCorpus);
    EXPECT_EQ(store->corpusVersion(), 1);
    EXPECT_TRUE(store->availableSnapshots().empty());
    EXPECT_EQ(store->reloadRevision(), rules.reloadRevision);

    writeText(dir("zh-CN") / "negative_corpus.json", "[1]");
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->syncWarning(), "Invalid JSON in negative_corpus.json; kept previous rules\xEF\xBC\x9B"
                                    "Invalid JSON in positive_corpus.json; kept previous rules");

    // Valid again: the last good contents become version 1's snapshot.
    writeText(dir("zh-CN") / "negative_corpus.json", "{}");
    writeText(dir("zh-CN") / "positive_corpus.json", "{}");
    store->reloadFromDisk(true, true);
    EXPECT_FALSE(store->syncWarning());
    EXPECT_EQ(store->corpusVersion(), 2);
    EXPECT_EQ(store->availableSnapshots().size(), 1u);
}

TEST_F(StoreTest, DeletedRuleFileKeepsTheRulesSilently) {
    makeStore(SpeechLanguageProfile::zhCN);
    const auto negative = store->negativeCorpus();
    fs::remove(dir("zh-CN") / "negative_corpus.json");
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->negativeCorpus(), negative);
    EXPECT_FALSE(store->syncWarning());
    EXPECT_EQ(store->corpusVersion(), 1);
}

TEST_F(StoreTest, HistoryKeepsTheNewestTwentySnapshots) {
    makeStore();
    for (int i = 0; i < 21; ++i) {
        clock->advance(1s);
        writeText(dir() / "positive_corpus.json", positiveWith(std::string("T").append(std::to_string(i)), "t"));
        store->reloadFromDisk(true, true);
    }
    auto snapshots = store->availableSnapshots();
    ASSERT_EQ(snapshots.size(), 20u);
    EXPECT_EQ(names(dir() / "history").size(), 20u);
    EXPECT_EQ(snapshots.front().id.substr(0, 4), "v21_");
    EXPECT_EQ(snapshots.back().id.substr(0, 3), "v2_");
    EXPECT_EQ(store->corpusVersion(), 22);
}

TEST_F(StoreTest, SnapshotListingSkipsWhatIsNotASnapshot) {
    fs::create_directories(dir() / "history" / "x1");
    fs::create_directories(dir() / "history" / ".v9_hidden");
    writeText(dir() / "history" / "v-notes.json", "{}");
    fs::create_directories(dir() / "history" / "v7_notadate");
    fs::create_directories(dir() / "history" / "v_20250601_140327_512");
    makeStore();
    auto snapshots = store->availableSnapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    // The undated folder gets its birth time (today, real time) and sorts first.
    EXPECT_EQ(snapshots[0].id, "v7_notadate");
    EXPECT_GT(snapshots[0].createdAt, at("2025-06-01 14:03:27"));
    EXPECT_EQ(snapshots[1].id, "v_20250601_140327_512");
    EXPECT_EQ(snapshots[1].createdAt, at("2025-06-01 14:03:27") + 512ms);
}

TEST_F(StoreTest, SnapshotNames) {
    const Time fallback = at("2000-01-01 00:00:00");
    struct Case {
        const char* name;
        std::optional<long long> version;
        Time date;
    } cases[] = {
        {"v3_20250601_140327_512", 3, at("2025-06-01 14:03:27") + 512ms},
        {"v99999_x", 99999, fallback},
        {"v100000_x", std::nullopt, fallback},
        {"v-2_x", -2, fallback},
        {"v+4_20250601_140327_512", 4, at("2025-06-01 14:03:27") + 512ms},
        {"v_20250601_140327_512", std::nullopt, at("2025-06-01 14:03:27") + 512ms},
        {"v20250601_140327_512", std::nullopt, at("2025-06-01 14:03:27") + 512ms},
        {"v3", std::nullopt, fallback},
        {"v3a_x", std::nullopt, fallback},
        {"x3_20250601_140327_512", std::nullopt, fallback},
        {"v99999999999999999999_x", std::nullopt, fallback},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CorpusStore::parseSnapshotVersion(c.name), c.version) << c.name;
        EXPECT_EQ(CorpusStore::parseSnapshotDate(c.name, fallback), c.date) << c.name;
    }
}

TEST_F(StoreTest, RollbackRestoresTheNewestSnapshot) {
    makeStore();
    EXPECT_FALSE(store->rollbackToPreviousSnapshot());

    const fs::path v3 = dir() / "history" / "v3_20250601_140327_512";
    writeText(v3 / "positive_corpus.json", positiveWith("Restored", "restord"));
    writeText(dir() / "negative_corpus.json", "broken");
    store->reloadFromDisk(true, true);
    ASSERT_TRUE(store->syncWarning());
    writeText(v3 / "negative_corpus.json", "{}");
    const long long revision = store->reloadRevision();

    EXPECT_TRUE(store->rollbackToPreviousSnapshot());
    EXPECT_FALSE(fs::exists(v3));
    EXPECT_EQ(store->corpusVersion(), 3);
    EXPECT_EQ(store->corpusUpdatedAt(), clock->now());
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "Restored");
    EXPECT_FALSE(store->syncWarning());
    EXPECT_EQ(store->reloadRevision(), revision + 1);
    EXPECT_TRUE(store->availableSnapshots().empty()); // no new snapshot for a rollback
    EXPECT_EQ(readText(dir() / "negative_corpus.json"), "{}");
}

TEST_F(StoreTest, RollbackWithoutVersionInTheNameStepsBackOne) {
    writeText(dir() / ".sync_state.json", R"({"corpusVersion":5,"lastOptimizedLineCount":0})");
    writeText(dir() / "history" / "v_20250601_140327_512" / "positive_corpus.json", "{}");
    makeStore();
    EXPECT_TRUE(store->rollbackToPreviousSnapshot());
    EXPECT_EQ(store->corpusVersion(), 4);

    // A snapshot with no readable file changes nothing and stays.
    fs::create_directories(dir() / "history" / "v9_20250601_140327_512");
    EXPECT_FALSE(store->rollbackToPreviousSnapshot());
    EXPECT_TRUE(fs::exists(dir() / "history" / "v9_20250601_140327_512"));
    EXPECT_EQ(store->corpusVersion(), 4);
}

// --- Sync cursor and hit metrics ---------------------------------------------------

TEST_F(StoreTest, CursorFileIsReadTolerantly) {
    struct Case {
        const char* json;
        std::optional<SyncCursorState> cursor;
    } cases[] = {
        {R"({"corpusVersion":0})", SyncCursorState{}},
        {R"({"corpusVersion":7,"lastOptimizedLineCount":12,"lastOptimizedAt":"2025-06-01T12:03:27Z",
             "corpusUpdatedAt":"2025-06-01T12:03:27.500Z"})",
         SyncCursorState{at("2025-06-01 12:03:27"), 12, 7, std::nullopt}},
        {R"({"corpusVersion":"7","lastOptimizedLineCount":1.5})", SyncCursorState{}},
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncCursorState::fromJson(c.json), c.cursor) << c.json;
    SyncCursorState full{at("2025-06-01 12:03:27"), 3, 2, at("2025-06-02 00:00:00")};
    EXPECT_EQ(SyncCursorState::fromJson(full.toJson()), full);
    EXPECT_EQ(SyncCursorState{}.toJson(), R"({"corpusVersion":1,"lastOptimizedLineCount":0})");
}

TEST_F(StoreTest, HitsAreCountedInMemoryAndWrittenTwelveSecondsAfterTheLast) {
    writeText(dir() / "positive_corpus.json", positiveWith("Kubernetes", "cooper netties"));
    makeStore();
    const std::string ruleFile = readText(dir() / "positive_corpus.json");
    store->recordPositiveHits({"Kubernetes", "Kubernetes", "Unknown"}, at("2025-06-01 12:00:00"));
    auto e = store->positiveCorpus().entries.at(0);
    EXPECT_EQ(e.hits, 2);
    EXPECT_EQ(e.lastHit, "2025-06-01");

    for (int i = 0; i < 4; ++i) {
        advance(2500ms);
        store->recordPositiveHits({"Kubernetes"}, clock->now());
    }
    advance(11900ms);
    EXPECT_FALSE(fs::exists(dir() / ".metrics.json"));
    advance(100ms);
    EXPECT_EQ(readText(dir() / ".metrics.json"),
              "{\n  \"Kubernetes\": {\n    \"hits\": 6,\n    \"last_hit\": \"2025-06-01\"\n  }\n}");
    fs::remove(dir() / ".metrics.json");
    advance(60s);
    EXPECT_FALSE(fs::exists(dir() / ".metrics.json")); // one write per burst
    EXPECT_EQ(readText(dir() / "positive_corpus.json"), ruleFile);
}

TEST_F(StoreTest, PendingHitsAreWrittenWhenTheStoreGoesAway) {
    writeText(dir() / "positive_corpus.json", positiveWith("A", "a"));
    makeStore();
    store->recordPositiveHits({"A"}, at("2025-06-01 23:59:59"));
    store->recordPositiveHits({"A"}, at("2025-06-02 00:00:01"));
    EXPECT_EQ(store->ruleMetrics().at("A"), (RuleMetric{2, "2025-06-02"}));
    store.reset();
    EXPECT_NE(readText(dir() / ".metrics.json").find("\"hits\": 2"), std::string::npos);
}

TEST_F(StoreTest, HitsRecordedOffTheMainThreadArriveThere) {
    writeText(dir() / "positive_corpus.json", positiveWith("A", "a"));
    makeStore();
    std::thread([&] { store->recordPositiveHits({"A"}, clock->now()); }).join();
    EXPECT_EQ(store->positiveCorpus().entries.at(0).hits, 0);
    pump();
    EXPECT_EQ(store->positiveCorpus().entries.at(0).hits, 1);
}

TEST_F(StoreTest, MetricsAndRuleFileValuesMerge) {
    writeText(dir() / "positive_corpus.json", positiveWith("K", "k"));
    writeText(dir() / ".metrics.json", R"({"K":{"hits":3,"last_hit":"2025-05-01"}})");
    makeStore();
    EXPECT_EQ(store->positiveCorpus().entries.at(0).hits, 3);

    // The agent raises the count: the larger value wins in memory and in the metrics.
    writeText(dir() / "positive_corpus.json",
              positiveWith("K", "k", R"(,"hits":50,"last_hit":"2025-04-01")"));
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).hits, 50);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).lastHit, "2025-05-01");
    EXPECT_EQ(store->ruleMetrics().at("K"), (RuleMetric{50, "2025-05-01"}));

    // Removed and added back later: the counts return from the metrics.
    writeText(dir() / "positive_corpus.json", positiveWith("Other", "o"));
    store->reloadFromDisk(true, true);
    writeText(dir() / "positive_corpus.json",
              R"({"entries":[{"to":"Other","from":["o"]},{"to":"K","from":["k"]}]})");
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->positiveCorpus().entries.at(1).hits, 50);

    store->recordPositiveHits({"K"}, at("2025-06-01 12:00:00"));
    store->flushPendingMetrics();
    EXPECT_NE(readText(dir() / ".metrics.json").find("\"hits\": 51"), std::string::npos);
}

TEST_F(StoreTest, MalformedMetricsFileIsIgnoredAndLaterReplaced) {
    writeText(dir() / "positive_corpus.json", positiveWith("A", "a"));
    writeText(dir() / ".metrics.json", R"({"A": {"hits": "3"}, "B": {"hits": 9}})");
    makeStore();
    EXPECT_EQ(store->positiveCorpus().entries.at(0).hits, 0);
    EXPECT_TRUE(store->ruleMetrics().empty());
    store->recordPositiveHits({"A"}, at("2025-06-01 12:00:00"));
    store->flushPendingMetrics();
    EXPECT_EQ(readText(dir() / ".metrics.json"),
              "{\n  \"A\": {\n    \"hits\": 1,\n    \"last_hit\": \"2025-06-01\"\n  }\n}");
}

// --- Profiles ----------------------------------------------------------------------

TEST_F(StoreTest, SwitchingProfilesKeepsEachFolderApart) {
    makeStore(SpeechLanguageProfile::zhCN);
    store->recordPositiveHits({"M1芯片"}, at("2025-06-01 12:00:00"));
    writeText(dir("zh-CN") / ".sync_state.json", R"({"corpusVersion":6,"lastOptimizedLineCount":0})");
    int profileChanges = 0;
    auto sub = store->onChange(
        [&](CorpusStoreChanges c) { profileChanges += c.contains(CorpusStoreChange::activeProfile); });

    store->switchProfile(SpeechLanguageProfile::en);
    pump();
    EXPECT_EQ(profileChanges, 1);
    EXPECT_NE(readText(dir("zh-CN") / ".metrics.json").find("M1芯片"), std::string::npos); // flushed first
    EXPECT_EQ(store->activeProfile(), SpeechLanguageProfile::en);
    EXPECT_EQ(store->corpusDirectory(), dir("en"));
    EXPECT_TRUE(store->positiveCorpus().entries.empty());
    EXPECT_EQ(store->negativeCorpus(),
              SpeechLanguageProfile(SpeechLanguageProfile::en).defaultNegativeCorpus());
    EXPECT_EQ(store->corpusVersion(), 1);
    EXPECT_TRUE(store->ruleMetrics().empty());
    EXPECT_TRUE(fs::exists(dir("en") / "negative_corpus.json"));

    store->switchProfile(SpeechLanguageProfile::en); // already active: nothing happens
    pump();
    EXPECT_EQ(profileChanges, 1);

    store->switchProfile(SpeechLanguageProfile::zhCN);
    EXPECT_EQ(store->corpusVersion(), 6);
    EXPECT_EQ(store->positiveCorpus().entries.at(1).to, "M1芯片");
    EXPECT_EQ(store->positiveCorpus().entries.at(1).hits, 1);
}

TEST_F(StoreTest, SwitchFromAnotherThreadWaitsForTheMainThread) {
    makeStore(SpeechLanguageProfile::en);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        store->switchProfile(SpeechLanguageProfile::it);
        done = true;
    });
    ASSERT_TRUE(loop->runUntil([&] { return done.load(); }, 10s));
    worker.join();
    pump();
    EXPECT_EQ(store->activeProfile(), SpeechLanguageProfile::it);
    EXPECT_TRUE(fs::exists(dir("it") / "positive_corpus.json"));
}

// --- The shared instance -----------------------------------------------------------

class SharedStoreTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "C.UTF-8", 1);
    }
};

TEST_F(SharedStoreTest, LocaleComesFromSettingsThenTheEnvironment) {
    EXPECT_EQ(CorpusStore::sharedLocaleIdentifier(), "en-US");
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(CorpusStore::sharedLocaleIdentifier(), "de-DE");
    setenv("LANGUAGE", ":pt_BR:fr", 1);
    EXPECT_EQ(CorpusStore::sharedLocaleIdentifier(), "pt-BR");
    // The interface's language list is not the speech language, and "auto" follows the system.
    writeText(base / "config" / "Pellucast" / "settings.json",
              R"({"pl.locale":"auto","pl.preferredLanguages":["ja"]})");
    EXPECT_EQ(CorpusStore::sharedLocaleIdentifier(), "pt-BR");
    writeText(base / "config" / "Pellucast" / "settings.json", R"({"pl.locale":"ja-JP"})");
    EXPECT_EQ(CorpusStore::sharedLocaleIdentifier(), "ja-JP");
    writeText(base / "config" / "Pellucast" / "settings.json", R"({"pl.locale":3})");
    EXPECT_EQ(CorpusStore::sharedLocaleIdentifier(), "pt-BR");
}

TEST_F(SharedStoreTest, CopiesTheLegacyFolderOnceAndUsesTheSettingsLocale) {
    writeText(base / "config" / "Pellucast" / "settings.json", R"({"pl.locale":"zh_Hant_TW"})");
    writeText(base / "data" / "Murmelin" / "corpus" / "zh-TW" / "raw_corpus.txt",
              "[2025-06-01 10:00:00] 舊\n");
    auto s = CorpusStore::createForUserDataFolder(loop, clock);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->activeProfile(), SpeechLanguageProfile::zhTW);
    EXPECT_EQ(s->baseDirectory(), base / "data" / "Pellucast");
    EXPECT_EQ(s->rawUtteranceCount(), 1);
    EXPECT_TRUE(s->isWatching());
    EXPECT_TRUE(fs::exists(base / "data" / "Murmelin" / "corpus" / "zh-TW" / "raw_corpus.txt"));
}

TEST_F(SharedStoreTest, AnUnusableDataFolderIsAnErrorNotACrash) {
    writeText(base / "data" / "Pellucast", "a file where the folder should be");
    std::string error;
    EXPECT_FALSE(CorpusStore::createForUserDataFolder(loop, clock, &error));
    EXPECT_NE(error.find("Pellucast"), std::string::npos) << error;

    setenv("XDG_DATA_HOME", "relative/path", 1);
    setenv("HOME", "", 1);
    error.clear();
    auto support = CorpusStore::applicationSupportDirectory(&error);
    // Without HOME the password database may still name a home folder.
    if (!support)
        EXPECT_FALSE(error.empty());
    else
        EXPECT_TRUE(support->is_absolute());
}
