#include "settings/ActiveProfile.h"

#include "settings/PreferredLanguages.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

namespace pellucast {

SpeechLocaleOption resolveSpeechLocale(const QString& setting, const QStringList& preferredLanguages) {
    if (setting != SettingsStore::kAutoLocale)
        if (auto option = SpeechLocaleOption::parse(setting.toStdString()))
            return *option;
    for (const QString& language : preferredLanguages)
        if (auto option = SpeechLocaleOption::parse(language.toStdString()))
            return *option;
    return SpeechLocaleOption::enUS;
}

SpeechLanguageProfile resolveActiveProfile(const UserDefaults& settings,
                                           const QStringList& preferredLanguages) {
    const QString setting = settings.string(SettingsStore::kLocaleKey).value_or(SettingsStore::kAutoLocale);
    return resolveSpeechLocale(setting, preferredLanguages).profile();
}

SpeechLanguageProfile resolveActiveProfile() {
    return resolveActiveProfile(UserDefaults::standard(), preferredLanguages());
}

} // namespace pellucast
