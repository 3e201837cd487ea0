// A running store follows its settings file when another program changes it: the
// `pellucast settings` command and hand edits, written as they write (a whole new
// file renamed over the old one), or in place as an editor may.
#include "settings/Loc.h"
#include "settings/SettingsFileWatcher.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace pellucast {
namespace {

class SettingsFileWatcherTest : public test::IsolatedSettings {
  protected:
    void SetUp() override {
        IsolatedSettings::SetUp();
        Loc::load();
        SettingsStore::Environment env;
        env.defaults = &UserDefaults::standard(); // the interface language reads it too
        env.preferredLanguages = [] { return QStringList{QStringLiteral("en-US")}; };
        store = std::make_unique<SettingsStore>(env);
        watcher = std::make_unique<SettingsFileWatcher>(*store);
        reread = std::make_unique<QSignalSpy>(watcher.get(), &SettingsFileWatcher::reread);
    }
    void TearDown() override {
        reread.reset();
        watcher.reset();
        store.reset();
        if (Loc::code() != QStringLiteral("en"))
            Loc::choose(QStringLiteral("auto"));
        IsolatedSettings::TearDown();
    }

    // Each text becomes the settings file by a rename, all before the event loop runs
    // again: one burst, however slow the machine.
    void replaceFile(std::initializer_list<const char*> texts) {
        int n = 0;
        for (const char* text : texts) {
            const QString next = settingsPath() + QStringLiteral(".next%1").arg(n++);
            test::writeFile(next, text);
            ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(settingsPath()).constData()),
                      0);
        }
    }

    // Waits for the next reading of the file and says whether it was applied.
    bool nextReread() {
        const auto before = reread->count();
        if (!QTest::qWaitFor([&] { return reread->count() > before; }, 5000))
            return false;
        return reread->last().at(0).toBool();
    }

    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsFileWatcher> watcher;
    std::unique_ptr<QSignalSpy> reread;
};

TEST_F(SettingsFileWatcherTest, ABurstOfWritesIsReadOnceAndItsLastStateHolds) {
    QSignalSpy shortcut(store.get(), &SettingsStore::shortcutChanged);
    QSignalSpy idleRelease(store.get(), &SettingsStore::modelIdleReleaseChanged);
    // The folder did not exist before the watcher: the first file in it is seen too.
    replaceFile({R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[54]}"})",
                 R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[59,58]}"})",
                 R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[61]}", "pl.modelIdleRelease": "never"})"});
    ASSERT_TRUE(nextReread());
    QTest::qWait(2 * SettingsFileWatcher::settleDelay.count());
    EXPECT_EQ(reread->count(), 1);
    EXPECT_EQ(store->shortcut(), (VoiceShortcut{{61}, std::nullopt}));
    EXPECT_EQ(shortcut.count(), 1);
    EXPECT_EQ(store->modelIdleRelease(), ModelIdleRelease::never);
    EXPECT_EQ(idleRelease.count(), 1);

    // The store's own write comes back through the watcher and announces nothing again.
    store->setShortcut(VoiceShortcut{{58}, std::nullopt});
    ASSERT_TRUE(nextReread());
    EXPECT_EQ(shortcut.count(), 2);
}

TEST_F(SettingsFileWatcherTest, AFileThatIsNotJsonChangesNothingUntilItIsValidAgain) {
    replaceFile({R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[61]}", "pl.autoPaste": false})"});
    ASSERT_TRUE(nextReread());
    QSignalSpy shortcut(store.get(), &SettingsStore::shortcutChanged);
    QSignalSpy autoPaste(store.get(), &SettingsStore::autoPasteChanged);

    // Half saved by an editor, in place.
    test::writeFile(settingsPath(), R"({"pl.voiceShortcut": "{\"modifierKeyCo)");
    EXPECT_FALSE(nextReread());
    EXPECT_EQ(store->shortcut(), (VoiceShortcut{{61}, std::nullopt}));
    EXPECT_FALSE(store->autoPaste());
    EXPECT_EQ(shortcut.count() + autoPaste.count(), 0);

    test::writeFile(settingsPath(), R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[61]}", "pl.autoPaste": true})");
    EXPECT_TRUE(nextReread());
    EXPECT_EQ(shortcut.count(), 0);
    EXPECT_TRUE(store->autoPaste());
    EXPECT_EQ(autoPaste.count(), 1);
}

TEST_F(SettingsFileWatcherTest, TheInterfaceLanguageFollowsItsStoredSetting) {
    QSignalSpy changed(&LocState::shared(), &LocState::languageChanged);
    replaceFile({R"({"pl.uiLanguage": "de", "pl.preferredLanguages": ["de"]})"});
    ASSERT_TRUE(nextReread());
    EXPECT_EQ(Loc::code(), QStringLiteral("de"));
    EXPECT_EQ(changed.count(), 1);

    // Another key changes: the language stays and is not announced again.
    replaceFile({R"({"pl.uiLanguage": "de", "pl.preferredLanguages": ["de"], "pl.autoPaste": false})"});
    ASSERT_TRUE(nextReread());
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace pellucast
