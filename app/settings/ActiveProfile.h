#pragma once

// Which speech locale, and so which corpus profile, is in force. One rule for the
// application and every `pellucast` command, so that they always work on the same
// corpus folder: an explicit "pl.locale" that names a speech locale, else the first of
// the desktop's preferred languages that does, else en-US.
//
// Thread contract: callable from any thread (reads the settings file's values and the
// desktop's languages).

#include "pellucast/rules/SpeechLanguageProfile.h"
#include "settings/SpeechLocaleOption.h"

#include <QString>
#include <QStringList>

namespace pellucast {

class UserDefaults;

/// The speech locale for a "pl.locale" value ("auto" or anything that does not parse
/// follows `preferredLanguages`).
SpeechLocaleOption resolveSpeechLocale(const QString& setting, const QStringList& preferredLanguages);

/// The corpus profile in force for the stored settings and the given languages.
SpeechLanguageProfile resolveActiveProfile(const UserDefaults& settings,
                                           const QStringList& preferredLanguages);

/// The corpus profile in force for the user's settings file and the desktop's languages.
SpeechLanguageProfile resolveActiveProfile();

} // namespace pellucast
