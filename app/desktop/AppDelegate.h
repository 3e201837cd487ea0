#pragma once

// The application controller: owns the speech engine, the recording indicator and the
// tray icon with its menu, runs the dictation session against them, and follows the
// settings and the interface language. `applicationDidFinishLaunching` is the launch
// sequence, `applicationWillTerminate` the orderly end (hotkeys stopped, pending hit
// metrics written).
//
// Threads: the main thread only. The engine's and the stores' answers arrive there.

#include "dictation/DictationSession.h"
#include "dictation/DictationSpacing.h"
#include "desktop/InstanceChannel.h"
#include "desktop/RecentDictations.h"
#include "platform/KeyboardHook.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace pellucast {

class CorpusStore;
class HotkeyMonitor;
class OverlayHUDController;
class PermissionManager;
class SettingsFileWatcher;
class SettingsStore;
class SpeechEngine;
class VoiceMeterModel;

/// The settings window and the first-run guide, as the controller reaches them. They
/// live in a library built on this one, so the program that links both fills these in;
/// an empty hook does nothing.
struct AppWindows {
    enum class SettingsTab { current, general, permissions };
    /// Shows the settings window on a tab (`current`: the one it chooses itself).
    std::function<void(SettingsTab)> openSettings;
    /// Shows the first-run guide at its first step.
    std::function<void()> openGuide;
    /// True when the guide is waiting for a test dictation and took the text.
    std::function<bool(const QString&)> deliverToGuide;
    /// Relabels the open windows for a new interface language.
    std::function<void()> relabel;
};

class AppDelegate : public QObject, private DictationSession::Host {
    Q_OBJECT

  public:
    /// `engine` may be null: dictation then says that no recogniser is installed.
    AppDelegate(std::shared_ptr<CorpusStore> corpus, std::unique_ptr<SpeechEngine> engine,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    /// Set before `applicationDidFinishLaunching`.
    void setWindows(AppWindows windows) { m_windows = std::move(windows); }

    void applicationDidFinishLaunching();
    /// Idempotent; also run by the destructor.
    void applicationWillTerminate();
    /// Ends the application's event loop whatever windows are open ("Quit", SIGTERM).
    static void endEventLoop();

    // The dictation operations of the hotkey monitor.
    void beginVoiceCapture() { m_session.begin(); }
    void finishVoiceCapture() { m_session.finish(); }
    void cancelVoiceCapture() { m_session.cancel(); }

    /// Key access may just have been granted: start the voice shortcut now rather than at
    /// the next retry.
    void retryHotkeysNow() { hotkeyRetryStep(); }

    /// A command of the remote control: what it did, or why it did nothing.
    InstanceChannel::Answer handleRemoteCommand(const QString& command);

    const DictationSession& session() const { return m_session; }
    /// This run's last dictations, newest first.
    const RecentDictations& recentDictations() const { return m_recent; }
    OverlayHUDController& hud();
    QMenu& statusMenu() { return m_statusMenu; }
    QSystemTrayIcon* statusItem() const { return m_statusItem; }

    void populateMenu();

  private:
    // DictationSession::Host
    bool microphoneGranted() override;
    void requestMicrophoneAccess() override;
    void resetHotkeys() override;
    void setDictationListening(bool listening) override;
    bool hasSpeechEngine() override;
    std::string currentLocaleId() override;
    std::vector<std::string> contextualTerms() override;
    DictationSession::CleaningRules cleaningRules() override;
    void startEngine(DictationSession::DictationId id, const std::string& localeId,
                     std::vector<std::string> terms) override;
    void stopEngine(DictationSession::DictationId id) override;
    void cancelEngine() override;
    void setStatusIconActive(bool active) override;
    void showListening() override;
    void showProcessing() override;
    void updateLivePreview(const std::string& text) override;
    void showWarning(const std::string& message, double autoHideSeconds) override;
    void hideIndicator() override;
    std::optional<std::string> appendRawUtterance(const std::string& raw) override;
    void recordPositiveHits(const std::vector<std::string>& targets) override;
    bool deliverToSetupGuide(const std::string& text) override;
    void insertText(DictationSession::DictationId id, const std::string& text) override;

    /// Inserts `text` into the window in front as a dictation's text is inserted (with the
    /// space that joins it to the one before, where it continues it).
    void pasteText(const QString& text, std::function<void(PasteOutcome)> done);
    /// The menu's choice of a recent dictation.
    void pasteRecent(const QString& text);
    void addRecentDictationsMenu(QMenu& menu);

    void setupStatusItem();
    void setupSpeechEngine();
    void setupHotkeys();
    void hotkeyRetryStep();
    /// Publishes why the voice shortcut does not work (empty: it works) to the menu and
    /// the settings window.
    void setHotkeyProblem(const QString& text);
    void setupObservers();
    void prepareCurrentSpeechAsset();
    void voicePacksChanged();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Menu actions.
    /// The keys the voice shortcut's keyboard backend can deliver.
    platform::KeyboardCapabilities keyboardCapabilities() const;
    void updatePermissionItems();
    void openMicSettings();
    void openAXSettings();
    void showSettingsMessage(const QString& message);
    void openPermissionsSettingsWindow();
    void toggleSpeechCleaning();
    void selectShortcutPreset(const QString& rawValue);
    void openCustomShortcutSettings();
    void openSettingsWindow();
    void openOnboardingWindow();
    void openSettingsTab(AppWindows::SettingsTab tab);
    void quitApp();

    SettingsStore& m_settings;
    VoiceMeterModel& m_voiceMeter;
    PermissionManager& m_permissions;
    std::shared_ptr<CorpusStore> m_corpus;
    DictationSession m_session;
    RecentDictations m_recent;
    DictationSpacing m_spacing;
    QMenu m_statusMenu;
    QPointer<QMenu> m_permissionsMenu;
    QPointer<QAction> m_microphoneItem;
    QPointer<QAction> m_accessibilityItem;
    QPointer<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<OverlayHUDController> m_hud;
    std::unique_ptr<HotkeyMonitor> m_hotkeyMonitor;
    std::unique_ptr<SettingsFileWatcher> m_settingsFileWatcher;
    AppWindows m_windows;
    QTimer m_hotkeyRetryTimer;
    std::vector<QMetaObject::Connection> m_observers;
    std::uint64_t m_assetPreparation = 0; ///< bumped to drop the reports of a cancelled one
    bool m_launched = false;
    bool m_terminated = false;
    // Last, so that it goes first: its pending answers die with it.
    std::unique_ptr<SpeechEngine> m_speechEngine;
};

} // namespace pellucast
