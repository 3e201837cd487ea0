// Files the store reads are edited by people and agents: whatever they hold, the store
// refuses what it cannot use and keeps going.

#include "store/StoreTestSupport.h"

#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/support/JsonLimits.h"

using namespace store_test;
using pellucast::SpeechLanguageProfile;

namespace {

std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST_F(StoreTest, OversizedRuleFileKeepsThePreviousRulesWithAWarning) {
    makeStore();
    const auto rules = store->state();
    writeText(dir() / "positive_corpus.json", R"({"entries": [{"to": "X", "from": ["x"]}]})" +
                                                  std::string(pellucast::kMaxRuleFileBytes, ' '));
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->syncWarning(), "positive_corpus.json is larger than 20 MB; kept previous rules");
    EXPECT_EQ(store->positiveCorpus(), rules.positiveCorpus);
    EXPECT_EQ(store->corpusVersion(), 1);

    writeText(dir() / "negative_corpus.json", R"({"catchphrases": )" + nestedArrays(100000) + "}");
    store->reloadFromDisk(true, true);
    EXPECT_EQ(store->syncWarning(), "Invalid JSON in negative_corpus.json; kept previous rules\xEF\xBC\x9B"
                                    "positive_corpus.json is larger than 20 MB; kept previous rules");
    EXPECT_EQ(store->negativeCorpus(), rules.negativeCorpus);
}

TEST_F(StoreTest, DeeplyNestedMetricsAndCursorFilesAreIgnored) {
    writeText(dir() / ".metrics.json", R"({"A": )" + nestedArrays(50000) + "}");
    writeText(dir() / ".sync_state.json", R"({"corpusVersion": 4, "x": )" + nestedArrays(50000) + "}");
    makeStore();
    EXPECT_TRUE(store->ruleMetrics().empty());
    EXPECT_EQ(store->corpusVersion(), 1);
}

TEST_F(StoreTest, StampsOutsideTheSupportedYearsReadAsUnparseable) {
    using pellucast::DateFormats::parseDay;
    using pellucast::DateFormats::parseIso8601;
    using pellucast::DateFormats::parseSnapshotTime;
    using pellucast::DateFormats::parseTimestamp;
    EXPECT_FALSE(parseTimestamp("0001-01-01 00:00:00"));
    EXPECT_FALSE(parseTimestamp("1899-12-31 23:59:59"));
    EXPECT_EQ(parseTimestamp("1900-01-01 00:00:00"), Time(std::chrono::seconds(-2208988800LL)));
    EXPECT_TRUE(parseTimestamp("2099-12-31 23:59:59"));
    EXPECT_FALSE(parseTimestamp("2100-01-01 00:00:00"));
    EXPECT_FALSE(parseTimestamp("2263-01-01 00:00:00"));
    EXPECT_FALSE(parseIso8601("9999-12-31T23:59:59Z"));
    EXPECT_FALSE(parseDay("0001-01-01"));
    EXPECT_FALSE(parseSnapshotTime("99991231_235959_999"));

    // Such lines are neither archived as old nor dropped, and such a cursor is no date.
    clock->setNow(at("2026-03-10 09:00:00"));
    const std::string log = "[0001-01-01 00:00:00] ancient\n"
                            "[2263-01-01 00:00:00] future\n"
                            "[2026-03-01 10:00:00] recent\n";
    writeText(dir() / "raw_corpus.txt", log);
    writeText(dir() / ".sync_state.json",
              R"({"corpusVersion": 3, "corpusUpdatedAt": "9999-12-31T23:59:59Z",
                  "lastOptimizedAt": "0001-01-01T00:00:00Z"})");
    makeStore();
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), log);
    EXPECT_FALSE(fs::exists(dir() / "archive" / "raw-2263.txt"));
    EXPECT_EQ(store->corpusVersion(), 3);
    EXPECT_FALSE(store->corpusUpdatedAt());
    EXPECT_FALSE(store->cursorState().lastOptimizedAt);
}

TEST_F(StoreTest, NewRulesArePreparedForCleaningOnTheWatchQueue) {
    using pellucast::TextPostProcessor::isPrepared;
    writeText(dir() / "positive_corpus.json",
              R"({"entries": [{"to": "Prepared", "from": ["prepped one"]}]})");
    makeStore(SpeechLanguageProfile::en, /*watcher=*/true);
    store->waitForWatchQueue();
    EXPECT_TRUE(isPrepared(store->negativeCorpus(), store->positiveCorpus(), SpeechLanguageProfile::en));

    writeText(dir() / "negative_corpus.json", R"({"catchphrases": ["prepared two"]})");
    store->reloadFromDisk(true, true);
    pump();
    ASSERT_EQ(store->negativeCorpus().catchphrases, std::vector<std::string>{"prepared two"});
    store->waitForWatchQueue();
    EXPECT_TRUE(isPrepared(store->negativeCorpus(), store->positiveCorpus(), SpeechLanguageProfile::en));
}
