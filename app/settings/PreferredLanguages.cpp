#include "settings/PreferredLanguages.h"

#include <QLocale>

#include <mutex>

namespace pellucast {

namespace {

std::mutex g_mutex;
std::optional<QStringList> g_override;

} // namespace

QStringList preferredLanguages() {
    {
        std::lock_guard lock(g_mutex);
        if (g_override)
            return *g_override;
    }
    QStringList list;
    for (QString language : QLocale::system().uiLanguages()) {
        language.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!list.contains(language))
            list << language;
    }
    return list;
}

void setPreferredLanguagesOverride(std::optional<QStringList> languages) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(languages);
}

} // namespace pellucast
