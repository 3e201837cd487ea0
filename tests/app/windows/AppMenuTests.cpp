// The tray menu's window items and the first launch, on the application's own shared
// services: each item opens the window and tab its title names, a second launch shows
// the settings window, and a first launch opens the guide.
#include "desktop/AppDelegate.h"
#include "dictation/PermissionManager.h"
#include "platform/KeyboardSession.h"
#include "dictation/SpeechEngine.h"
#include "pellucast/store/CorpusStore.h"
#include "settings/Loc.h"
#include "settings/PreferredLanguages.h"
#include "settings/QtMainThread.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"
#include "desktop/ApplicationWindows.h"
#include "windows/OnboardingFlowState.h"
#include "windows/OnboardingWindow.h"
#include "windows/SettingsWindow.h"
#include "windows/ShortcutRecorderRow.h"
#include "windows/ShortcutRecorderSession.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace pellucast {
namespace {

// The desktop's permissions as the test sets them.
class ScriptedProbe final : public platform::PermissionProbe {
  public:
    std::atomic<platform::MicrophoneStatus> microphone{platform::MicrophoneStatus::authorized};
    std::atomic<platform::KeyAccess> keys{platform::KeyAccess::available};
    platform::MicrophoneStatus microphoneStatus() override { return microphone; }
    platform::KeyAccess keyAccess() override { return keys; }
};

// The shared stores live for the whole run, so the folders do too.
class AppMenuTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_probe = std::make_shared<ScriptedProbe>();
        PermissionManager::Environment permissions;
        permissions.probe = s_probe;
        permissions.findExecutable = [](const QString&) { return QString(); };
        permissions.launch = [](const QString&, const QStringList&) { return false; };
        PermissionManager::setSharedEnvironment(permissions);
        s_dir = new QTemporaryDir;
        setenv("XDG_CONFIG_HOME", s_dir->filePath("config").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", s_dir->filePath("data").toLocal8Bit().constData(), 1);
        unsetenv("DISPLAY"); // no voice shortcut: the launch must not depend on one
        UserDefaults::standard().open(UserDefaults::defaultPath());
        setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
        CorpusStore::setSharedEnvironment(std::make_shared<QtMainThread>());
        std::string error;
        s_corpus = CorpusStore::shared(&error);
        ASSERT_TRUE(s_corpus) << error;
    }
    static void TearDownTestSuite() {
        delete SettingsWindow::instance();
        delete OnboardingWindow::instance();
        s_corpus.reset();
        setPreferredLanguagesOverride(std::nullopt);
        delete s_dir;
    }
    void SetUp() override {
        delegate = std::make_unique<AppDelegate>(s_corpus, nullptr);
        connectApplicationWindows(*delegate);
        delegate->populateMenu();
    }
    void TearDown() override {
        if (SettingsWindow* w = SettingsWindow::instance())
            w->hide();
        if (OnboardingWindow* w = OnboardingWindow::instance())
            w->close();
        QTest::qWait(20);
    }

    /// The item titled `title` in the menu or one of its submenus.
    QAction* item(const QString& title) {
        QAction* found = findItem(title);
        if (!found)
            ADD_FAILURE() << "no menu item " << title.toStdString();
        return found;
    }

    static bool settingsShownOn(SettingsPane pane) {
        SettingsWindow* w = SettingsWindow::instance();
        return w && w->isVisible() && w->currentPane() == pane;
    }

    /// The item whose title is `title` in the menu or a submenu, or null.
    QAction* findItem(const QString& title) {
        QList<QMenu*> menus{&delegate->statusMenu()};
        while (!menus.isEmpty()) {
            for (QAction* a : menus.takeFirst()->actions()) {
                if (a->text() == title)
                    return a;
                if (a->menu())
                    menus << a->menu();
            }
        }
        return nullptr;
    }

    static inline std::shared_ptr<ScriptedProbe> s_probe;
    static inline QTemporaryDir* s_dir = nullptr;
    static inline std::shared_ptr<CorpusStore> s_corpus;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppMenuTest, EachWindowItemOpensItsWindowAndTab) {
    QAction* manage = item(QStringLiteral("Manage in Settings…"));
    ASSERT_TRUE(manage);
    manage->trigger();
    EXPECT_TRUE(settingsShownOn(SettingsPane::permissions));

    // "Settings…" keeps the tab the window shows.
    SettingsWindow::instance()->hide();
    QAction* settings = item(QStringLiteral("Settings…"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    settings->trigger();
    EXPECT_TRUE(settingsShownOn(SettingsPane::permissions));

    // "Custom…" opens the General tab with its shortcut recorder listening.
    QAction* custom = item(QStringLiteral("Custom…"));
    ASSERT_TRUE(custom);
    custom->trigger();
    EXPECT_TRUE(settingsShownOn(SettingsPane::general));
    auto* row = SettingsWindow::instance()->findChild<ShortcutRecorderRow*>();
    ASSERT_TRUE(row);
    EXPECT_EVENTUALLY(row->recorder().isRecording(), 5000);
    EXPECT_FALSE(SettingsStore::shared().pendingCustomShortcutFocus());
    row->recorder().stopRecording();

    QAction* guide = item(QStringLiteral("Quick Setup Guide…"));
    ASSERT_TRUE(guide);
    guide->trigger();
    ASSERT_TRUE(OnboardingWindow::instance());
    EXPECT_TRUE(OnboardingWindow::instance()->isVisible());
}

TEST_F(AppMenuTest, TheGuideTabReopensTheSetupGuideFromItsFirstStep) {
    OnboardingFlowState::shared().setStep(OnboardingFlowState::kDoneStep);
    item(QStringLiteral("Settings…"))->trigger();
    SettingsWindow* window = SettingsWindow::instance();
    ASSERT_TRUE(window);
    window->selectPane(SettingsPane::guide);
    auto* reopen = window->paneWidget(SettingsPane::guide)->findChild<QPushButton*>("reopenSetupGuideButton");
    ASSERT_TRUE(reopen);
    ASSERT_TRUE(reopen->isEnabled());
    reopen->click();
    ASSERT_TRUE(OnboardingWindow::instance());
    EXPECT_TRUE(OnboardingWindow::instance()->isVisible());
    EXPECT_EQ(OnboardingFlowState::shared().step(), OnboardingFlowState::kPermissionsStep);
}

// The menu asks for fresh permission states as it opens; they arrive while it is open.
TEST_F(AppMenuTest, AnOpenMenuShowsThePermissionsOfTheMomentItOpened) {
    SettingsStore::shared().setHasCompletedOnboarding(true);
    delegate->applicationDidFinishLaunching();
    PermissionManager::shared().refresh();
    EXPECT_EVENTUALLY(findItem(QStringLiteral("Microphone · Granted")), 5000);
    EXPECT_TRUE(findItem(QStringLiteral("Permissions")));

    s_probe->microphone = platform::MicrophoneStatus::notDetermined;
    emit delegate->statusMenu().aboutToShow();
    ASSERT_EVENTUALLY(findItem(QStringLiteral("Microphone · Not Granted")), 5000);
    EXPECT_FALSE(findItem(QStringLiteral("Microphone · Not Granted"))->isChecked());
    EXPECT_TRUE(findItem(QStringLiteral("Permissions (Action Needed)")));

    s_probe->keys = platform::KeyAccess::noXTest;
    s_probe->microphone = platform::MicrophoneStatus::authorized;
    emit delegate->statusMenu().aboutToShow();
    EXPECT_EVENTUALLY(findItem(QStringLiteral("Accessibility · Not Granted")), 5000);
    EXPECT_TRUE(findItem(QStringLiteral("Microphone · Granted"))->isChecked());
    s_probe->keys = platform::KeyAccess::available;
    delegate->applicationWillTerminate();
}

// Fn is not offered where the keyboard backend never delivers it, and a stored Fn
// shortcut is reported, not dead.
TEST_F(AppMenuTest, TheShortcutMenuOffersOnlyWhatTheKeyboardDelivers) {
    SettingsStore& settings = SettingsStore::shared();
    settings.setVoiceShortcutProblem({});
    delegate->populateMenu();
    EXPECT_FALSE(findItem(QStringLiteral("Fn")));
    EXPECT_TRUE(findItem(QStringLiteral("Right Super")));

    settings.setShortcut(VoiceShortcutPreset(VoiceShortcutPreset::fnKey).shortcut());
    delegate->populateMenu();
    QAction* custom = findItem(QStringLiteral("Custom (Fn)…"));
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->isChecked());
    // Without a display this session has no X11 backend: the reason is the generic one.
    const char* reason = platform::sessionKeyboardCapabilities().fnKeyMissing;
    ASSERT_TRUE(reason);
    QAction* warning = findItem(QStringLiteral("⚠ ") + QString::fromUtf8(reason));
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->isEnabled());
    settings.setShortcut(VoiceShortcut::defaultShortcut());
}

TEST_F(AppMenuTest, ASecondLaunchShowsTheSettingsWindow) {
    EXPECT_TRUE(delegate->handleRemoteCommand(QStringLiteral("activate")).done);
    ASSERT_TRUE(SettingsWindow::instance());
    EXPECT_TRUE(SettingsWindow::instance()->isVisible());
}

TEST_F(AppMenuTest, TheGuideOpensAtTheFirstLaunchOnly) {
    SettingsStore::shared().setHasCompletedOnboarding(false);
    delegate->applicationDidFinishLaunching();
    ASSERT_EVENTUALLY(OnboardingWindow::instance() && OnboardingWindow::instance()->isVisible(), 10000);
    delegate->applicationWillTerminate();
    OnboardingWindow::instance()->close(); // closing completes the guide
    QTest::qWait(20);
    ASSERT_TRUE(SettingsStore::shared().hasCompletedOnboarding());

    auto second = std::make_unique<AppDelegate>(s_corpus, nullptr);
    connectApplicationWindows(*second);
    second->applicationDidFinishLaunching();
    QTest::qWait(600);
    EXPECT_FALSE(OnboardingWindow::instance() && OnboardingWindow::instance()->isVisible());
}

// Without a display the voice shortcut cannot start: the menu and the shortcut's row in
// the settings say why, in the interface language, and follow a language switch.
TEST_F(AppMenuTest, WhyTheVoiceShortcutDoesNotWorkIsShownInTheInterfaceLanguage) {
    SettingsStore::shared().setHasCompletedOnboarding(true);
    delegate->applicationDidFinishLaunching();
    auto menuHas = [this](const QString& text) {
        for (QAction* a : delegate->statusMenu().actions())
            if (a->text() == text)
                return !a->isEnabled();
        return false;
    };
    auto rowSays = [] {
        auto* row = SettingsWindow::instance()->findChild<ShortcutRecorderRow*>();
        return row ? row->descriptionText() : QString();
    };
    const QString english =
        QStringLiteral("No X display: DISPLAY is not set. The voice shortcut needs an X11 session.");
    const QString german = QStringLiteral(
        "Kein X-Display: DISPLAY ist nicht gesetzt. Das Sprach-Tastenkürzel benötigt eine X11-Sitzung.");
    EXPECT_TRUE(menuHas(QStringLiteral("⚠ ") + english));
    delegate->handleRemoteCommand(QStringLiteral("activate"));
    ASSERT_TRUE(SettingsWindow::instance());
    // No backend watches the keyboard here: the row also says what to do instead.
    const char* unbound = platform::KeyboardCapabilities::kNothingBound;
    EXPECT_EQ(rowSays(), english + "\n" + unbound);

    Loc::choose(QStringLiteral("de"));
    QTest::qWait(50);
    EXPECT_TRUE(menuHas(QStringLiteral("⚠ ") + german));
    EXPECT_EQ(rowSays(), german + "\n" + Loc::lookup(unbound));

    Loc::choose(QStringLiteral("auto"));
    QTest::qWait(50);
    delegate->applicationWillTerminate();
    EXPECT_TRUE(menuHas(QStringLiteral("⚠ ") + english));
}

} // namespace
} // namespace pellucast
