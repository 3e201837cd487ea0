#pragma once

// Every user preference of the application and the bits of interface state that
// several windows share. Persisted properties are read once when the store is created
// and written under their "pl." key on every assignment, also when the value did not
// change; each assignment emits the property's change signal, and the shortcut and
// the speech locale emit their notifications (`shortcutChanged`,
// `speechLocaleChanged`) again even for the same value.
//
// Thread contract: the main thread only (views, menus, the hotkey monitor's callback).
// Failures: a stored value of the wrong type or an unknown enumeration string reads as
// the default; a failed write is silent here (see `defaults().lastError()`).

#include "pellucast/prompt/OptimizationPrompt.h"
#include "pellucast/rules/SpeechLanguageProfile.h"
#include "settings/AppAppearanceMode.h"
#include "settings/ModelIdleRelease.h"
#include "settings/SpeechAssetState.h"
#include "settings/SpeechLocaleOption.h"
#include "settings/VoiceShortcut.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellucast {

class UserDefaults;

class SettingsStore : public QObject {
    Q_OBJECT

  public:
    static inline const QString kShortcutKey = QStringLiteral("pl.voiceShortcut");
    static inline const QString kLegacyTriggerKey = QStringLiteral("pl.triggerKey");
    static inline const QString kAppearanceKey = QStringLiteral("pl.appearance");
    static inline const QString kDoubleTapKey = QStringLiteral("pl.enableDoubleTapHandsFree");
    static inline const QString kLocaleKey = QStringLiteral("pl.locale");
    static inline const QString kOnboardingKey = QStringLiteral("pl.hasCompletedOnboarding");
    static inline const QString kSpeechCleaningKey = QStringLiteral("pl.enableSpeechCleaning");
    static inline const QString kOptimizationWindowKey = QStringLiteral("pl.optimizationWindow");
    static inline const QString kAutoPasteKey = QStringLiteral("pl.autoPaste");
    static inline const QString kSpaceBetweenDictationsKey = QStringLiteral("pl.spaceBetweenDictations");
    static inline const QString kShowOverlayKey = QStringLiteral("pl.showOverlayHUD");
    static inline const QString kStartAtLoginKey = QStringLiteral("pl.startAtLogin");
    static inline const QString kModelIdleReleaseKey = QStringLiteral("pl.modelIdleRelease");
    static inline const QString kAutoLocale = QStringLiteral("auto");
    static inline const QString kCancelShortcutKey = QStringLiteral("pl.cancelShortcut");
    static inline const QString kUseEvdevKeyboardKey = QStringLiteral("pl.useEvdevKeyboard");
    static inline const QString kRemoteDesktopTokenKey = QStringLiteral("pl.remoteDesktopRestoreToken");

    /// What the store is built on; `shared()` uses the user's settings file, the
    /// desktop's languages and the shared corpus store.
    struct Environment {
        UserDefaults* defaults = nullptr; ///< required, outlives the store
        std::function<QStringList()> preferredLanguages;
        /// Switches the corpus store to a profile; may be empty (nothing to switch).
        std::function<void(SpeechLanguageProfile)> switchCorpusProfile;
        /// Adds or removes the login autostart entry; false with a message on failure.
        /// May be empty (nothing to apply).
        std::function<bool(bool enabled, QString* error)> applyStartAtLogin;
    };

    /// Reads every persisted preference (writing nothing, notifying nothing).
    explicit SettingsStore(Environment environment, QObject* parent = nullptr);

    /// Reads every persisted preference again (after the file was changed by another
    /// program) and emits the change signal of each property whose value differs; a new
    /// speech locale setting also switches the corpus profile. Writes nothing.
    void reload();

    /// The single store of the application, created on first use.
    static SettingsStore& shared();

    UserDefaults& defaults() const { return *m_env.defaults; }

    VoiceShortcut shortcut() const { return m_shortcut; }
    void setShortcut(const VoiceShortcut& shortcut);
    bool isRecordingShortcut() const { return m_isRecordingShortcut; }
    void setIsRecordingShortcut(bool value);
    bool pendingCustomShortcutFocus() const { return m_pendingCustomShortcutFocus; }
    void setPendingCustomShortcutFocus(bool value);
    AppAppearanceMode appearanceMode() const { return m_appearanceMode; }
    void setAppearanceMode(AppAppearanceMode mode);
    bool enableDoubleTapHandsFree() const { return m_enableDoubleTapHandsFree; }
    void setEnableDoubleTapHandsFree(bool value);
    /// "auto" or the identifier of a speech locale.
    QString speechLocaleSetting() const { return m_speechLocaleSetting; }
    void setSpeechLocaleSetting(const QString& setting);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    SpeechAssetState speechAssetState() const { return m_speechAssetState; }
    void setSpeechAssetState(SpeechAssetState state);
    bool enableSpeechCleaning() const { return m_enableSpeechCleaning; }
    void setEnableSpeechCleaning(bool value);
    OptimizationWindow optimizationWindow() const { return m_optimizationWindow; }
    void setOptimizationWindow(OptimizationWindow window);
    bool autoPaste() const { return m_autoPaste; }
    void setAutoPaste(bool value);
    /// A space before a dictation that continues the one just inserted in the same window.
    bool spaceBetweenDictations() const { return m_spaceBetweenDictations; }
    void setSpaceBetweenDictations(bool value);
    bool showOverlayHUD() const { return m_showOverlayHUD; }
    void setShowOverlayHUD(bool value);
    /// Why the voice shortcut does not work right now, in English as the keyboard said
    /// it (shown through `Loc::reverse`); empty while it works. Not persisted.
    QString voiceShortcutProblem() const { return m_voiceShortcutProblem; }
    void setVoiceShortcutProblem(const QString& text);
    /// How long the speech model stays loaded without a dictation.
    ModelIdleRelease modelIdleRelease() const { return m_modelIdleRelease; }
    void setModelIdleRelease(ModelIdleRelease value);
    /// "Start at login": the setting and the desktop's autostart entry. The entry is
    /// written first; when that fails the setting keeps its value, nothing is emitted,
    /// and the result is false with the reason in `error`.
    bool startAtLogin() const { return m_startAtLogin; }
    bool setStartAtLogin(bool value, QString* error = nullptr);

    /// Where a desktop binds shortcuts for good (a GlobalShortcuts portal), Escape cannot
    /// be taken only while dictating: this shortcut cancels there instead. None by
    /// default, so no key is taken from other programs unasked.
    std::optional<VoiceShortcut> cancelShortcut() const { return m_cancelShortcut; }
    void setCancelShortcut(const std::optional<VoiceShortcut>& shortcut);
    /// Why the desktop did not bind the cancel shortcut, in English as the keyboard said
    /// it (shown through `Loc::reverse`); empty while it works. Not persisted.
    QString cancelShortcutProblem() const { return m_cancelShortcutProblem; }
    void setCancelShortcutProblem(const QString& text);
    /// Read the keyboards directly (/dev/input, the `input` group): off unless the user
    /// opts in, because it sees every key typed in the session.
    bool useEvdevKeyboard() const { return m_useEvdevKeyboard; }
    void setUseEvdevKeyboard(bool value);
    /// The RemoteDesktop portal's restore token: a credential that lets the next session
    /// start without asking the user again. Kept in the settings file (owner-only) and
    /// never shown or logged; empty when there is none.
    QString remoteDesktopRestoreToken() const { return m_remoteDesktopRestoreToken; }
    void setRemoteDesktopRestoreToken(const QString& token);

    /// The speech locale in use: the explicit setting when it parses, else the first
    /// preferred language that parses, else en-US.
    SpeechLocaleOption localeOption() const;
    /// What "auto" resolves to right now (the "Follow System (%@)" entry).
    SpeechLocaleOption systemLocaleOption() const;
    static SpeechLocaleOption systemLocaleOption(const QStringList& preferredLanguages);
    /// With the setting "auto": re-resolves, switches the corpus profile and emits
    /// `speechLocaleChanged`. Otherwise nothing. Nothing is written.
    void refreshAutoLocaleIfNeeded();

  signals:
    /// "PellucastShortcutChanged": after every assignment of the shortcut.
    void shortcutChanged(const pellucast::VoiceShortcut& shortcut);
    /// "PellucastSpeechLocaleChanged": after every assignment of the speech locale
    /// setting (once the corpus profile was switched), and when an "auto" refresh acts.
    void speechLocaleChanged(pellucast::SpeechLocaleOption option);

    void isRecordingShortcutChanged(bool value);
    void pendingCustomShortcutFocusChanged(bool value);
    void appearanceModeChanged(pellucast::AppAppearanceMode mode);
    void enableDoubleTapHandsFreeChanged(bool value);
    void speechLocaleSettingChanged(const QString& setting);
    void hasCompletedOnboardingChanged(bool value);
    void speechAssetStateChanged(pellucast::SpeechAssetState state);
    void enableSpeechCleaningChanged(bool value);
    void optimizationWindowChanged(pellucast::OptimizationWindow window);
    void autoPasteChanged(bool value);
    void spaceBetweenDictationsChanged(bool value);
    void showOverlayHUDChanged(bool value);
    void startAtLoginChanged(bool value);
    void modelIdleReleaseChanged(pellucast::ModelIdleRelease value);
    void voiceShortcutProblemChanged(const QString& text);
    void cancelShortcutChanged(const std::optional<pellucast::VoiceShortcut>& shortcut);
    void cancelShortcutProblemChanged(const QString& text);
    void useEvdevKeyboardChanged(bool value);

  private:
    void load();
    void switchToLocale(SpeechLocaleOption option);
    QStringList preferredLanguages() const;

    Environment m_env;
    VoiceShortcut m_shortcut = VoiceShortcut::defaultShortcut();
    bool m_isRecordingShortcut = false;
    bool m_pendingCustomShortcutFocus = false;
    AppAppearanceMode m_appearanceMode = AppAppearanceMode::system;
    bool m_enableDoubleTapHandsFree = true;
    QString m_speechLocaleSetting = kAutoLocale;
    bool m_hasCompletedOnboarding = false;
    SpeechAssetState m_speechAssetState = SpeechAssetState::checking;
    bool m_enableSpeechCleaning = true;
    OptimizationWindow m_optimizationWindow = OptimizationWindow::sinceLastOptimize;
    bool m_autoPaste = true;
    bool m_spaceBetweenDictations = true;
    bool m_showOverlayHUD = true;
    bool m_startAtLogin = false;
    ModelIdleRelease m_modelIdleRelease = ModelIdleRelease::after15Minutes;
    QString m_voiceShortcutProblem;
    std::optional<VoiceShortcut> m_cancelShortcut;
    QString m_cancelShortcutProblem;
    bool m_useEvdevKeyboard = false;
    QString m_remoteDesktopRestoreToken;
};

} // namespace pellucast

Q_DECLARE_METATYPE(pellucast::VoiceShortcut)
Q_DECLARE_METATYPE(pellucast::SpeechLocaleOption)
Q_DECLARE_METATYPE(pellucast::AppAppearanceMode)
Q_DECLARE_METATYPE(pellucast::SpeechAssetState)
Q_DECLARE_METATYPE(pellucast::OptimizationWindow)
Q_DECLARE_METATYPE(pellucast::ModelIdleRelease)
