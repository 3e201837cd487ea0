#pragma once

// The user's ordered preferred languages, in BCP-47 form with "-" («de-CH», «zh-Hant-TW»),
// as the desktop reports them (LANGUAGE, LC_ALL, LC_MESSAGES, LANG through Qt).
// Thread contract: callable from any thread.

#include <QStringList>

#include <optional>

namespace pellucast {

QStringList preferredLanguages();

/// Replaces the desktop's list until called again with none. For tests, which cannot
/// change the process locale after Qt has read it.
void setPreferredLanguagesOverride(std::optional<QStringList> languages);

} // namespace pellucast
