#include "desktop/RecentDictations.h"

#include <QList>

#include <algorithm>

namespace pellucast {

void RecentDictations::add(const QString& text) {
    if (text.trimmed().isEmpty())
        return;
    std::erase(m_texts, text);
    m_texts.push_front(text);
    if (m_texts.size() > capacity)
        m_texts.pop_back();
}

std::optional<QString> RecentDictations::newest() const {
    if (m_texts.empty())
        return std::nullopt;
    return m_texts.front();
}

QString RecentDictations::preview(const QString& text) {
    const QString line = text.simplified();
    const QList<uint> characters = line.toUcs4();
    if (characters.size() <= previewLength)
        return line;
    const QList<uint> kept = characters.first(previewLength - 1);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).trimmed() +
           QStringLiteral("…");
}

} // namespace pellucast
