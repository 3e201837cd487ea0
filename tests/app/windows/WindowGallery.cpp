// Shows every tab of the settings window and every step of the first-run guide in
// English, Simplified Chinese and German, light and dark, writes a picture of each into
// the folder given as the first argument, and fails when a text is cut off or a window
// does not fit a 1280 × 800 screen. Runs on a real X display (Xvfb) with a window
// manager, so the pictures show what a user sees.

#include "platform/DesktopIntegration.h"
#include "platform/KeyboardSession.h"
#include "LayoutChecks.h"

#include "dictation/PermissionManager.h"
#include "dictation/VoicePackManager.h"
#include "pellucast/store/CorpusStore.h"
#include "settings/Loc.h"
#include "settings/QtMainThread.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"
#include "windows/OnboardingFlowState.h"
#include "windows/OnboardingWindow.h"
#include "windows/SettingsWindow.h"
#include "windows/UpdateChecker.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace pellucast;

namespace {

class FixedProbe final : public platform::PermissionProbe {
  public:
    std::atomic<platform::MicrophoneStatus> microphone{platform::MicrophoneStatus::authorized};
    platform::MicrophoneStatus microphoneStatus() override { return microphone; }
    platform::KeyAccess keyAccess() override { return platform::KeyAccess::noXTest; }
};

int failures = 0;

void fail(const QString& message) {
    ++failures;
    std::fprintf(stderr, "FAIL: %s\n", message.toLocal8Bit().constData());
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(30);
    }
}

void capture(QWidget* window, const QString& dir, const QString& name) {
    settle();
    const QRect frame = window->frameGeometry();
    if (frame.width() > 1280 || frame.height() > 800)
        fail(QStringLiteral("%1: the window (%2 × %3) does not fit 1280 × 800")
                 .arg(name)
                 .arg(frame.width())
                 .arg(frame.height()));
    for (const QString& problem : test::cutOffTexts(window))
        fail(name + QStringLiteral(": cut off: ") + problem);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(file))
        fail(QStringLiteral("cannot write ") + file);
    std::printf("%s\n", file.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    auto mainThread = std::make_shared<QtMainThread>();
    CorpusStore::Options options;
    options.baseDirectory =
        QDir::temp()
            .filePath(QStringLiteral("pellucast-gallery-%1").arg(QCoreApplication::applicationPid()))
            .toStdString();
    options.mainThread = mainThread;
    auto corpus = CorpusStore::create(options);
    for (int i = 0; i < 12; ++i)
        corpus->appendRawUtterance("a sample dictation", std::chrono::system_clock::now());

    SettingsStore::Environment env;
    env.defaults = &UserDefaults::standard();
    env.switchCorpusProfile = [corpus](SpeechLanguageProfile p) { corpus->switchProfile(p); };
    SettingsStore store(env);
    store.setSpeechAssetState(SpeechAssetState::ready);

    PermissionManager::Environment pmEnv;
    auto probe = std::make_shared<FixedProbe>();
    pmEnv.probe = probe;
    pmEnv.findExecutable = [](const QString&) { return QString(); };
    pmEnv.launch = [](const QString&, const QStringList&) { return false; };
    PermissionManager permissions(pmEnv);
    UpdateChecker updates(QUrl(QStringLiteral("https://pellucast.example")), QStringLiteral("0.1.0"));

    WindowServices services;
    services.settings = &store;
    services.corpus = corpus;
    services.permissions = &permissions;
    services.updates = &updates;
    services.build = BuildInfo::configured();
    services.build.website = QUrl(QStringLiteral("https://pellucast.example"));
    services.build.repository = QUrl(QStringLiteral("https://example.org/pellucast"));
    services.build.supportEmail = QStringLiteral("support@pellucast.example");
    services.openUrl = [](const QUrl&) {};
    services.copyText = [](const QString&) {};
    services.showOnboarding = [] {};

    // The Permissions tab shows how the desktop is reached: here, a sway session.
    platform::DesktopFacts sway;
    sway.sessionType = "wayland";
    sway.currentDesktop = "sway";
    sway.waylandDisplay = sway.swayIpc = true;
    sway.globals = {{"zwlr_layer_shell_v1", 4}, {"zwlr_data_control_manager_v1", 2},
                    {"zwp_virtual_keyboard_manager_v1", 1}, {"zwp_input_method_manager_v2", 1}};
    platform::setActiveIntegration(platform::decideIntegration(sway));

    SettingsWindow settings(services);
    // A build configured without any address, as `cmake --preset` gives by default.
    WindowServices bareServices = services;
    bareServices.build.website.clear();
    bareServices.build.repository.clear();
    bareServices.build.supportEmail.clear();
    bareServices.updates = nullptr; // no website, no update manifest
    SettingsWindow bareSettings(bareServices);
    // The General tab where a shortcut portal binds the keys (a cancel shortcut row),
    // where nothing may watch the keyboard, and where sway's bindings do.
    WindowServices portalServices = services;
    portalServices.recorderPlatform.keyboard =
        platform::keyboardCapabilities(platform::KeyboardBackend::globalShortcutsPortal);
    SettingsWindow portalSettings(portalServices);
    WindowServices commandServices = services;
    commandServices.recorderPlatform.keyboard = platform::keyboardCapabilities(platform::KeyboardBackend::commands);
    SettingsWindow commandSettings(commandServices);
    WindowServices swayServices = services;
    swayServices.recorderPlatform.keyboard = platform::keyboardCapabilities(platform::KeyboardBackend::swayIpc);
    SettingsWindow swaySettings(swayServices);
    // Voice packs: a model installed for de-DE with a file missing, and no speech runtime
    // on this computer, so that no download is offered for it-IT either.
    namespace fs = std::filesystem;
    const fs::path packRoot = fs::path(options.baseDirectory) / "packs";
    platform::voicepacks::InstallPaths packPaths{packRoot / "models", packRoot / "cache",
                                                 packRoot / "speech"};
    fs::create_directories(packPaths.modelRoot / "de-DE");
    fs::create_directories(packPaths.speechAssets);
    std::ofstream(packPaths.modelRoot / "de-DE" / "model.conf")
        << "pack = test\nfamily = sense_voice\nmodel = model.int8.onnx\ntokens = tokens.txt\n";
    std::ofstream(packPaths.modelRoot / "de-DE" / "tokens.txt") << "a 0\n";
    VoicePackManager packs(platform::voicepacks::VoicePackCatalogue::parse(R"json({"packs": [{"id": "test",
      "name": "SenseVoice Small", "family": "sense_voice", "locales": [{"locale": "de-DE"}, {"locale": "it-IT"}],
      "license": {"name": "CC BY 4.0", "url": "https://creativecommons.org/licenses/by/4.0/", "mustAccept": false},
      "downloads": [{"id": "m", "url": "https://127.0.0.1:9/model.tar.bz2", "size": 670000000,
                     "sha256": "c71f0ce00bec95b07744e116345e33d8cbbe08cef896382cf907bf4b51a2cd51"}],
      "files": [{"role": "model", "name": "model.int8.onnx", "download": "m"},
                {"role": "tokens", "name": "tokens.txt", "speechAsset": "t.txt", "size": 1,
                 "sha256": "c71f0ce00bec95b07744e116345e33d8cbbe08cef896382cf907bf4b51a2cd51"}]}]})json")
                               .value(),
                           packPaths);
    WindowServices packServices = services;
    packServices.voicePacks = &packs;
    SettingsWindow packSettings(packServices);
    OnboardingFlowState flow;
    // The microphone's "Grant Access" on a desktop without a sound server: the answer
    // arrives from the manager's probe thread.
    auto withoutSoundServer = [&](QWidget* window, const char* button, const QString& name) {
        probe->microphone = platform::MicrophoneStatus::notDetermined;
        permissions.refresh();
        settle();
        if (auto* b = window->findChild<QPushButton*>(QString::fromUtf8(button)))
            b->click();
        else
            fail(name + QStringLiteral(": no ") + QString::fromUtf8(button));
        auto* message = window->findChild<QLabel*>(QStringLiteral("microphoneMessage"));
        for (int i = 0; i < 100 && !(message && message->isVisible()); ++i)
            QTest::qWait(20);
        if (!message || !message->isVisible())
            fail(name + QStringLiteral(": the microphone message did not appear"));
        capture(window, out, name);
        probe->microphone = platform::MicrophoneStatus::authorized;
        permissions.refresh();
        settle();
    };
    for (const char* lang : {"en", "zh-Hans", "de"}) {
        Loc::choose(QString::fromUtf8(lang));
        for (AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
            store.setAppearanceMode(mode);
            settle();
            const QString tag =
                QString::fromUtf8(lang) + QLatin1Char('-') + QString::fromUtf8(mode.rawValue().data());
            for (SettingsPane pane : allSettingsPanes()) {
                settings.present(pane);
                (void)QTest::qWaitForWindowExposed(&settings);
                capture(&settings, out,
                        QStringLiteral("settings-%1-%2").arg(settingsPaneIdentifier(pane), tag));
            }
            // The end of the Corpus tab, where connecting an agent is offered.
            settings.present(SettingsPane::corpus);
            for (auto* area : settings.findChildren<QScrollArea*>())
                if (area->isVisible())
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            capture(&settings, out, QStringLiteral("settings-corpus-end-%1").arg(tag));
            settings.present(SettingsPane::permissions);
            withoutSoundServer(&settings, "microphoneButton",
                               QStringLiteral("settings-permissions-nosoundserver-%1").arg(tag));
            settings.hide();
            bareSettings.present(SettingsPane::about);
            (void)QTest::qWaitForWindowExposed(&bareSettings);
            capture(&bareSettings, out, QStringLiteral("settings-about-unconfigured-%1").arg(tag));
            for (QScrollArea* area : bareSettings.findChildren<QScrollArea*>())
                if (area->isVisible())
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            capture(&bareSettings, out, QStringLiteral("settings-about-unconfigured-end-%1").arg(tag));
            bareSettings.hide();

            portalSettings.present(SettingsPane::general);
            (void)QTest::qWaitForWindowExposed(&portalSettings);
            capture(&portalSettings, out, QStringLiteral("settings-general-portal-%1").arg(tag));
            const VoiceShortcut cancel{{62}, 47};
            store.setCancelShortcut(cancel);
            store.setCancelShortcutProblem(Loc::fill(
                "The desktop did not bind the cancel shortcut %@; cancel a dictation from the tray menu or choose "
                "another cancel shortcut.",
                cancel.displayName()));
            capture(&portalSettings, out, QStringLiteral("settings-general-portal-refused-%1").arg(tag));
            store.setCancelShortcutProblem({});
            capture(&portalSettings, out, QStringLiteral("settings-general-portal-cancel-%1").arg(tag));
            store.setCancelShortcut(std::nullopt);
            portalSettings.hide();
            commandSettings.present(SettingsPane::general);
            (void)QTest::qWaitForWindowExposed(&commandSettings);
            capture(&commandSettings, out, QStringLiteral("settings-general-commands-%1").arg(tag));
            commandSettings.present(SettingsPane::guide);
            capture(&commandSettings, out, QStringLiteral("settings-guide-commands-%1").arg(tag));
            commandSettings.hide();
            portalSettings.present(SettingsPane::guide);
            (void)QTest::qWaitForWindowExposed(&portalSettings);
            capture(&portalSettings, out, QStringLiteral("settings-guide-portal-%1").arg(tag));
            portalSettings.hide();
            swaySettings.present(SettingsPane::general);
            (void)QTest::qWaitForWindowExposed(&swaySettings);
            capture(&swaySettings, out, QStringLiteral("settings-general-sway-%1").arg(tag));
            swaySettings.hide();

            store.setSpeechLocaleSetting(QStringLiteral("de-DE"));
            packSettings.present(SettingsPane::general);
            (void)QTest::qWaitForWindowExposed(&packSettings);
            capture(&packSettings, out, QStringLiteral("settings-general-voicepack-unusable-%1").arg(tag));
            if (auto* picker = packSettings.findChild<QComboBox*>(QStringLiteral("speechLanguagePicker")))
                emit picker->activated(picker->findData(QStringLiteral("it-IT")));
            settle();
            QDialog* offer = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("voicePackOffer") && w->isVisible())
                    offer = static_cast<QDialog*>(w);
            if (offer) {
                capture(offer, out, QStringLiteral("voicepack-offer-noruntime-%1").arg(tag));
                offer->reject();
            } else {
                fail(QStringLiteral("no voice pack offer for it-IT"));
            }
            store.setSpeechLocaleSetting(SettingsStore::kAutoLocale);
            packSettings.hide();
            settle();

            auto* guide = new OnboardingWindow(services, flow, nullptr);
            guide->show();
            (void)QTest::qWaitForWindowExposed(guide);
            for (int step = 0; step < 3; ++step) {
                flow.setStep(step);
                flow.setSampleText({});
                capture(guide, out, QStringLiteral("onboarding-step%1-%2").arg(step).arg(tag));
            }
            flow.setStep(0);
            withoutSoundServer(guide, "microphoneGrantButton",
                               QStringLiteral("onboarding-step0-nosoundserver-%1").arg(tag));
            flow.setStep(1);
            flow.appendTestText(QStringLiteral("Hello from the test box."), SpeechLanguageProfile::en);
            capture(guide, out, QStringLiteral("onboarding-step1-text-%1").arg(tag));
            guide->close();
            settle();
            // Where the desktop's shortcut settings run `pellucast toggle`: no key is held.
            auto* toggleGuide = new OnboardingWindow(commandServices, flow, nullptr);
            toggleGuide->show();
            (void)QTest::qWaitForWindowExposed(toggleGuide);
            flow.setStep(1);
            flow.setSampleText({});
            capture(toggleGuide, out, QStringLiteral("onboarding-step1-commands-%1").arg(tag));
            toggleGuide->close();
            settle();
        }
    }
    return failures == 0 ? 0 : 1;
}
