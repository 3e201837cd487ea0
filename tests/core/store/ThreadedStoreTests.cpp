// External edits, appends, hit recording, state reads and profile switches from
// several threads at once. Run under ThreadSanitizer (label "threaded").

#include "StoreTestSupport.h"

#include <atomic>
#include <thread>

using namespace pellucast;
using namespace store_test;
using namespace std::chrono_literals;

TEST(ThreadedStore, EditsAppendsHitsAndSwitchesRace) {
    ASSERT_TRUE(DateFormats::setLocalTimeZone("UTC"));
    const fs::path base = makeTempDirectory();
    const fs::path en = base / "corpus" / "en";
    const fs::path de = base / "corpus" / "de";
    const std::string rules = R"({"entries":[{"to":"A","from":["a"]},{"to":"B","from":["b"]}]})";
    writeText(en / "positive_corpus.json", rules);
    writeText(de / "positive_corpus.json", rules);

    auto loop = std::make_shared<EventLoop>();
    CorpusStore::Options o;
    o.baseDirectory = base;
    o.profile = SpeechLanguageProfile::en;
    o.enableFileWatcher = true;
    o.mainThread = loop;
    auto store = CorpusStore::create(o);
    ASSERT_TRUE(store);
    std::atomic<int> changes{0};
    auto sub = store->onChange([&](CorpusStoreChanges) { ++changes; });

    constexpr int kAppends = 150;
    std::atomic<int> running{5};
    std::thread editor([&] {
        for (int i = 0; i < 40; ++i) {
            const fs::path folder = i % 2 ? de : en;
            const std::string body = R"({"entries":[{"to":"A","from":["a)" + std::to_string(i) +
                                     R"("]},{"to":"B","from":["b"]}]})";
            if (i % 3 == 0) {
                writeText(folder / "edit.tmp", body);
                std::error_code ec;
                fs::rename(folder / "edit.tmp", folder / "positive_corpus.json", ec);
            } else {
                writeText(folder / "positive_corpus.json", i % 5 == 0 ? "{ broken" : body);
            }
            std::this_thread::sleep_for(3ms);
        }
        --running;
    });
    std::thread appender([&] {
        for (int i = 0; i < kAppends; ++i)
            store->appendRawUtterance("utterance " + std::to_string(i), std::chrono::system_clock::now());
        --running;
    });
    std::thread hitter([&] {
        for (int i = 0; i < 200; ++i)
            store->recordPositiveHits({i % 2 ? "A" : "B"}, std::chrono::system_clock::now());
        --running;
    });
    std::thread reader([&] {
        for (int i = 0; i < 300; ++i) {
            auto s = store->state();
            EXPECT_GE(s.corpusVersion, 1);
            (void)store->paths();
            (void)store->cursorState();
        }
        --running;
    });
    std::thread switcher([&] {
        for (int i = 0; i < 6; ++i) {
            store->switchProfile(i % 2 ? SpeechLanguageProfile::en : SpeechLanguageProfile::de);
            std::this_thread::sleep_for(5ms);
        }
        --running;
    });

    EXPECT_TRUE(loop->runUntil([&] { return running.load() == 0; }, 120s));
    for (auto* t : {&editor, &appender, &hitter, &reader, &switcher})
        t->join();
    // Let the last debounced reload and its publication run.
    loop->runUntil([] { return false; }, 600ms);

    EXPECT_EQ(store->activeProfile(), SpeechLanguageProfile::en);
    EXPECT_GT(changes.load(), 0);
    store->flushPendingMetrics();
    sub.reset();
    store.reset();
    loop->processPending();

    // Every append landed, whole, in exactly one profile's log.
    std::size_t lines = 0;
    for (const auto& folder : {en, de}) {
        std::stringstream log(readText(folder / "raw_corpus.txt"));
        for (std::string line; std::getline(log, line); ++lines)
            EXPECT_NE(line.find("] utterance "), std::string::npos) << line;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kAppends));
    for (const auto& folder : {en, de}) {
        if (fs::exists(folder / ".metrics.json")) {
            EXPECT_NE(readText(folder / ".metrics.json").find("\"hits\""), std::string::npos);
        }
    }
    std::error_code ec;
    fs::remove_all(base, ec);
}
