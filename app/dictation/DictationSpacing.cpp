#include "dictation/DictationSpacing.h"

#include <QChar>
#include <QList>

namespace pellucast {

namespace {

bool unspacedScript(char32_t c) {
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return true;
    default:
        // Full-width marks and punctuation of those scripts are Common; their block
        // (CJK Symbols and Punctuation, Halfwidth and Fullwidth Forms) says enough.
        return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
    }
}

bool opensQuote(char32_t c) {
    switch (c) {
    case U'"':
    case U'\'':
    case U'\u201C': // “
    case U'\u2018': // ‘
    case U'\u201E': // „
    case U'\u201A': // ‚
    case U'\u00AB': // «
    case U'\u2039': // ‹
        return true;
    default:
        return false;
    }
}

} // namespace

bool DictationSpacing::needsSpace(const QString& previous, const QString& next, bool spacedLanguage) {
    if (!spacedLanguage || previous.isEmpty() || next.isEmpty())
        return false;
    const QList<uint> before = previous.right(2).toUcs4(), after = next.left(2).toUcs4();
    if (before.isEmpty() || after.isEmpty())
        return false;
    const char32_t last = before.back(), first = after.front();
    if (QChar::isSpace(last) || unspacedScript(last) || unspacedScript(first))
        return false;
    return QChar::isLetterOrNumber(first) || opensQuote(first);
}

QString DictationSpacing::textToInsert(const QString& next, Window window, Clock::time_point now,
                                       bool spacedLanguage) const {
    if (!m_last || m_last->window != window || now < m_last->at || now - m_last->at >= continuation)
        return next;
    return needsSpace(m_last->text, next, spacedLanguage) ? QStringLiteral(" ") + next : next;
}

void DictationSpacing::inserted(const QString& text, Window window, Clock::time_point now) {
    m_last = Last{text, window, now};
}

} // namespace pellucast
