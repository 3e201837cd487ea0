// A process killed between writing a temporary file and renaming it over the target
// must leave the previous, complete file behind.

#include "StoreTestSupport.h"

#include "support/FileSystem.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellucast;
using namespace store_test;

namespace {

fs::path g_target;

void dieBeforeRename(const fs::path&, const fs::path& target) {
    if (target == g_target)
        ::raise(SIGKILL);
}

// Runs `operation` in a child process that is killed right before the rename of
// `target`; returns whether the child died that way.
bool killedBeforeRename(const fs::path& target, const std::function<void()>& operation) {
    pid_t child = ::fork();
    if (child == 0) {
        g_target = target;
        detail::setAtomicWriteHookForTesting(dieBeforeRename);
        operation();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

TEST_F(StoreTest, KilledWritesLeaveEveryFileWhole) {
    std::string log;
    for (int i = 0; i < 5600; ++i)
        log += "[2025-06-01 10:00:00] line " + std::to_string(i) + std::string(200, 'x') + "\n";
    writeText(dir() / "raw_corpus.txt", log);
    writeText(dir() / "positive_corpus.json", R"({"entries":[{"to":"A","from":["a"]}]})");
    writeText(dir() / ".metrics.json", R"({"A":{"hits":1}})");
    writeText(dir() / ".sync_state.json", R"({"corpusVersion":2,"lastOptimizedLineCount":7})");
    writeText(dir() / "history" / "v1_20250101_000000_000" / "positive_corpus.json", R"({"entries":[]})");
    makeStore();
    ASSERT_EQ(readText(dir() / "raw_corpus.txt"), log);

    struct Case {
        const char* name;
        fs::path target;
        std::function<void()> operation;
    } cases[] = {
        // Clearing rewrites the log before the cursor, so it comes after the log case.
        {"rule file (rollback)", dir() / "positive_corpus.json",
         [&] { store->rollbackToPreviousSnapshot(); }},
        {"metrics (flush)", dir() / ".metrics.json",
         [&] {
             store->recordPositiveHits({"A"}, clock->now());
             store->flushPendingMetrics();
         }},
        {"raw log (trim)", dir() / "raw_corpus.txt",
         [&] { store->appendRawUtterance("one more", clock->now()); }},
        {"cursor (clear)", dir() / ".sync_state.json", [&] { store->clearRawCorpus(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = readText(c.target);
        EXPECT_TRUE(killedBeforeRename(c.target, c.operation));
        if (c.target.filename() == "raw_corpus.txt")
            EXPECT_EQ(readText(c.target),
                      before + "[2025-06-01 12:00:00] one more\n"); // the append itself landed
        else
            EXPECT_EQ(readText(c.target), before);
    }

    // The dead writers' temporary files are cleared once they are old.
    auto leftovers = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir()))
            n += detail::isTemporaryWriteName(e.path().filename().string());
        return n;
    };
    EXPECT_GT(leftovers(), 0);
    for (const auto& e : fs::directory_iterator(dir()))
        if (detail::isTemporaryWriteName(e.path().filename().string()))
            fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::minutes(5));
    store.reset();
    makeStore();
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(store->cursorState().lastOptimizedLineCount, 7);
}
