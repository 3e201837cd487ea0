// The settings window and its panes: relabelling in place, the pickers and switches on
// the settings store, the corpus pane's actions, the permissions pane, Escape, and a
// settings file changed by hand while the window is open.
#include "Eventually.h"
#include "WindowTestSupport.h"

#include "platform/DesktopIntegration.h"
#include "settings/Loc.h"
#include "settings/SettingsFileWatcher.h"
#include "windows/CorpusOverviewPane.h"
#include "windows/PermissionsPane.h"
#include "windows/SettingsWindow.h"
#include "windows/ShortcutRecorderRow.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace pellucast {
namespace {

using test::WindowTest;

class SettingsWindowTest : public WindowTest {
  protected:
    void TearDown() override {
        Loc::choose("auto");
        WindowTest::TearDown();
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QTest::qWait(10);
    }
};

TEST_F(SettingsWindowTest, ALanguageSwitchRelabelsEveryVisibleText) {
    unsetenv("PELLUCAST_RESOURCE_DIR"); // the shipped translations
    SettingsWindow window(services);
    for (SettingsPane pane : allSettingsPanes()) {
        window.present(pane);
        settle();
        const QStringList english = visibleTexts(&window);
        Loc::choose("de");
        settle();
        const QStringList german = visibleTexts(&window);
        for (const QString& text : english) {
            if (Loc::lookup(text) != text) {
                EXPECT_FALSE(german.contains(text)) << "still English: " << text.toStdString();
            }
        }
        EXPECT_TRUE(german.contains(Loc::lookup(settingsPaneTitleKey(pane))));
        EXPECT_EQ(window.currentPane(), pane) << "the tab stays";
        Loc::choose("en");
        settle();
    }
    // Longer titles widen the window, never below 640 pixels.
    EXPECT_GE(window.windowWidth(), 640);
}

TEST_F(SettingsWindowTest, GeneralPaneControlsReachTheStore) {
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    QWidget* pane = window.paneWidget(SettingsPane::general);

    auto* speech = find<QComboBox>(pane, "speechLanguagePicker");
    EXPECT_EQ(speech->itemText(0), "Follow System (English (US))");
    speech->activated(speech->findData("de-DE"));
    EXPECT_EQ(store->speechLocaleSetting(), "de-DE");
    EXPECT_EQ(corpus->activeProfile(), SpeechLanguageProfile::de) << "the corpus follows the speech language";

    auto* scope = find<QComboBox>(pane, "samplingScopePicker");
    scope->activated(scope->findData("last30Days"));
    EXPECT_EQ(store->optimizationWindow(), OptimizationWindow::last30Days);

    auto* release = find<QComboBox>(pane, "modelReleasePicker");
    EXPECT_EQ(release->currentText(), "After 15 minutes (Recommended)");
    release->activated(release->findData("never"));
    EXPECT_EQ(store->modelIdleRelease(), ModelIdleRelease::never);
    store->setModelIdleRelease(ModelIdleRelease::after5Minutes);
    EXPECT_EQ(release->currentData(), "5") << "the picker follows the store";

    auto* handsFree = find<QAbstractButton>(pane, "handsFreeSwitch");
    handsFree->click();
    EXPECT_FALSE(store->enableDoubleTapHandsFree());
    store->setEnableDoubleTapHandsFree(true);
    EXPECT_TRUE(handsFree->isChecked()) << "the switch follows the store";

    auto* login = find<QAbstractButton>(pane, "startAtLoginSwitch");
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_TRUE(store->startAtLogin());
    EXPECT_EQ(autostartRequests, QList<bool>{true}) << "the autostart entry is written";
    autostartError = QStringLiteral("cannot write /ro/pellucast.desktop: Permission denied");
    login->click();
    EXPECT_TRUE(store->startAtLogin()) << "a failed removal keeps the setting";
    EXPECT_TRUE(login->isChecked()) << "the switch goes back";
    const QString failure = QStringLiteral(
        "Could not change the autostart entry: cannot write /ro/pellucast.desktop: Permission denied");
    EXPECT_TRUE(visibleTexts(pane).contains(failure));
    autostartError.clear();
    store->setStartAtLogin(false);
    EXPECT_FALSE(login->isChecked()) << "the switch follows the store";
    EXPECT_FALSE(visibleTexts(pane).contains(failure)) << "the failure text goes once it no longer holds";

    auto* language = find<QComboBox>(pane, "interfaceLanguagePicker");
    language->activated(language->findData("fr"));
    settle();
    EXPECT_EQ(Loc::storedSetting(), "fr");
}

// Without a tray host there is no menu with Quit: the settings window offers it.
TEST_F(SettingsWindowTest, QuitIsInTheWindowOnlyWithoutATray) {
    int quits = 0;
    services.quit = [&quits] { ++quits; };
    services.trayAvailable = [] { return true; };
    {
        SettingsWindow window(services);
        EXPECT_EQ(window.findChild<QPushButton*>("quitButton"), nullptr);
    }
    services.trayAvailable = [] { return false; };
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    auto* quit = window.findChild<QPushButton*>("quitButton");
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(quit->isVisible());
    EXPECT_EQ(quit->text(), "Quit Pellucast");
    quit->click();
    EXPECT_EQ(quits, 1);
}

TEST_F(SettingsWindowTest, EscapeCancelsARecordingFirstThenCloses) {
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* row = window.findChild<ShortcutRecorderRow*>();
    ASSERT_TRUE(row);
    row->recordButton()->click();
    ASSERT_TRUE(store->isRecordingShortcut());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    // Offscreen key events carry no X keycode: the recorder's own Escape path is covered
    // by its tests; stop it as Escape would.
    row->recorder().stopRecording();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    window.present();
    EXPECT_EQ(window.currentPane(), SettingsPane::general) << "closing only hid the window";
}

TEST_F(SettingsWindowTest, AHandEditedSettingsFileShowsInTheOpenWindow) {
    SettingsFileWatcher watcher(*store); // the application's, running from launch
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    auto* cleaning = find<QAbstractButton>(window.paneWidget(SettingsPane::general), "speechCleaningSwitch");
    ASSERT_TRUE(cleaning->isChecked());
    store->setAutoPaste(true); // the file exists
    test::writeFile(settingsPath(),
                    R"({"pl.enableSpeechCleaning": false, "pl.optimizationWindow": "allRecent"})");
    EXPECT_EVENTUALLY(!store->enableSpeechCleaning(), 10000);
    EXPECT_FALSE(
        find<QAbstractButton>(window.paneWidget(SettingsPane::general), "speechCleaningSwitch")->isChecked());
    EXPECT_EQ(store->optimizationWindow(), OptimizationWindow::allRecent);
}

TEST(CorpusOverviewPane, RawBadge) {
    EXPECT_EQ(CorpusOverviewPane::rawBadge(120, 7), "120 lines · +7 new");
    EXPECT_EQ(CorpusOverviewPane::rawBadge(120, 120), "120 lines");
    EXPECT_EQ(CorpusOverviewPane::rawBadge(0, 0), "0 lines");
}

TEST(CorpusOverviewPane, AgentRegistrationLines) {
    using A = CorpusOverviewPane::AgentClient;
    const QList<QPair<QString, QString>> none;
    const QList<QPair<QString, QString>> folders = {{"XDG_DATA_HOME", "/home/a b/data"}};
    struct Case {
        A agent;
        QString program;
        QList<QPair<QString, QString>> environment;
        QString line;
    };
    const Case cases[] = {
        {A::claudeCode, "pellucast", none, "claude mcp add --scope user pellucast -- pellucast mcp"},
        {A::claudeCode, "pellucast", folders,
         "claude mcp add --scope user pellucast --env 'XDG_DATA_HOME=/home/a b/data' -- pellucast mcp"},
        {A::codexCli, "/opt/it's/pellucast", none,
         "codex mcp add pellucast -- '/opt/it'\\''s/pellucast' mcp"},
        {A::geminiCli, "pellucast", folders,
         "gemini mcp add --scope user pellucast pellucast mcp --env 'XDG_DATA_HOME=/home/a b/data'"},
        {A::cursor, "pellucast", folders,
         R"({"mcpServers":{"pellucast":{"args":["mcp"],"command":"pellucast","env":{"XDG_DATA_HOME":"/home/a b/data"}}}})"},
        {A::vsCode, "pellucast", none,
         R"(code --add-mcp '{"args":["mcp"],"command":"pellucast","name":"pellucast"}')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorpusOverviewPane::agentRegistrationLine(c.agent, c.program, c.environment), c.line);
}

class CorpusPaneTest : public SettingsWindowTest {};

TEST_F(CorpusPaneTest, TheAgentCommandIsCopiedAsShown) {
    CorpusOverviewPane pane(services);
    auto* picker = find<QComboBox>(&pane, "agentPicker");
    picker->setCurrentIndex(1);
    auto* command = find<QLabel>(&pane, "agentCommand");
    EXPECT_TRUE(command->text().startsWith("codex mcp add pellucast")) << command->text().toStdString();
    auto* copy = find<QPushButton>(&pane, "copyAgentCommandButton");
    EXPECT_EQ(copy->text(), "Copy Command");
    copy->click();
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0], command->text());
    EXPECT_EQ(copy->text(), "Command Copied");
}

TEST_F(CorpusPaneTest, StatusUndoAndTheVanishedFolder) {
    CorpusOverviewPane pane(services);
    auto* status = find<QLabel>(&pane, "corpusStatusText");
    auto* undo = find<QPushButton>(&pane, "undoLastUpdateButton");
    EXPECT_EQ(status->text(), "Corpus v1 · Default");
    EXPECT_FALSE(undo->isVisibleTo(&pane)) << "no snapshot, no undo";

    // An edit by the agent: version 2 with the old rules as snapshot v1.
    const auto negative = corpus->negativeCorpusURL();
    std::string before;
    {
        std::ifstream in(negative);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(negative) << R"({"leading_fillers": ["erm"]})";
    corpus->reloadFromDisk(false, true);
    ASSERT_EVENTUALLY(status->text().startsWith("Corpus v2 · Updated "), 10000)
        << status->text().toStdString();
    ASSERT_TRUE(undo->isVisibleTo(&pane));

    undo->click();
    EXPECT_EVENTUALLY_EQ(status->text(), QString("Reverted to v1"), 10000);
    std::ifstream in(negative);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << "the newest snapshot is back";
    EXPECT_EVENTUALLY(!undo->isVisibleTo(&pane), 10000);

    // The folder removed while the pane is open: Open Folder brings it back.
    std::filesystem::remove_all(corpus->corpusDirectory());
    find<QPushButton>(&pane, "openFolderButton")->click();
    EXPECT_TRUE(std::filesystem::is_directory(corpus->corpusDirectory()));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(corpus->corpusDirectory().string())));
}

TEST_F(CorpusPaneTest, ASnapshotThatCannotBeRestoredSaysSo) {
    CorpusOverviewPane pane(services);
    std::filesystem::create_directories(corpus->historyDirectory() / "v1_20250101_000000_000");
    corpus->refreshSnapshotList();
    auto* undo = find<QPushButton>(&pane, "undoLastUpdateButton");
    ASSERT_EVENTUALLY(undo->isVisibleTo(&pane), 10000);
    undo->click();
    EXPECT_EQ(find<QLabel>(&pane, "corpusStatusText")->text(), "Unable to restore the previous rules.");
}

TEST_F(CorpusPaneTest, TheCopiedPromptIsTheCommandLinePrompt) {
    for (int i = 0; i < 5; ++i)
        corpus->appendRawUtterance("so um the deploy script", std::chrono::system_clock::now());
    // The stored scope, one whose text does not depend on the moment of the copy.
    store->setOptimizationWindow(OptimizationWindow::allRecent);
    CorpusOverviewPane pane(services);
    auto* copy = find<QPushButton>(&pane, "copyPromptButton");
    EXPECT_EQ(copy->text(), "Copy AI Optimization Prompt");
    copy->click();
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copy->text(), "Prompt Copied");
    EXPECT_EVENTUALLY_EQ(copy->text(), QString("Copy AI Optimization Prompt"), 10000);

    QProcess cli;
    cli.start(PELLUCAST_CLI, {"prompt", "--label", "English (US)"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ((copied[0] + "\n").toStdString(), cli.readAllStandardOutput().toStdString());
    EXPECT_EQ(corpus->pendingIncrementalCount(), 5) << "copying never moves the cursor";
}

TEST_F(SettingsWindowTest, PermissionsPaneFollowsTheManager) {
    probe->microphone = platform::MicrophoneStatus::denied;
    probe->keys = platform::KeyAccess::noXTest;
    permissions->refresh();
    SettingsWindow window(services);
    window.present(SettingsPane::permissions);
    QWidget* pane = window.paneWidget(SettingsPane::permissions);
    auto* title = find<QLabel>(pane, "permissionStatusTitle");
    EXPECT_EVENTUALLY_EQ(title->text(), QString("Permissions Required"), 10000);
    EXPECT_EQ(find<QPushButton>(pane, "microphoneButton")->text(), "Open System Settings");
    EXPECT_EQ(find<QLabel>(pane, "accessibilityBadge")->text(), "Not Granted");

    find<QPushButton>(pane, "accessibilityButton")->click();
    EXPECT_TRUE(find<QLabel>(pane, "accessibilityMessage")->text().contains("XTest"));

    probe->microphone = platform::MicrophoneStatus::authorized;
    probe->keys = platform::KeyAccess::available;
    EXPECT_EVENTUALLY_EQ(title->text(), QString("All permissions are ready."), 10000);
    EXPECT_EQ(find<QLabel>(pane, "microphoneBadge")->text(), "Granted");
    EXPECT_FALSE(find<QPushButton>(pane, "accessibilityButton")->isVisibleTo(pane));
}

// A remote-desktop session that the desktop ended (or the user refused) stops pasting
// although key access is there: the card and the integration lines say so, in the
// interface language, and stop saying it once the session works again.
TEST_F(SettingsWindowTest, PermissionsPaneNamesWhatStopsThePasteNow) {
    probe->microphone = platform::MicrophoneStatus::authorized;
    probe->keys = platform::KeyAccess::available;
    unsetenv("PELLUCAST_RESOURCE_DIR"); // the shipped translations
    Loc::choose("de");
    platform::setPasteProblem(
        {"The desktop ended the remote-desktop session; the next dictation asks again.", {}});
    permissions->refresh();
    SettingsWindow window(services);
    window.present(SettingsPane::permissions);
    QWidget* pane = window.paneWidget(SettingsPane::permissions);
    const QString ended =
        "Der Desktop hat die Fernsteuerungssitzung beendet; das nächste Diktat fragt erneut.";
    auto* message = find<QLabel>(pane, "accessibilityMessage");
    auto* integration = find<QLabel>(pane, "desktopIntegration");
    EXPECT_EVENTUALLY_EQ(message->text().contains(ended), true, 10000);
    EXPECT_TRUE(integration->text().contains(ended)) << integration->text().toStdString();

    platform::setPasteProblem({});
    permissions->refresh();
    EXPECT_EVENTUALLY_EQ(integration->text().contains(ended), false, 10000);
    EXPECT_FALSE(message->isVisibleTo(pane));
}

// "Grant Access" without a usable microphone: the sound settings open where a server
// runs and a settings program is installed, and the pane says what is missing, in the
// interface language.
TEST_F(SettingsWindowTest, MicrophoneGrantAccessSaysWhatIsMissingAndOpensTheSoundSettings) {
    const QString noServer = "No sound server is running. Start PulseAudio or PipeWire to use a microphone.";
    const QString noSource =
        "No microphone found. Connect one, or choose it as the input device in the sound settings.";
    const QString noProgram =
        "No sound settings program is installed. Install pavucontrol to choose a microphone.";
    struct Case {
        platform::MicrophoneStatus status;
        bool pavucontrolInstalled;
        QStringList expectedKeys;
        bool opensSettings;
    } cases[] = {
        {platform::MicrophoneStatus::notDetermined, true, {noServer}, false},
        {platform::MicrophoneStatus::denied, true, {noSource}, true},
        {platform::MicrophoneStatus::denied, false, {noSource, noProgram}, false},
    };
    unsetenv("PELLUCAST_RESOURCE_DIR"); // the shipped translations
    Loc::choose("de");
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status) * 10 + int(c.pavucontrolInstalled));
        probe->microphone = c.status;
        QStringList launched;
        PermissionManager::Environment env;
        env.probe = probe;
        env.findExecutable = [&](const QString& program) {
            return c.pavucontrolInstalled && program == "pavucontrol" ? "/usr/bin/" + program : QString();
        };
        env.launch = [&](const QString& program, const QStringList&) {
            launched << program;
            return true;
        };
        PermissionManager manager(env);
        services.permissions = &manager;
        PermissionsPane pane(services);
        auto* message = find<QLabel>(&pane, "microphoneMessage");
        EXPECT_FALSE(message->isVisibleTo(&pane));
        find<QPushButton>(&pane, "microphoneButton")->click();
        EXPECT_EVENTUALLY(message->isVisibleTo(&pane), 10000);
        QStringList expected;
        for (const QString& key : c.expectedKeys) {
            expected << Loc::lookup(key);
            EXPECT_NE(Loc::lookup(key), key) << "translated";
        }
        EXPECT_EQ(message->text(), expected.join(' '));
        EXPECT_EQ(launched, c.opensSettings ? QStringList{"/usr/bin/pavucontrol"} : QStringList());

        probe->microphone = platform::MicrophoneStatus::authorized;
        manager.refresh();
        EXPECT_EVENTUALLY(!message->isVisibleTo(&pane), 10000);
    }
}

TEST_F(SettingsWindowTest, AboutPaneShowsOnlyConfiguredAddresses) {
    SettingsWindow bare(services);
    QWidget* about = bare.paneWidget(SettingsPane::about);
    EXPECT_FALSE(about->findChild<QPushButton*>("websiteButton"));
    EXPECT_FALSE(about->findChild<QPushButton*>("checkForUpdatesButton"));
    EXPECT_FALSE(about->findChild<QPushButton*>("supportButton"));

    // Without addresses: where the data lives, each folder one click away (created
    // first when Pellucast has not needed it yet).
    const QString corpusDir = QString::fromStdString(corpus->corpusDirectory().string());
    const QString modelsDir = path("data/Pellucast/models");
    const QString settingsFile = UserDefaults::standard().path();
    EXPECT_EQ(find<QLabel>(about, "corpusFolderPath")->text(), corpusDir);
    EXPECT_EQ(find<QLabel>(about, "speechModelsPath")->text(), modelsDir);
    EXPECT_EQ(find<QLabel>(about, "settingsFilePath")->text(), settingsFile);
    EXPECT_TRUE(find<QLabel>(about, "componentsLabel")->text().contains("LGPL-3.0"));
    ASSERT_FALSE(QDir(modelsDir).exists());
    for (const char* button : {"corpusFolderOpenButton", "speechModelsOpenButton", "settingsFileOpenButton"})
        find<QPushButton>(about, button)->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(corpusDir), QUrl::fromLocalFile(modelsDir),
                                   QUrl::fromLocalFile(QFileInfo(settingsFile).absolutePath())}));
    EXPECT_TRUE(QDir(modelsDir).exists());
    opened.clear();

    // The corpus folder follows the speech language.
    store->setSpeechLocaleSetting("fr-FR");
    EXPECT_EQ(find<QLabel>(about, "corpusFolderPath")->text(),
              QString::fromStdString(corpus->corpusDirectory().string()));
    EXPECT_TRUE(find<QLabel>(about, "corpusFolderPath")->text().endsWith("/fr"));

    // A folder that cannot be made says so instead of opening nothing.
    QDir(modelsDir).removeRecursively();
    std::ofstream(modelsDir.toStdString()) << "a file";
    find<QPushButton>(about, "speechModelsOpenButton")->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(find<QLabel>(about, "dataMessage")->isVisibleTo(about));

    services.build.website = QUrl("https://pellucast.example");
    services.build.supportEmail = "help@pellucast.example";
    SettingsWindow configured(services);
    about = configured.paneWidget(SettingsPane::about);
    EXPECT_FALSE(about->findChild<QWidget*>("dataCard"));
    find<QPushButton>(about, "websiteButton")->click();
    find<QPushButton>(about, "supportButton")->click();
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl("https://pellucast.example"), QUrl("mailto:help@pellucast.example")}));
    find<QPushButton>(configured.paneWidget(SettingsPane::guide), "reopenSetupGuideButton")->click();
    EXPECT_EQ(onboardingShown, 1);
}

} // namespace
} // namespace pellucast
