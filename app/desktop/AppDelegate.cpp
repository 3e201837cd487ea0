#include "desktop/AppDelegate.h"

#include "desktop/AppIcon.h"
#include "dictation/DesktopReport.h"
#include "dictation/HotkeyMonitor.h"
#include "dictation/OverlayHUDController.h"
#include "dictation/PasteInjector.h"
#include "dictation/PermissionManager.h"
#include "dictation/SpeechEngine.h"
#include "dictation/VoiceMeterModel.h"
#include "dictation/VoicePackManager.h"
#include "desktop/WaylandBackends.h"
#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/store/CorpusStore.h"
#include "platform/DesktopIntegration.h"
#include "platform/KeyboardSession.h"
#include "settings/ActiveProfile.h"
#include "settings/Loc.h"
#include "settings/SettingsFileWatcher.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <iostream>

namespace pellucast {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Time now() {
    return std::chrono::system_clock::now();
}

// Scripts read these: plain English, like the rest of the command line.
QString remoteAnswerText(DictationSession::Outcome outcome) {
    using Outcome = DictationSession::Outcome;
    switch (outcome) {
    case Outcome::started:
        return QStringLiteral("dictation started");
    case Outcome::finished:
        return QStringLiteral("dictation finished");
    case Outcome::cancelled:
        return QStringLiteral("dictation cancelled");
    case Outcome::alreadyListening:
        return QStringLiteral("a dictation is already running");
    case Outcome::stillTranscribing:
        return QStringLiteral("the previous dictation is still being transcribed");
    case Outcome::notListening:
        return QStringLiteral("no dictation is running");
    case Outcome::microphoneMissing:
        return QStringLiteral("no microphone is available");
    case Outcome::noRecognizer:
        return QStringLiteral("no on-device speech recognizer is installed");
    }
    return {};
}

} // namespace

AppDelegate::AppDelegate(std::shared_ptr<CorpusStore> corpus, std::unique_ptr<SpeechEngine> engine,
                         QObject* parent)
    : QObject(parent), m_settings(SettingsStore::shared()), m_voiceMeter(VoiceMeterModel::shared()),
      m_permissions(PermissionManager::shared()), m_corpus(std::move(corpus)), m_session(*this),
      m_speechEngine(std::move(engine)) {}

AppDelegate::~AppDelegate() {
    applicationWillTerminate();
    delete m_statusItem.data();
}

OverlayHUDController& AppDelegate::hud() {
    if (!m_hud)
        m_hud = std::make_unique<OverlayHUDController>(m_voiceMeter,
                                                       [this] { return m_settings.showOverlayHUD(); });
    return *m_hud;
}

// --- Launch and termination -----------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    m_launched = true;
    // From the first moment on: `pellucast settings` and hand edits take effect while
    // the application runs, whether or not a window was ever opened.
    m_settingsFileWatcher = std::make_unique<SettingsFileWatcher>(m_settings);
    Loc::load();
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pellucastIcon());
    m_settings.appearanceMode().apply();
    m_corpus->switchProfile(resolveActiveProfile());
    installWaylandBackends(platform::activeIntegration(), hud());
    setupStatusItem();
    setupSpeechEngine();
    setupHotkeys();
    setupObservers();
    m_permissions.startPolling(2.0);
    if (!m_settings.hasCompletedOnboarding())
        QTimer::singleShot(200, this, [this] {
            if (!m_terminated && !m_settings.hasCompletedOnboarding())
                openOnboardingWindow();
        });
}

void AppDelegate::applicationWillTerminate() {
    if (!m_launched || m_terminated)
        return;
    m_terminated = true;
    m_settingsFileWatcher.reset();
    m_hotkeyRetryTimer.stop();
    if (m_hotkeyMonitor)
        m_hotkeyMonitor->stop();
    m_permissions.stopPolling();
    m_recent.clear();
    m_voiceMeter.stop();
    m_voiceMeter.onBarsUpdated = nullptr;
    ++m_assetPreparation;
    for (const auto& c : m_observers)
        disconnect(c);
    m_observers.clear();
    qApp->removeEventFilter(this);
    // A dictation still running is dropped, never half inserted.
    if (m_session.isListening())
        m_session.cancel();
    m_corpus->flushPendingMetrics();
    // Tearing down can still wait for a model that is being loaded; the user should not
    // see an icon or indicator of a program that has already quit meanwhile.
    if (m_hud)
        m_hud->hideImmediately();
    if (m_statusItem)
        m_statusItem->hide();
}

void AppDelegate::setupStatusItem() {
    m_statusItem = new QSystemTrayIcon(pellucastIcon());
    m_statusItem->setToolTip(Loc::lookup("Pellucast"));
    m_statusItem->setContextMenu(&m_statusMenu);
    connect(&m_statusMenu, &QMenu::aboutToShow, this, [this] {
        m_permissions.refresh();
        populateMenu();
    });
    // The refresh asked for above answers after the menu is on screen: its items are
    // relabelled in place, so an open menu never shows the state from before it opened.
    connect(&m_permissions, &PermissionManager::refreshed, this, &AppDelegate::updatePermissionItems);
    // A plain click opens the menu too, as a menu-bar item would.
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && !m_statusMenu.isVisible())
                    m_statusMenu.popup(QCursor::pos());
            });
    m_voiceMeter.onBarsUpdated = [self = QPointer<AppDelegate>(this)](const QList<double>& bars) {
        if (self && self->m_session.isListening() && self->m_statusItem)
            self->m_statusItem->setIcon(VoiceMeterModel::renderStatusBarIcon(bars));
    };
    setStatusIconActive(false);
    populateMenu();
    m_statusItem->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::cerr << "pellucast: no system tray is available; Pellucast keeps running without its menu "
                     "(dictate with the voice shortcut or `pellucast toggle`)\n";
}

void AppDelegate::setupSpeechEngine() {
    if (!m_speechEngine)
        return;
    VoiceMeterModel* meter = &m_voiceMeter; // shared, lives for the whole process
    m_speechEngine->onAudioBuffer = [meter](const platform::AudioBuffer& buffer, double sampleRate) {
        meter->ingest(buffer, sampleRate);
    };
    auto applyIdleRelease = [this](ModelIdleRelease release) {
        const auto delay = release.delay();
        m_speechEngine->setModelIdleRelease(delay ? std::optional<std::chrono::milliseconds>(*delay)
                                                  : std::nullopt);
    };
    applyIdleRelease(m_settings.modelIdleRelease());
    connect(&m_settings, &SettingsStore::modelIdleReleaseChanged, this, applyIdleRelease);
    prepareCurrentSpeechAsset();
}

void AppDelegate::setupHotkeys() {
    m_hotkeyMonitor = HotkeyMonitor::createForDesktop(m_settings);
    QPointer<AppDelegate> self(this);
    m_hotkeyMonitor->onStartRecording = [self] {
        if (self)
            self->beginVoiceCapture();
    };
    m_hotkeyMonitor->onStopRecording = [self] {
        if (self)
            self->finishVoiceCapture();
    };
    m_hotkeyMonitor->onCancelRecording = [self] {
        if (self)
            self->cancelVoiceCapture();
    };
    // Retried every 1.5 s while the keyboard cannot be watched (no key access yet, the
    // shortcut's key taken by another program); a running monitor needs no timer.
    m_hotkeyRetryTimer.setInterval(1500);
    connect(&m_hotkeyRetryTimer, &QTimer::timeout, this, &AppDelegate::hotkeyRetryStep);
    // Typing in the window ends the text a dictation could continue.
    connect(m_hotkeyMonitor.get(), &HotkeyMonitor::keyTyped, this, [this] { m_spacing.forget(); });
    connect(m_hotkeyMonitor.get(), &HotkeyMonitor::stopped, this, [this](const QString& message) {
        std::cerr << "pellucast: the voice shortcut stopped working: "
                  << m_hotkeyMonitor->lastErrorText().toStdString() << "\n";
        if (m_terminated)
            return;
        setHotkeyProblem(m_hotkeyMonitor->lastErrorText());
        // It stopped under the user's hands (a new shortcut another program holds): say so
        // where they look, not only in the menu.
        hud().showWarning(message, DictationSession::warningSeconds);
        m_hotkeyRetryTimer.start();
    });
    if (!m_hotkeyMonitor->start()) {
        setHotkeyProblem(m_hotkeyMonitor->lastErrorText());
        std::cerr << "pellucast: the voice shortcut is not available yet: "
                  << m_hotkeyMonitor->lastErrorText().toStdString()
                  << " (retrying; `pellucast toggle` works meanwhile)\n";
        m_hotkeyRetryTimer.start();
    }
}

void AppDelegate::setHotkeyProblem(const QString& text) {
    // The retry runs every 1.5 s: only a new reason is news.
    if (m_settings.voiceShortcutProblem() == text)
        return;
    m_settings.setVoiceShortcutProblem(text);
    populateMenu();
}

void AppDelegate::hotkeyRetryStep() {
    if (!m_hotkeyMonitor || m_hotkeyMonitor->isRunning()) {
        m_hotkeyRetryTimer.stop();
        return;
    }
    // X11 key access can come later (a display that gains XInput2); a Wayland backend
    // has nothing to wait for but itself.
    if (platform::activeIntegration().session != platform::SessionKind::wayland &&
        !m_permissions.accessibilityGranted())
        return;
    if (m_hotkeyMonitor->start()) {
        m_hotkeyRetryTimer.stop();
        setHotkeyProblem({});
        populateMenu();
    } else {
        setHotkeyProblem(m_hotkeyMonitor->lastErrorText());
    }
}

void AppDelegate::setupObservers() {
    m_observers.push_back(connect(&LocState::shared(), &LocState::languageChanged, this, [this] {
        hud().state().bumpLocRevision();
        if (m_statusItem)
            m_statusItem->setToolTip(Loc::lookup("Pellucast"));
        populateMenu();
        if (m_windows.relabel)
            m_windows.relabel();
    }));
    m_observers.push_back(connect(&m_settings, &SettingsStore::speechLocaleChanged, this, [this] {
        prepareCurrentSpeechAsset();
        populateMenu();
    }));
    m_observers.push_back(
        connect(&m_settings, &SettingsStore::shortcutChanged, this, [this] { populateMenu(); }));
    // The menu's hint and check mark, also when another program changed them.
    m_observers.push_back(connect(&m_settings, &SettingsStore::enableDoubleTapHandsFreeChanged, this,
                                  [this] { populateMenu(); }));
    m_observers.push_back(
        connect(&m_settings, &SettingsStore::enableSpeechCleaningChanged, this, [this] { populateMenu(); }));
    m_observers.push_back(connect(&VoicePackManager::shared(), &VoicePackManager::changed, this,
                                  [this] { voicePacksChanged(); }));
    // The desktop's locale: Qt reports a change as a LocaleChange event to the application.
    qApp->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::LocaleChange) {
        Loc::refreshIfAuto();
        m_settings.refreshAutoLocaleIfNeeded();
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::prepareCurrentSpeechAsset() {
    if (!m_speechEngine)
        return;
    const std::uint64_t preparation = ++m_assetPreparation;
    const std::string locale(m_settings.localeOption().id());
    m_settings.setSpeechAssetState(SpeechAssetState::checking);
    m_speechEngine->prepareAsset(
        locale, [self = QPointer<AppDelegate>(this), preparation, locale](SpeechAssetState state) {
            // Reports for a locale the user has already left are dropped.
            if (!self || preparation != self->m_assetPreparation ||
                std::string(self->m_settings.localeOption().id()) != locale)
                return;
            // A locale that a pack would serve is a download pending, not unsupported.
            if (state == SpeechAssetState::unsupported && VoicePackManager::shared().packFor(locale))
                state = SpeechAssetState::failed;
            if (VoicePackManager::shared().status(locale).state == VoicePackManager::State::downloading)
                state = SpeechAssetState::downloading;
            self->m_settings.setSpeechAssetState(state);
        });
}

void AppDelegate::voicePacksChanged() {
    // A pack installed or removed (here or by `pellucast models`) takes effect at once.
    const std::string locale(m_settings.localeOption().id());
    const VoicePackManager& packs = VoicePackManager::shared();
    const SpeechAssetState shown = m_settings.speechAssetState();
    if (packs.status(locale).state == VoicePackManager::State::downloading) {
        if (shown != SpeechAssetState::downloading)
            m_settings.setSpeechAssetState(SpeechAssetState::downloading);
        return;
    }
    const bool installed = packs.isInstalled(locale);
    const bool stale =
        shown == SpeechAssetState::downloading ||
        (installed && shown != SpeechAssetState::ready && shown != SpeechAssetState::checking) ||
        (!installed && shown == SpeechAssetState::ready);
    if (stale)
        prepareCurrentSpeechAsset();
}

// --- Remote control -------------------------------------------------------------------

InstanceChannel::Answer AppDelegate::handleRemoteCommand(const QString& command) {
    using Origin = DictationSession::Origin;
    DictationSession::Outcome outcome;
    if (command == QStringLiteral("toggle"))
        outcome = m_session.toggle();
    else if (command == QStringLiteral("begin"))
        outcome = m_session.begin(Origin::remoteControl);
    else if (command == QStringLiteral("end"))
        outcome = m_session.finish(Origin::remoteControl);
    else if (command == QStringLiteral("cancel"))
        outcome = m_session.cancel(Origin::remoteControl);
    else if (command == QStringLiteral("last") || command == QStringLiteral("last-copy")) {
        const std::optional<QString> newest = m_recent.newest();
        if (!newest)
            return {false, QStringLiteral("no dictation since Pellucast started")};
        if (command == QStringLiteral("last"))
            return {true, QString::fromLatin1(newest->toUtf8().toBase64())}; // one line, any text
        PasteInjector::insert(*newest, false, {});
        return {true, QStringLiteral("the newest dictation is on the clipboard")};
    } else if (command == QStringLiteral("activate")) {
        openSettingsWindow(); // a second launch
        return {};
    } else if (command == QStringLiteral("state"))
        return {true, m_session.isListening() ? QStringLiteral("listening")
                      : m_session.isBusy()    ? QStringLiteral("busy")
                                              : QStringLiteral("idle")};
    else if (command.startsWith(QStringLiteral("clean "))) {
        // The rules this process holds, not the files: shows whether an edit made
        // elsewhere has reached the running application.
        const DictationSession::CleaningRules rules = cleaningRules();
        return {true, qs(TextPostProcessor::process(command.mid(6).toStdString(), rules.enabled, rules.negative,
                                                    rules.positive, m_corpus->activeProfile()))};
    } else
        return {false, QStringLiteral("unknown command '%1'").arg(command.left(64))};

    return {DictationSession::acted(outcome), remoteAnswerText(outcome)};
}

// --- Menu -----------------------------------------------------------------------------

void AppDelegate::populateMenu() {
    QMenu& menu = m_statusMenu;
    menu.clear();

    const QString product = Loc::lookup("Pellucast");
    const QString hint = m_settings.enableDoubleTapHandsFree() ? Loc::lookup("Hold or double-tap %@ to speak")
                                                               : Loc::lookup("Hold %@ to speak");
    menu.addAction(product + QStringLiteral(" · ") + Loc::fill(hint, m_settings.shortcut().shortLabel()))
        ->setEnabled(false);
    const platform::DesktopIntegration& desktop = platform::activeIntegration();
    const platform::KeyboardCapabilities keyboard = keyboardCapabilities();
    const VoiceShortcut current = m_settings.shortcut();
    QString problem = Loc::reverse(m_settings.voiceShortcutProblem());
    // A shortcut the keyboard backend never delivers (an Fn shortcut stored on another
    // machine) is kept, but the user must see that it does nothing here.
    if (const char* missing = keyboard.whyUndeliverable(current.modifierKeyCodes, current.keyCode);
        problem.isEmpty() && missing)
        problem = Loc::lookup(missing);
    if (!problem.isEmpty())
        menu.addAction(QStringLiteral("⚠ ") + problem)->setEnabled(false);
    else if (desktop.session == platform::SessionKind::wayland)
        menu.addAction(trayIntegrationSummary(desktop))->setEnabled(false);
    if (desktop.session == platform::SessionKind::wayland &&
        desktop.paste.backend == platform::PasteBackend::copyOnly)
        menu.addAction(QStringLiteral("⚠ ") + Loc::lookup("Text insertion") + QStringLiteral(": ") +
                       localized(desktop.paste.summary))
            ->setEnabled(false);
    if (const QString pasteProblem = pasteProblemLine(platform::pasteProblem()); !pasteProblem.isEmpty())
        menu.addAction(QStringLiteral("⚠ ") + pasteProblem)->setEnabled(false);
    menu.addAction(Loc::fill(Loc::lookup("Speech Language: %@"), qs(m_settings.localeOption().displayName())))
        ->setEnabled(false);
    menu.addSeparator();
    addRecentDictationsMenu(menu);

    QMenu* permissions = menu.addMenu(QString());
    m_permissionsMenu = permissions;
    m_microphoneItem = permissions->addAction(QString());
    m_microphoneItem->setCheckable(true);
    connect(m_microphoneItem, &QAction::triggered, this, [this] { openMicSettings(); });
    m_accessibilityItem = permissions->addAction(QString());
    m_accessibilityItem->setCheckable(true);
    connect(m_accessibilityItem, &QAction::triggered, this, [this] { openAXSettings(); });
    updatePermissionItems();
    permissions->addSeparator();
    connect(permissions->addAction(Loc::lookup("Manage in Settings…")), &QAction::triggered, this,
            [this] { openPermissionsSettingsWindow(); });

    QAction* cleaning = menu.addAction(Loc::lookup("Speech Cleaning"));
    cleaning->setCheckable(true);
    cleaning->setChecked(m_settings.enableSpeechCleaning());
    connect(cleaning, &QAction::triggered, this, [this] { toggleSpeechCleaning(); });

    QMenu* shortcuts = menu.addMenu(Loc::lookup("Voice Shortcut"));
    auto offered = [&keyboard](VoiceShortcutPreset preset) {
        const VoiceShortcut s = preset.shortcut();
        return keyboard.canDeliver(s.modifierKeyCodes, s.keyCode);
    };
    auto matching = VoiceShortcutPreset::matching(current);
    if (matching && !offered(*matching))
        matching.reset(); // shown as the custom shortcut it now is
    for (const VoiceShortcutPreset& preset : VoiceShortcutPreset::allCases()) {
        if (!offered(preset))
            continue;
        QAction* item = shortcuts->addAction(preset.displayName());
        item->setCheckable(true);
        item->setChecked(matching && *matching == preset);
        item->setData(qs(preset.rawValue()));
        connect(item, &QAction::triggered, this,
                [this, raw = qs(preset.rawValue())] { selectShortcutPreset(raw); });
    }
    shortcuts->addSeparator();
    QAction* custom = shortcuts->addAction(
        matching ? Loc::lookup("Custom…") : Loc::fill(Loc::lookup("Custom (%@)…"), current.displayName()));
    custom->setCheckable(true);
    custom->setChecked(!matching);
    connect(custom, &QAction::triggered, this, [this] { openCustomShortcutSettings(); });

    QAction* settings = menu.addAction(Loc::lookup("Settings…"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings, &QAction::triggered, this, [this] { openSettingsWindow(); });
    connect(menu.addAction(Loc::lookup("Quick Setup Guide…")), &QAction::triggered, this,
            [this] { openOnboardingWindow(); });

    menu.addSeparator();
    QAction* quit = menu.addAction(Loc::fill(Loc::lookup("Quit %@"), product));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, [this] { quitApp(); });
}

void AppDelegate::addRecentDictationsMenu(QMenu& menu) {
    QMenu* recent = menu.addMenu(Loc::lookup("Recent Dictations"));
    recent->setObjectName(QStringLiteral("recentDictationsMenu"));
    if (m_recent.texts().empty())
        recent->addAction(Loc::lookup("No Dictations Yet"))->setEnabled(false);
    for (const QString& text : m_recent.texts()) {
        // "&" marks a mnemonic in a menu label; a dictated one is shown as it is.
        QString label = RecentDictations::preview(text);
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        connect(recent->addAction(label), &QAction::triggered, this, [this, text] { pasteRecent(text); });
    }
    recent->addSeparator();
    QAction* clear = recent->addAction(Loc::lookup("Clear"));
    clear->setEnabled(!m_recent.texts().empty());
    connect(clear, &QAction::triggered, this, [this] { m_recent.clear(); });
}

void AppDelegate::pasteRecent(const QString& text) {
    // The paste keystroke must reach the window in front, not the menu closing over it.
    QTimer::singleShot(200, this, [this, text] {
        pasteText(text, [self = QPointer<AppDelegate>(this)](PasteOutcome outcome) {
            if (!self || outcome == PasteOutcome::pasted)
                return;
            self->hud().showWarning(
                outcome == PasteOutcome::copiedOnly ? Loc::lookup("Copied (Press Ctrl+V to paste)")
                : outcome == PasteOutcome::notCopied
                    ? Loc::lookup("Not copied: the desktop refused the clipboard. The text is under Recent "
                                  "Dictations in the menu")
                    : Loc::lookup("Not pasted: the text is under Recent Dictations in the menu"),
                DictationSession::copiedNoticeSeconds);
        });
    });
}

platform::KeyboardCapabilities AppDelegate::keyboardCapabilities() const {
    return m_hotkeyMonitor ? m_hotkeyMonitor->keyboardCapabilities()
                           : platform::sessionKeyboardCapabilities();
}

void AppDelegate::updatePermissionItems() {
    if (!m_permissionsMenu || !m_microphoneItem || !m_accessibilityItem)
        return;
    const bool micGranted = m_permissions.microphoneGranted();
    const bool axGranted = m_permissions.accessibilityGranted();
    m_permissionsMenu->setTitle(micGranted && axGranted ? Loc::lookup("Permissions")
                                                        : Loc::lookup("Permissions (Action Needed)"));
    auto grantedText = [](bool granted) { return Loc::lookup(granted ? "Granted" : "Not Granted"); };
    m_microphoneItem->setText(Loc::fill(Loc::lookup("Microphone · %@"), grantedText(micGranted)));
    m_microphoneItem->setChecked(micGranted);
    m_accessibilityItem->setText(Loc::fill(Loc::lookup("Accessibility · %@"), grantedText(axGranted)));
    m_accessibilityItem->setChecked(axGranted);
}

void AppDelegate::openMicSettings() {
    if (m_permissions.microphoneGranted()) {
        showSettingsMessage(m_permissions.openMicrophoneSettings().message);
        return;
    }
    m_permissions.grantMicrophoneAccess([self = QPointer<AppDelegate>(this)](bool, const QString& advice) {
        if (self)
            self->showSettingsMessage(advice);
    });
}

void AppDelegate::openAXSettings() {
    // X11 has no trust to grant: the manager explains what the display lacks.
    m_permissions.refresh();
    showSettingsMessage(m_permissions.openAccessibilitySettings().message);
}

void AppDelegate::showSettingsMessage(const QString& message) {
    if (!message.isEmpty())
        hud().showWarning(message, DictationSession::warningSeconds);
}

void AppDelegate::openPermissionsSettingsWindow() {
    m_permissions.refresh();
    openSettingsTab(AppWindows::SettingsTab::permissions);
}

void AppDelegate::openCustomShortcutSettings() {
    // The settings window shows the corpus too: it should see edits made on disk.
    m_corpus->reloadFromDisk(true, true);
    m_settings.setPendingCustomShortcutFocus(true);
    openSettingsTab(AppWindows::SettingsTab::general);
}

void AppDelegate::openSettingsWindow() {
    m_corpus->reloadFromDisk(true, true);
    openSettingsTab(AppWindows::SettingsTab::current);
}

void AppDelegate::openSettingsTab(AppWindows::SettingsTab tab) {
    if (m_windows.openSettings)
        m_windows.openSettings(tab);
}

void AppDelegate::openOnboardingWindow() {
    if (m_windows.openGuide)
        m_windows.openGuide();
}

void AppDelegate::toggleSpeechCleaning() {
    m_settings.setEnableSpeechCleaning(!m_settings.enableSpeechCleaning());
    populateMenu();
}

void AppDelegate::selectShortcutPreset(const QString& rawValue) {
    const auto preset = VoiceShortcutPreset::fromRawValue(rawValue.toStdString());
    if (!preset)
        return;
    m_settings.setShortcut(preset->shortcut());
    populateMenu();
}

void AppDelegate::quitApp() {
    endEventLoop();
}

void AppDelegate::endEventLoop() {
    // Not quit(): Qt first asks every window to close and gives up when one refuses,
    // and the settings window refuses (closing it only hides it).
    QCoreApplication::exit(0);
}

// --- The session's effects ------------------------------------------------------------

bool AppDelegate::microphoneGranted() {
    return m_permissions.microphoneGranted();
}

void AppDelegate::requestMicrophoneAccess() {
    // With a server but no source the manager opens the sound settings itself.
    m_permissions.requestMicrophone();
}

void AppDelegate::resetHotkeys() {
    if (m_hotkeyMonitor)
        m_hotkeyMonitor->resetState(true);
}

void AppDelegate::setDictationListening(bool listening) {
    if (m_hotkeyMonitor)
        m_hotkeyMonitor->setDictationRunning(listening);
}

bool AppDelegate::hasSpeechEngine() {
    return m_speechEngine != nullptr;
}

std::string AppDelegate::currentLocaleId() {
    return std::string(m_settings.localeOption().id());
}

std::vector<std::string> AppDelegate::contextualTerms() {
    return m_corpus->positiveCorpus().topContextualTerms(DictationSession::contextualTermLimit, now());
}

DictationSession::CleaningRules AppDelegate::cleaningRules() {
    return {m_settings.enableSpeechCleaning(), m_corpus->negativeCorpus(), m_corpus->positiveCorpus()};
}

void AppDelegate::startEngine(DictationSession::DictationId id, const std::string& localeId,
                              std::vector<std::string> terms) {
    QPointer<AppDelegate> self(this);
    m_speechEngine->onPartialText = [self, id](const std::string& text) {
        if (self)
            self->m_session.handleLivePreview(id, text);
    };
    m_speechEngine->onCaptureLost = [self, id](const std::string& message) {
        std::cerr << "pellucast: the microphone went away during a dictation: " << message << "\n";
        if (self)
            self->m_session.microphoneLost(id);
    };
    m_speechEngine->start(localeId, std::move(terms), [self, id, localeId](std::optional<SpeechError> error) {
        if (!self || !error)
            return;
        if (error->domain == SpeechEngine::errorDomain && error->code == SpeechEngine::localeNotSupported)
            if (const QString warning = VoicePackManager::shared().missingPackWarning(localeId);
                !warning.isEmpty())
                return self->m_session.recognizerMissing(id, warning.toStdString());
        self->m_session.startFailed(id, error->localizedDescription);
    });
}

void AppDelegate::stopEngine(DictationSession::DictationId id) {
    QPointer<AppDelegate> self(this);
    m_speechEngine->stopAndFinalize([self, id](platform::Result<SpeechSessionResult> result) {
        if (!self)
            return;
        if (result)
            self->m_session.finalized(id, result.value());
        else
            self->m_session.finalizeFailed(id, result.error().localizedDescription);
    });
}

void AppDelegate::cancelEngine() {
    m_speechEngine->cancel();
}

void AppDelegate::setStatusIconActive(bool active) {
    if (active) {
        m_voiceMeter.start();
        if (m_statusItem)
            m_statusItem->setIcon(VoiceMeterModel::renderStatusBarIcon(m_voiceMeter.bars()));
    } else {
        m_voiceMeter.stop();
        if (m_statusItem)
            m_statusItem->setIcon(pellucastIcon());
    }
}

void AppDelegate::showListening() {
    hud().showListening();
}

void AppDelegate::showProcessing() {
    hud().showProcessing();
}

void AppDelegate::updateLivePreview(const std::string& text) {
    hud().updateLivePreview(qs(text));
}

void AppDelegate::showWarning(const std::string& message, double autoHideSeconds) {
    hud().showWarning(qs(message), autoHideSeconds);
}

void AppDelegate::hideIndicator() {
    if (m_hud)
        m_hud->hideImmediately();
}

std::optional<std::string> AppDelegate::appendRawUtterance(const std::string& raw) {
    const AppendOutcome outcome = m_corpus->appendRawUtterance(raw, now());
    if (outcome.status != AppendOutcome::Status::failed)
        return std::nullopt;
    std::cerr << "pellucast: the dictation was not saved to the speech log: " << outcome.error << "\n";
    return outcome.error;
}

void AppDelegate::recordPositiveHits(const std::vector<std::string>& targets) {
    m_corpus->recordPositiveHits(targets, now());
}

bool AppDelegate::deliverToSetupGuide(const std::string& text) {
    return m_windows.deliverToGuide && m_windows.deliverToGuide(qs(text));
}

void AppDelegate::insertText(DictationSession::DictationId id, const std::string& text) {
    m_recent.add(qs(text));
    pasteText(qs(text), [self = QPointer<AppDelegate>(this), id](PasteOutcome outcome) {
        if (self)
            self->m_session.inserted(id, outcome);
    });
}

void AppDelegate::pasteText(const QString& text, std::function<void(PasteOutcome)> done) {
    const bool autoPaste = m_settings.autoPaste();
    const DictationSpacing::Window window = PasteInjector::focusedWindow();
    const bool spacedLanguage = !SpeechEngine::joinerFor(currentLocaleId()).empty();
    const QString inserted =
        autoPaste && m_settings.spaceBetweenDictations()
            ? m_spacing.textToInsert(text, window, std::chrono::steady_clock::now(), spacedLanguage)
            : text;
    PasteInjector::insert(
        inserted, autoPaste,
        [self = QPointer<AppDelegate>(this), inserted, window, autoPaste,
         done = std::move(done)](PasteOutcome outcome) {
            if (self) {
                if (outcome == PasteOutcome::pasted)
                    self->m_spacing.inserted(inserted, window, std::chrono::steady_clock::now());
                else
                    self->m_spacing.forget();
            }
            if (autoPaste && outcome == PasteOutcome::copiedOnly)
                std::cerr << "pellucast: nothing took the dictated text; it stays on the "
                             "clipboard (paste it with Ctrl+V)\n";
            else if (outcome == PasteOutcome::lost)
                std::cerr << "pellucast: nothing took the dictated text and another program "
                             "changed the clipboard meanwhile; `pellucast last` prints it\n";
            else if (outcome == PasteOutcome::notCopied)
                std::cerr << "pellucast: the desktop refused the clipboard, so the dictated text was "
                             "neither pasted nor copied; `pellucast last` prints it\n";
            if (done)
                done(outcome);
        });
}

} // namespace pellucast
