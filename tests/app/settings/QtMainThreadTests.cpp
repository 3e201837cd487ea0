#include "settings/QtMainThread.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include "pellucast/store/CorpusStore.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

namespace pellucast {
namespace {

// Pumps the Qt event loop until `done` holds or two seconds passed.
bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(QtMainThread, PostRunsLaterOnTheMainThreadFromAnyThread) {
    QtMainThread main;
    EXPECT_TRUE(main.isMainThread());
    std::atomic<int> ran{0};
    std::atomic<bool> onMain{true};
    main.post([&] { ++ran; });
    EXPECT_EQ(ran, 0); // never synchronous
    std::thread worker([&] {
        EXPECT_FALSE(main.isMainThread());
        main.post([&] {
            onMain = onMain && main.isMainThread();
            ++ran;
        });
    });
    worker.join();
    EXPECT_TRUE(pumpUntil([&] { return ran == 2; }));
    EXPECT_TRUE(onMain);
}

TEST(QtMainThread, PostAfterWaitsAndCanBeCancelled) {
    QtMainThread main;
    std::atomic<bool> kept{false}, cancelled{false};
    QElapsedTimer t;
    t.start();
    main.postAfter(std::chrono::milliseconds(60), [&] { kept = true; });
    CancelHandle h = main.postAfter(std::chrono::milliseconds(30), [&] { cancelled = true; });
    h.cancel();
    EXPECT_TRUE(pumpUntil([&] { return kept.load(); }));
    EXPECT_GE(t.elapsed(), 55);
    QCoreApplication::processEvents();
    EXPECT_FALSE(cancelled);
}

TEST(QtMainThread, RunAndWait) {
    QtMainThread main;
    int direct = 0;
    main.runAndWait([&] { direct = 1; }); // on the main thread: at once
    EXPECT_EQ(direct, 1);

    std::atomic<bool> done{false}, ranOnMain{false};
    std::thread worker([&] {
        main.runAndWait([&] { ranOnMain = main.isMainThread(); });
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

class SpeechLocaleSwitchesTheCorpus : public test::IsolatedSettings {};

// A real corpus store on the test's data folder, published through the Qt loop.
TEST_F(SpeechLocaleSwitchesTheCorpus, ProfileFollowsTheSpeechLocale) {
    auto main = std::make_shared<QtMainThread>();
    CorpusStore::Options options;
    options.baseDirectory = path("data/Pellucast").toStdString();
    options.profile = SpeechLanguageProfile::en;
    options.mainThread = main;
    auto corpus = CorpusStore::create(options);
    ASSERT_TRUE(corpus);

    UserDefaults defaults(path("settings.json"));
    SettingsStore::Environment env;
    env.defaults = &defaults;
    env.preferredLanguages = [] { return QStringList{"ko-KR"}; };
    env.switchCorpusProfile = [corpus](SpeechLanguageProfile p) { corpus->switchProfile(p); };
    SettingsStore store(env);

    SpeechLanguageProfile seen = SpeechLanguageProfile::en;
    QObject::connect(&store, &SettingsStore::speechLocaleChanged, [&](SpeechLocaleOption) {
        seen = corpus->activeProfile(); // already switched when the notification arrives
    });
    store.setSpeechLocaleSetting("fr_CA");
    EXPECT_EQ(corpus->activeProfile(), SpeechLanguageProfile::fr);
    EXPECT_EQ(seen, SpeechLanguageProfile::fr);
    EXPECT_TRUE(QFileInfo(path("data/Pellucast/corpus/fr/negative_corpus.json")).isFile());

    store.setSpeechLocaleSetting("auto");
    EXPECT_EQ(corpus->activeProfile(), SpeechLanguageProfile::ko);
}

} // namespace
} // namespace pellucast
