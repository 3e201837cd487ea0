#include "settings/SettingsStore.h"

#include "pellucast/store/CorpusStore.h"
#include "settings/ActiveProfile.h"
#include "settings/Autostart.h"
#include "settings/PreferredLanguages.h"
#include "settings/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pellucast {

namespace {

std::optional<SpeechLocaleOption> parseOption(const QString& s) {
    return SpeechLocaleOption::parse(s.toStdString());
}

// The running program, as the login session should start it again.
QString executablePath() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString idOf(SpeechLocaleOption o) {
    return QString::fromUtf8(o.id().data(), static_cast<qsizetype>(o.id().size()));
}

} // namespace

SettingsStore::SettingsStore(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    Q_ASSERT(m_env.defaults);
    load();
}

SettingsStore& SettingsStore::shared() {
    static SettingsStore* store = [] {
        Environment env;
        env.defaults = &UserDefaults::standard();
        env.preferredLanguages = [] { return pellucast::preferredLanguages(); };
        env.switchCorpusProfile = [](SpeechLanguageProfile profile) {
            // The shared corpus store exists once the application (or the command line)
            // has given it its main thread; before that there is nothing to switch.
            if (auto corpus = CorpusStore::shared())
                corpus->switchProfile(profile);
        };
        env.applyStartAtLogin = [](bool enabled, QString* error) {
            return Autostart::apply(enabled, executablePath(), error);
        };
        return new SettingsStore(std::move(env)); // lives for the whole process
    }();
    return *store;
}

void SettingsStore::load() {
    const UserDefaults& d = *m_env.defaults;

    m_shortcut = VoiceShortcut::defaultShortcut();
    std::optional<VoiceShortcut> stored;
    if (auto data = d.data(kShortcutKey))
        stored = VoiceShortcut::fromJson(data->toStdString());
    if (stored && (!stored->modifierKeyCodes.empty() || stored->keyCode)) {
        m_shortcut = *stored;
    } else if (auto legacy = d.string(kLegacyTriggerKey)) {
        if (*legacy == QStringLiteral("rightOption"))
            m_shortcut = {{61}, std::nullopt};
        else if (*legacy == QStringLiteral("rightCommand"))
            m_shortcut = {{54}, std::nullopt};
        else if (*legacy == QStringLiteral("fnKey"))
            m_shortcut = {{63}, std::nullopt};
    }

    if (auto raw = d.string(kAppearanceKey))
        m_appearanceMode =
            AppAppearanceMode::fromRawValue(raw->toStdString()).value_or(AppAppearanceMode::system);

    m_enableDoubleTapHandsFree = d.boolValue(kDoubleTapKey).value_or(true);
    m_hasCompletedOnboarding = d.boolValue(kOnboardingKey).value_or(false);
    m_enableSpeechCleaning = d.boolValue(kSpeechCleaningKey).value_or(true);
    m_autoPaste = d.boolValue(kAutoPasteKey).value_or(true);
    m_spaceBetweenDictations = d.boolValue(kSpaceBetweenDictationsKey).value_or(true);
    m_showOverlayHUD = d.boolValue(kShowOverlayKey).value_or(true);
    m_startAtLogin = d.boolValue(kStartAtLoginKey).value_or(false);

    m_speechLocaleSetting = kAutoLocale;
    if (auto s = d.string(kLocaleKey); s && *s != kAutoLocale) {
        if (auto option = parseOption(*s))
            m_speechLocaleSetting = idOf(*option); // canonical form, not written back
    }

    if (auto raw = d.string(kOptimizationWindowKey))
        m_optimizationWindow = OptimizationWindow::fromRawValue(raw->toStdString())
                                   .value_or(OptimizationWindow::sinceLastOptimize);

    m_cancelShortcut.reset();
    if (auto data = d.data(kCancelShortcutKey)) {
        auto stored = VoiceShortcut::fromJson(data->toStdString());
        if (stored && (!stored->modifierKeyCodes.empty() || stored->keyCode))
            m_cancelShortcut = *stored;
    }
    m_useEvdevKeyboard = d.boolValue(kUseEvdevKeyboardKey).value_or(false);
    m_remoteDesktopRestoreToken = d.string(kRemoteDesktopTokenKey).value_or(QString());

    m_modelIdleRelease = ModelIdleRelease::after15Minutes;
    if (auto raw = d.string(kModelIdleReleaseKey))
        m_modelIdleRelease =
            ModelIdleRelease::fromRawValue(raw->toStdString()).value_or(ModelIdleRelease::after15Minutes);
}

void SettingsStore::reload() {
    const VoiceShortcut shortcut = m_shortcut;
    const AppAppearanceMode appearance = m_appearanceMode;
    const bool doubleTap = m_enableDoubleTapHandsFree, onboarding = m_hasCompletedOnboarding,
               cleaning = m_enableSpeechCleaning, autoPaste = m_autoPaste, overlay = m_showOverlayHUD,
               startAtLogin = m_startAtLogin, spaceBetween = m_spaceBetweenDictations;
    const QString locale = m_speechLocaleSetting;
    const OptimizationWindow window = m_optimizationWindow;
    const ModelIdleRelease idleRelease = m_modelIdleRelease;
    const std::optional<VoiceShortcut> cancelShortcut = m_cancelShortcut;
    const bool useEvdev = m_useEvdevKeyboard;
    load();
    if (m_cancelShortcut != cancelShortcut)
        emit cancelShortcutChanged(m_cancelShortcut);
    if (m_useEvdevKeyboard != useEvdev)
        emit useEvdevKeyboardChanged(m_useEvdevKeyboard);
    if (m_shortcut != shortcut)
        emit shortcutChanged(m_shortcut);
    if (m_appearanceMode != appearance) {
        emit appearanceModeChanged(m_appearanceMode);
        m_appearanceMode.apply();
    }
    if (m_enableDoubleTapHandsFree != doubleTap)
        emit enableDoubleTapHandsFreeChanged(m_enableDoubleTapHandsFree);
    if (m_hasCompletedOnboarding != onboarding)
        emit hasCompletedOnboardingChanged(m_hasCompletedOnboarding);
    if (m_enableSpeechCleaning != cleaning)
        emit enableSpeechCleaningChanged(m_enableSpeechCleaning);
    if (m_autoPaste != autoPaste)
        emit autoPasteChanged(m_autoPaste);
    if (m_spaceBetweenDictations != spaceBetween)
        emit spaceBetweenDictationsChanged(m_spaceBetweenDictations);
    if (m_showOverlayHUD != overlay)
        emit showOverlayHUDChanged(m_showOverlayHUD);
    if (m_optimizationWindow != window)
        emit optimizationWindowChanged(m_optimizationWindow);
    if (m_modelIdleRelease != idleRelease)
        emit modelIdleReleaseChanged(m_modelIdleRelease);
    if (m_startAtLogin != startAtLogin)
        emit startAtLoginChanged(m_startAtLogin);
    if (m_speechLocaleSetting != locale) {
        emit speechLocaleSettingChanged(m_speechLocaleSetting);
        switchToLocale(localeOption());
    }
}

QStringList SettingsStore::preferredLanguages() const {
    return m_env.preferredLanguages ? m_env.preferredLanguages() : QStringList();
}

void SettingsStore::setShortcut(const VoiceShortcut& shortcut) {
    m_shortcut = shortcut;
    m_env.defaults->setData(kShortcutKey, QByteArray::fromStdString(shortcut.toJson()));
    emit shortcutChanged(m_shortcut);
}

void SettingsStore::setIsRecordingShortcut(bool value) {
    m_isRecordingShortcut = value;
    emit isRecordingShortcutChanged(value);
}

void SettingsStore::setPendingCustomShortcutFocus(bool value) {
    m_pendingCustomShortcutFocus = value;
    emit pendingCustomShortcutFocusChanged(value);
}

void SettingsStore::setAppearanceMode(AppAppearanceMode mode) {
    m_appearanceMode = mode;
    m_env.defaults->setString(kAppearanceKey, QString::fromUtf8(mode.rawValue().data()));
    emit appearanceModeChanged(mode);
    mode.apply();
}

void SettingsStore::setEnableDoubleTapHandsFree(bool value) {
    m_enableDoubleTapHandsFree = value;
    m_env.defaults->setBool(kDoubleTapKey, value);
    emit enableDoubleTapHandsFreeChanged(value);
}

void SettingsStore::setSpeechLocaleSetting(const QString& setting) {
    m_speechLocaleSetting = setting;
    m_env.defaults->setString(kLocaleKey, setting);
    emit speechLocaleSettingChanged(setting);
    switchToLocale(localeOption());
}

void SettingsStore::setHasCompletedOnboarding(bool value) {
    m_hasCompletedOnboarding = value;
    m_env.defaults->setBool(kOnboardingKey, value);
    emit hasCompletedOnboardingChanged(value);
}

void SettingsStore::setSpeechAssetState(SpeechAssetState state) {
    m_speechAssetState = state;
    emit speechAssetStateChanged(state);
}

void SettingsStore::setEnableSpeechCleaning(bool value) {
    m_enableSpeechCleaning = value;
    m_env.defaults->setBool(kSpeechCleaningKey, value);
    emit enableSpeechCleaningChanged(value);
}

void SettingsStore::setOptimizationWindow(OptimizationWindow window) {
    m_optimizationWindow = window;
    m_env.defaults->setString(kOptimizationWindowKey, QString::fromUtf8(window.rawValue().data()));
    emit optimizationWindowChanged(window);
}

void SettingsStore::setAutoPaste(bool value) {
    m_autoPaste = value;
    m_env.defaults->setBool(kAutoPasteKey, value);
    emit autoPasteChanged(value);
}

void SettingsStore::setSpaceBetweenDictations(bool value) {
    m_spaceBetweenDictations = value;
    m_env.defaults->setBool(kSpaceBetweenDictationsKey, value);
    emit spaceBetweenDictationsChanged(value);
}

void SettingsStore::setShowOverlayHUD(bool value) {
    m_showOverlayHUD = value;
    m_env.defaults->setBool(kShowOverlayKey, value);
    emit showOverlayHUDChanged(value);
}

void SettingsStore::setVoiceShortcutProblem(const QString& text) {
    m_voiceShortcutProblem = text;
    emit voiceShortcutProblemChanged(text);
}

void SettingsStore::setModelIdleRelease(ModelIdleRelease value) {
    m_modelIdleRelease = value;
    m_env.defaults->setString(kModelIdleReleaseKey, QString::fromUtf8(value.rawValue().data()));
    emit modelIdleReleaseChanged(value);
}

void SettingsStore::setCancelShortcut(const std::optional<VoiceShortcut>& shortcut) {
    m_cancelShortcut = shortcut;
    if (shortcut)
        m_env.defaults->setData(kCancelShortcutKey, QByteArray::fromStdString(shortcut->toJson()));
    else
        m_env.defaults->remove(kCancelShortcutKey);
    emit cancelShortcutChanged(m_cancelShortcut);
}

void SettingsStore::setCancelShortcutProblem(const QString& text) {
    if (m_cancelShortcutProblem == text)
        return;
    m_cancelShortcutProblem = text;
    emit cancelShortcutProblemChanged(text);
}

void SettingsStore::setUseEvdevKeyboard(bool value) {
    m_useEvdevKeyboard = value;
    m_env.defaults->setBool(kUseEvdevKeyboardKey, value);
    emit useEvdevKeyboardChanged(value);
}

void SettingsStore::setRemoteDesktopRestoreToken(const QString& token) {
    m_remoteDesktopRestoreToken = token;
    if (token.isEmpty())
        m_env.defaults->remove(kRemoteDesktopTokenKey);
    else
        m_env.defaults->setString(kRemoteDesktopTokenKey, token);
}

bool SettingsStore::setStartAtLogin(bool value, QString* error) {
    if (m_env.applyStartAtLogin && !m_env.applyStartAtLogin(value, error))
        return false;
    m_startAtLogin = value;
    m_env.defaults->setBool(kStartAtLoginKey, value);
    emit startAtLoginChanged(value);
    return true;
}

SpeechLocaleOption SettingsStore::systemLocaleOption(const QStringList& preferred) {
    return resolveSpeechLocale(kAutoLocale, preferred);
}

SpeechLocaleOption SettingsStore::systemLocaleOption() const {
    return systemLocaleOption(preferredLanguages());
}

SpeechLocaleOption SettingsStore::localeOption() const {
    return resolveSpeechLocale(m_speechLocaleSetting, preferredLanguages());
}

void SettingsStore::refreshAutoLocaleIfNeeded() {
    if (m_speechLocaleSetting != kAutoLocale)
        return;
    switchToLocale(localeOption());
}

void SettingsStore::switchToLocale(SpeechLocaleOption option) {
    if (m_env.switchCorpusProfile)
        m_env.switchCorpusProfile(SpeechLanguageProfile::from(option.id()));
    emit speechLocaleChanged(option);
}

} // namespace pellucast
