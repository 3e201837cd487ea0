// A checked rule edit through the store: one version and one snapshot per edit, seen
// as such by another process, undone by undo, and nothing at all when refused.

#include "StoreTestSupport.h"

using namespace store_test;
using namespace pellucast;

namespace {

std::string positiveWith(const std::string& to, const std::string& from) {
    return R"({"entries":[{"to":")" + to + R"(","from":[")" + from + R"("]}]})";
}

// An edit that writes `positive` as it is.
auto writePositive(std::string positive) {
    return [positive](const RuleFilesOnDisk&, std::string&) -> std::optional<RuleFileBytes> {
        return RuleFileBytes{std::nullopt, positive};
    };
}

} // namespace

TEST_F(StoreTest, AnEditIsOneVersionWithOneSnapshotEverywhereAndUndoTakesItBack) {
    makeStore();
    writeText(dir() / "positive_corpus.json", positiveWith("A", "a"));
    store->reloadFromDisk(true, true);
    advance(std::chrono::seconds(1)); // undo takes the newest snapshot by its time
    const long long before = store->corpusVersion();
    const std::size_t snapshotsBefore = store->availableSnapshots().size();
    auto other = makeSecondStore(); // the application beside the tool

    const RuleEditOutcome outcome = store->editRuleFiles(writePositive(positiveWith("B", "b")));
    pump();
    ASSERT_EQ(outcome.status, RuleEditOutcome::Status::applied) << outcome.error;
    EXPECT_EQ(outcome.version, before + 1);
    EXPECT_EQ(outcome.after.positive, positiveWith("B", "b"));
    EXPECT_FALSE(outcome.snapshotId.empty());
    EXPECT_EQ(readText(dir() / "history" / outcome.snapshotId / "positive_corpus.json"),
              positiveWith("A", "a"));
    EXPECT_EQ(store->availableSnapshots().size(), snapshotsBefore + 1);

    other->reloadFromDisk(true, true); // what its watcher does on seeing the file change
    pump();
    EXPECT_EQ(other->corpusVersion(), before + 1);
    EXPECT_EQ(other->positiveCorpus().entries.at(0).to, "B");
    EXPECT_EQ(other->availableSnapshots().size(), snapshotsBefore + 1);

    EXPECT_EQ(other->rollback(before).status, RollbackOutcome::Status::versionMismatch);
    EXPECT_EQ(readText(dir() / "positive_corpus.json"), positiveWith("B", "b"));
    const RollbackOutcome undo = other->rollback(before + 1);
    ASSERT_EQ(undo.status, RollbackOutcome::Status::restored) << undo.error;
    EXPECT_EQ(undo.version, before);
    EXPECT_EQ(readText(dir() / "positive_corpus.json"), positiveWith("A", "a"));
}

TEST_F(StoreTest, ARefusedEditWritesNothing) {
    makeStore();
    const auto files = store->readRuleFiles();
    const auto snapshots = store->availableSnapshots().size();
    const RuleEditOutcome outcome = store->editRuleFiles(
        [](const RuleFilesOnDisk&, std::string& refusal) -> std::optional<RuleFileBytes> {
            refusal = "no";
            return std::nullopt;
        });
    pump();
    EXPECT_EQ(outcome.status, RuleEditOutcome::Status::refused);
    EXPECT_EQ(outcome.error, "no");
    const auto after = store->readRuleFiles();
    EXPECT_EQ(after.version, files.version);
    EXPECT_EQ(after.negative, files.negative);
    EXPECT_EQ(after.positive, files.positive);
    EXPECT_EQ(store->availableSnapshots().size(), snapshots);
}

TEST_F(StoreTest, AHandEditNotYetReloadedIsItsOwnVersionBeforeTheEdit) {
    makeStore();
    const long long start = store->corpusVersion();
    writeText(dir() / "positive_corpus.json", positiveWith("Hand", "hand")); // no reload yet
    std::optional<std::string> seen;
    const RuleEditOutcome outcome = store->editRuleFiles(
        [&](const RuleFilesOnDisk& current, std::string&) -> std::optional<RuleFileBytes> {
            seen = current.positive;
            clock->advance(std::chrono::seconds(1)); // the two snapshots apart in time
            return RuleFileBytes{std::nullopt, positiveWith("Tool", "tool")};
        });
    pump();
    ASSERT_EQ(outcome.status, RuleEditOutcome::Status::applied);
    EXPECT_EQ(seen, positiveWith("Hand", "hand"));
    EXPECT_EQ(outcome.version, start + 2);
    // Undo of the tool's edit gives back the hand edit, not the rules before both.
    ASSERT_EQ(store->rollback(start + 2).status, RollbackOutcome::Status::restored);
    EXPECT_EQ(readText(dir() / "positive_corpus.json"), positiveWith("Hand", "hand"));
}

TEST_F(StoreTest, AReviewMarkMovesTheCursorForward) {
    makeStore();
    for (const char* text : {"one", "two"}) {
        store->appendRawUtterance(text, clock->now());
        advance(std::chrono::seconds(10));
    }
    const Time markedAt = clock->now();
    advance(std::chrono::seconds(10));
    store->appendRawUtterance("three, after the review", clock->now());
    pump();
    const auto outcome = store->editRuleFiles(writePositive(positiveWith("C", "c")), ReviewMark{markedAt, 2});
    pump();
    ASSERT_EQ(outcome.status, RuleEditOutcome::Status::applied);
    EXPECT_EQ(store->cursorState().lastOptimizedAt, markedAt);
    EXPECT_EQ(store->pendingIncrementalCount(), 1);
    // An older mark never moves it back.
    store->editRuleFiles(writePositive(positiveWith("D", "d")),
                         ReviewMark{markedAt - std::chrono::hours(1), 1});
    EXPECT_EQ(store->cursorState().lastOptimizedAt, markedAt);
}
