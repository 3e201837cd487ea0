// Nothing the user wrote is lost or hidden: concurrent writers in two processes, failed
// undo, trimming into the archives, damaged logs, symbolic links, and failures that are
// reported instead of passed off as success.

#include "StoreTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellucast;
using namespace store_test;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string positiveWith(const std::string& to, const std::string& from) {
    return R"({"entries":[{"to":")" + to + R"(","from":[")" + from + R"("]}]})";
}

// Every line of the log and of the yearly archives.
std::size_t loggedLines(const fs::path& folder) {
    std::size_t n = lines(readText(folder / "raw_corpus.txt")).size();
    if (fs::exists(folder / "archive"))
        for (const auto& e : fs::directory_iterator(folder / "archive"))
            n += lines(readText(e.path())).size();
    return n;
}

std::string longLog(int count, std::size_t lineBytes, const std::string& stamp = "2025-06-01 10:00:00") {
    std::string log;
    for (int i = 0; i < count; ++i) {
        std::string line = "[" + stamp + "] " + std::to_string(i) + " ";
        line.resize(lineBytes - 1, 'x');
        log += line + "\n";
    }
    return log;
}

} // namespace

// Two processes append to a log past its trim limits, so that both keep moving old lines
// to the archive while the other appends. Every append that reported success is kept.
TEST_F(StoreTest, TwoProcessesAppendingLoseNoLine) {
    const int kInitial = 5400;
    const int kPerProcess = 400;
    writeText(dir() / "raw_corpus.txt", longLog(kInitial, 220));
    makeStore();
    store.reset();

    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        pid_t pid = ::fork();
        if (pid == 0) {
            auto loop = std::make_shared<EventLoop>();
            CorpusStore::Options o;
            o.baseDirectory = base;
            o.profile = SpeechLanguageProfile::en;
            o.mainThread = loop;
            auto mine = CorpusStore::create(o);
            int written = 0;
            for (int i = 0; i < kPerProcess; ++i)
                written += mine->appendRawUtterance("process " + std::to_string(child) + " line " +
                                                        std::to_string(i) + std::string(180, 'y'),
                                                    std::chrono::system_clock::now())
                               .status == AppendOutcome::Status::written;
            ::_exit(written == kPerProcess ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(loggedLines(dir()), static_cast<std::size_t>(kInitial + 2 * kPerProcess));
    EXPECT_LE(lines(readText(dir() / "raw_corpus.txt")).size(),
              static_cast<std::size_t>(CorpusStore::maxRawHotLines + CorpusStore::rawTrimSlackLines));
}

TEST_F(StoreTest, TrimmedLinesMoveToTheYearlyArchives) {
    std::string log = "hand written first\n";
    log += longLog(100, 200, "2024-12-31 23:00:00");
    log += longLog(5500, 200);
    writeText(dir() / "archive" / "raw-2024.txt", "[2024-01-01 00:00:00] existing"); // no final newline
    writeText(dir() / "raw_corpus.txt", log);
    makeStore();
    store->appendRawUtterance("newest", at("2025-06-01 12:00:00"));

    const auto kept = lines(readText(dir() / "raw_corpus.txt"));
    ASSERT_EQ(kept.size(), 5000u);
    EXPECT_EQ(kept.back(), "[2025-06-01 12:00:00] newest");
    const auto archived2024 = lines(readText(dir() / "archive" / "raw-2024.txt"));
    ASSERT_EQ(archived2024.size(), 101u);
    EXPECT_EQ(archived2024[0], "[2024-01-01 00:00:00] existing");
    EXPECT_TRUE(archived2024[1].starts_with("[2024-12-31 23:00:00] 0 "));
    // A line without a stamp goes with the year of the trim (nothing before it is dated).
    const auto archived2025 = lines(readText(dir() / "archive" / "raw-2025.txt"));
    EXPECT_EQ(archived2025.front(), "hand written first");
    EXPECT_EQ(loggedLines(dir()), 1u + 100 + 5500 + 1 + 1);
    EXPECT_EQ(store->rawUtteranceCount(), 5000);
}

TEST_F(StoreTest, ALogPastItsLimitsIsNotRewrittenOnEveryAppend) {
    writeText(dir() / "raw_corpus.txt", longLog(5400, 220));
    makeStore();
    struct stat before {};
    ASSERT_EQ(::stat((dir() / "raw_corpus.txt").c_str(), &before), 0);
    for (int i = 0; i < 50; ++i)
        store->appendRawUtterance("more " + std::to_string(i), at("2025-06-01 12:00:00"));
    struct stat after {};
    ASSERT_EQ(::stat((dir() / "raw_corpus.txt").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino); // appended in place, never replaced
    EXPECT_EQ(store->rawUtteranceCount(), 5450);
    // A line another writer appended is counted at the next append.
    std::ofstream(dir() / "raw_corpus.txt", std::ios::app) << "[2025-06-01 12:00:00] from elsewhere\n";
    store->appendRawUtterance("mine", at("2025-06-01 12:00:00"));
    EXPECT_EQ(store->rawUtteranceCount(), 5452);
}

TEST_F(StoreTest, DamagedLogsAreReadAndAppendedToLineByLine) {
    writeText(dir() / "raw_corpus.txt", "[2025-06-01 10:00:00] caf\xE9 ok\n[2025-06-01 10:00:01] fine\n"
                                        "[2025-06-01 10:00:02] no final newline");
    makeStore();
    EXPECT_EQ(store->rawUtteranceCount(), 3);
    EXPECT_EQ(store->readAllRawLines().at(0), "[2025-06-01 10:00:00] caf\xEF\xBF\xBD ok");
    store->appendRawUtterance("next", at("2025-06-01 12:00:00"));
    const auto all = lines(readText(dir() / "raw_corpus.txt"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2], "[2025-06-01 10:00:02] no final newline");
    EXPECT_EQ(all[3], "[2025-06-01 12:00:00] next");
    EXPECT_EQ(store->rawUtteranceCount(), 4);
}

TEST_F(StoreTest, EveryLineBreakIsFoldedAndInvisibleTextIsNotLogged) {
    struct Case {
        const char* text;
        std::optional<std::string> logged;
    } cases[] = {
        {"a\rb\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d\xC2\x85"
         "e\vf\fg\r\nh\ni",
         "a b c d e f g h i"},
        {"\xE2\x80\x8B\xE2\x80\x8D", std::nullopt},  // zero-width space and joiner
        {"\xEF\xBB\xBF\xE2\x80\x8C.", std::nullopt}, // byte-order mark, non-joiner, a dot
        {"\xE2\x80\x8Bword", "\xE2\x80\x8Bword"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CorpusStore::loggableUtterance(c.text), c.logged);
    }
    EXPECT_FALSE(CorpusStore::loggableUtterance(std::string_view("\0\x01", 2)));
    makeStore();
    EXPECT_EQ(store->appendRawUtterance(std::string_view("\0", 1), clock->now()).status,
              AppendOutcome::Status::notMeaningful);
    store->appendRawUtterance("one\xE2\x80\xA8two", at("2025-06-01 12:00:00"));
    EXPECT_EQ(readText(dir() / "raw_corpus.txt"), "[2025-06-01 12:00:00] one two\n");
}

TEST_F(StoreTest, SymbolicLinksAreWrittenThrough) {
    const fs::path elsewhere = base / "elsewhere";
    writeText(elsewhere / "log.txt", "[2024-01-01 00:00:00] old\n[2025-06-01 10:00:00] new\n");
    writeText(elsewhere / "positive.json", positiveWith("B", "b"));
    fs::create_directories(dir());
    fs::create_symlink(elsewhere / "log.txt", dir() / "raw_corpus.txt");
    fs::create_symlink("../../elsewhere/positive.json", dir() / "positive_corpus.json");
    writeText(dir() / "history" / "v1_20250101_000000_000" / "positive_corpus.json", positiveWith("A", "a"));
    makeStore(); // archives the 2024 line: a rewrite of the log

    EXPECT_TRUE(fs::is_symlink(dir() / "raw_corpus.txt"));
    EXPECT_EQ(readText(elsewhere / "log.txt"), "[2025-06-01 10:00:00] new\n");
    ASSERT_TRUE(store->rollbackToPreviousSnapshot());
    EXPECT_TRUE(fs::is_symlink(dir() / "positive_corpus.json"));
    EXPECT_EQ(readText(elsewhere / "positive.json"), positiveWith("A", "a"));
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "A");
}

// --- Undo -------------------------------------------------------------------------

TEST_F(StoreTest, AFailedUndoChangesNothingAndSaysWhy) {
    writeText(dir() / "negative_corpus.json", R"({"never_remove":["now"]})");
    writeText(dir() / ".sync_state.json", R"({"corpusVersion":2,"lastOptimizedLineCount":0})");
    const fs::path snapshot = dir() / "history" / "v1_20250101_000000_000";
    writeText(snapshot / "negative_corpus.json", R"({"never_remove":["then"]})");
    writeText(snapshot / "positive_corpus.json", positiveWith("A", "a"));
    // The positive rule file cannot be replaced: a folder stands where it should be.
    fs::create_directories(dir() / "positive_corpus.json");
    makeStore();
    EXPECT_TRUE(store->state().storageProblem);

    const RollbackOutcome outcome = store->rollback();
    EXPECT_EQ(outcome.status, RollbackOutcome::Status::failed);
    EXPECT_NE(outcome.error.find("positive_corpus.json"), std::string::npos) << outcome.error;
    EXPECT_EQ(readText(dir() / "negative_corpus.json"), R"({"never_remove":["now"]})");
    EXPECT_TRUE(fs::exists(snapshot / "positive_corpus.json"));
    EXPECT_EQ(store->corpusVersion(), 2);
    EXPECT_EQ(SyncCursorState::fromJson(readText(dir() / ".sync_state.json"))->corpusVersion, 2);
    EXPECT_FALSE(store->rollbackToPreviousSnapshot());
}

TEST_F(StoreTest, UndoSkipsSnapshotsThatHoldNothing) {
    writeText(dir() / "history" / "v1_20250101_000000_000" / "positive_corpus.json", positiveWith("A", "a"));
    writeText(dir() / "history" / "v2_20250102_000000_000" / "positive_corpus.json", positiveWith("B", "b"));
    fs::create_directories(dir() / "history" / "v3_20250103_000000_000"); // a writer died here
    writeText(dir() / ".sync_state.json", R"({"corpusVersion":4,"lastOptimizedLineCount":0})");
    makeStore();
    EXPECT_EQ(store->rollback().version, 2);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "B");
    EXPECT_EQ(store->rollback().version, 1);
    EXPECT_EQ(store->rollback().status, RollbackOutcome::Status::nothingToUndo);
}

TEST_F(StoreTest, SnapshotsAppearWholeOrNotAtAll) {
    makeStore();
    writeText(dir() / "positive_corpus.json", positiveWith("B", "b"));
    // A snapshot a killed writer left half-done is hidden and cleared at the next load.
    writeText(dir() / "history" / ".incomplete-v9_20250101_000000_000" / "negative_corpus.json", "{}");
    store->reloadFromDisk(true, true);
    ASSERT_EQ(store->availableSnapshots().size(), 1u);
    EXPECT_EQ(store->availableSnapshots()[0].id, "v1_20250601_120000_000");
    EXPECT_TRUE(fs::exists(dir() / "history" / "v1_20250601_120000_000" / "positive_corpus.json"));
    EXPECT_TRUE(fs::exists(dir() / "history" / "v1_20250601_120000_000" / "negative_corpus.json"));
    store.reset();
    makeStore();
    EXPECT_FALSE(fs::exists(dir() / "history" / ".incomplete-v9_20250101_000000_000"));
}

// --- Failures are reported ---------------------------------------------------------

TEST_F(StoreTest, AnAppendThatWritesNothingSaysSo) {
    makeStore();
    fs::remove(dir() / "raw_corpus.txt");
    fs::create_directories(dir() / "raw_corpus.txt");
    const AppendOutcome outcome = store->appendRawUtterance("lost?", clock->now());
    EXPECT_EQ(outcome.status, AppendOutcome::Status::failed);
    EXPECT_NE(outcome.error.find("raw_corpus.txt"), std::string::npos) << outcome.error;
    store->reloadFromDisk(false, false);
    pump();
    ASSERT_TRUE(store->state().storageProblem);
    EXPECT_NE(store->state().storageProblem->find("is not a file"), std::string::npos);
}

TEST_F(StoreTest, AnInvalidRuleFileAtFirstLoadKeepsTheProfilesOwnDefaults) {
    writeText(dir() / "negative_corpus.json", "{ broken");
    writeText(dir() / "positive_corpus.json", "[]");
    makeStore(SpeechLanguageProfile::en);
    EXPECT_EQ(store->negativeCorpus(),
              SpeechLanguageProfile(SpeechLanguageProfile::en).defaultNegativeCorpus());
    EXPECT_EQ(store->positiveCorpus(),
              SpeechLanguageProfile(SpeechLanguageProfile::en).defaultPositiveCorpus());
    EXPECT_TRUE(store->syncWarning());
}

// --- Two stores on one folder (as the application and a command) -------------------

TEST_F(StoreTest, ACursorMarkedElsewhereSurvivesTheNextVersion) {
    makeStore();
    store->appendRawUtterance("one", at("2025-06-01 11:00:00"));
    auto other = makeSecondStore();
    ASSERT_TRUE(other->markCursor(at("2025-06-01 11:30:00"), 1));
    writeText(dir() / "positive_corpus.json", positiveWith("B", "b"));
    store->reloadFromDisk(true, true); // versions the edit and writes the cursor
    pump();
    EXPECT_EQ(store->corpusVersion(), 2);
    const auto cursor = SyncCursorState::fromJson(readText(dir() / ".sync_state.json"));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->lastOptimizedAt, at("2025-06-01 11:30:00"));
    EXPECT_EQ(cursor->corpusVersion, 2);
    EXPECT_EQ(store->pendingIncrementalCount(), 0);
}

TEST_F(StoreTest, AnUndoElsewhereIsNotVersionedAgain) {
    makeStore();
    for (const char* to : {"B", "C"}) {
        writeText(dir() / "positive_corpus.json", positiveWith(to, "x"));
        store->reloadFromDisk(true, true);
        clock->advance(std::chrono::seconds(1));
    }
    pump();
    ASSERT_EQ(store->corpusVersion(), 3);
    auto other = makeSecondStore();
    ASSERT_EQ(other->rollback().version, 2);
    store->reloadFromDisk(true, true); // what the watcher does after seeing the restored file
    pump();
    EXPECT_EQ(store->corpusVersion(), 2);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "B");
    EXPECT_EQ(store->availableSnapshots().size(), 1u);
    ASSERT_EQ(other->rollback().version, 1);
    store->reloadFromDisk(true, true);
    pump();
    EXPECT_EQ(store->corpusVersion(), 1);
    EXPECT_TRUE(store->availableSnapshots().empty());
}
