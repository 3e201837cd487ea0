// Folder watching on real files with real inotify. Delays run on the manual clock:
// waitForWatchQueue() reads the notifications the kernel has already queued, so the
// debounce is checked to the millisecond without sleeping.

#include "StoreTestSupport.h"

#include <dirent.h>
#include <thread>

using namespace pellucast;
using namespace store_test;
using namespace std::chrono_literals;

namespace {

class WatcherTest : public StoreTest {
  protected:
    void makeWatchedStore(SpeechLanguageProfile profile = SpeechLanguageProfile::en) {
        makeStore(profile, true);
        reloads = 0;
        subscription = store->onChange(
            [this](CorpusStoreChanges c) { reloads += c.contains(CorpusStoreChange::reload); });
    }

    // Lets the watch thread see what happened, then moves time on by `by`.
    void settle(std::chrono::milliseconds by) {
        store->waitForWatchQueue();
        clock->advance(by);
        store->waitForWatchQueue();
        pump();
    }

    int reloads = 0;
    Subscription subscription;
};

int openDescriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d && ::readdir(d))
        ++n;
    if (d)
        ::closedir(d);
    return n;
}

} // namespace

TEST_F(WatcherTest, ABurstOfWritesGivesOneReloadAfterTheLast) {
    makeWatchedStore();
    EXPECT_TRUE(store->isWatching());
    const fs::path positive = dir() / "positive_corpus.json";
    writeText(positive, R"({"entries":[{"to":"A","from":["a"]}]})");
    settle(40ms);
    writeText(positive, R"({"entries":[{"to":"B","from":["b"]}]})");
    settle(40ms);
    writeText(positive, R"({"entries":[{"to":"C","from":["c"]}]})");
    settle(179ms);
    EXPECT_EQ(reloads, 0);
    settle(1ms);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "C");
    EXPECT_EQ(store->corpusVersion(), 2);
    settle(5s);
    // The reload's own snapshot and cursor writes wake the folder watcher once more;
    // that reload finds the rules unchanged.
    EXPECT_EQ(store->corpusVersion(), 2);
    EXPECT_EQ(store->reloadRevision(), 2);
}

TEST_F(WatcherTest, ReplacedAndRecreatedFilesAreWatchedAgain) {
    makeWatchedStore();
    const fs::path negative = dir() / "negative_corpus.json";
    // An editor that saves by renaming a new file over the old one.
    writeText(dir() / "tmp-save", R"({"leading_fillers":["so"]})");
    fs::rename(dir() / "tmp-save", negative);
    settle(200ms);
    EXPECT_EQ(store->negativeCorpus().leadingFillers, std::vector<std::string>{"so"});

    // An in-place edit of the new file reaches its own, re-attached watch.
    {
        std::ofstream out(negative, std::ios::binary | std::ios::trunc);
        out << R"({"leading_fillers":["well"]})";
    }
    settle(200ms);
    EXPECT_EQ(store->negativeCorpus().leadingFillers, std::vector<std::string>{"well"});

    // Deleted, then created again: the folder sees the creation.
    const fs::path positive = dir() / "positive_corpus.json";
    fs::remove(positive);
    settle(200ms);
    writeText(positive, R"({"entries":[{"to":"Back","from":["bak"]}]})");
    settle(200ms);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "Back");
    const long long revision = store->reloadRevision();
    {
        std::ofstream out(positive, std::ios::binary | std::ios::app);
        out << " ";
    }
    settle(200ms);
    EXPECT_EQ(store->reloadRevision(), revision + 1);
}

// The log rewritten more often than the debounce delay (another process trimming it on
// every dictation) never holds a rule edit back; rule edits that keep coming are reloaded
// at the latest a second after the first.
TEST_F(WatcherTest, RuleEditsAreNotStarvedByFrequentRewrites) {
    makeWatchedStore();
    writeText(dir() / "positive_corpus.json", R"({"entries":[{"to":"A","from":["a"]}]})");
    for (int i = 0; i < 3; ++i) {
        writeText(dir() / "log.new", "[2025-06-01 10:00:00] line " + std::to_string(i) + "\n");
        fs::rename(dir() / "log.new", dir() / "raw_corpus.txt");
        settle(100ms);
    }
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "A");
    EXPECT_EQ(store->rawUtteranceCount(), 1);

    for (int i = 0; i < 12; ++i) {
        writeText(dir() / "positive_corpus.json",
                  R"({"entries":[{"to":"B)" + std::to_string(i) + R"(","from":["b"]}]})");
        settle(100ms);
    }
    // 12 edits 100 ms apart: one reload a second after the first, one after the last.
    EXPECT_EQ(reloads, 2);
    settle(200ms);
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "B11");
}

TEST_F(WatcherTest, AppendsAloneDoNotReload) {
    makeWatchedStore();
    store->appendRawUtterance("hello", clock->now());
    settle(1s);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(store->rawUtteranceCount(), 1);
}

TEST_F(WatcherTest, OldFolderIsForgottenAfterASwitch) {
    makeWatchedStore(SpeechLanguageProfile::en);
    store->switchProfile(SpeechLanguageProfile::es);
    pump();
    settle(1s);
    reloads = 0;
    const long long revision = store->reloadRevision();
    writeText(dir("en") / "positive_corpus.json", R"({"entries":[{"to":"Old","from":["old"]}]})");
    settle(1s);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(store->reloadRevision(), revision);
    writeText(dir("es") / "positive_corpus.json", R"({"entries":[{"to":"Nuevo","from":["nuebo"]}]})");
    settle(1s);
    EXPECT_EQ(store->positiveCorpus().entries.at(0).to, "Nuevo");
}

TEST_F(WatcherTest, ADisabledWatcherOpensNothing) {
    const int before = openDescriptors();
    makeStore(SpeechLanguageProfile::en, false);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(store->isWatching());
}

TEST_F(WatcherTest, RealTimeDebounceWithTheSystemClock) {
    clock.reset();
    loop = std::make_shared<EventLoop>();
    CorpusStore::Options o;
    o.baseDirectory = base;
    o.enableFileWatcher = true;
    o.mainThread = loop;
    store = CorpusStore::create(o);
    loop->processPending();
    int count = 0;
    auto sub = store->onChange([&](CorpusStoreChanges c) { count += c.contains(CorpusStoreChange::reload); });
    for (const char* to : {"A", "B", "C"}) {
        writeText(dir() / "positive_corpus.json",
                  std::string(R"({"entries":[{"to":")") + to + R"(","from":["x"]}]})");
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(loop->runUntil([&] { return count > 0; }, 5s));
    // One versioned update for the whole burst.
    ASSERT_EQ(store->positiveCorpus().entries.size(), 1u);
    EXPECT_EQ(store->positiveCorpus().entries[0].to, "C");
    EXPECT_EQ(store->corpusVersion(), 2);
}
