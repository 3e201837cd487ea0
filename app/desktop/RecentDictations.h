#pragma once

// The texts of this run's last dictations, newest first, for the tray menu and
// `pellucast last`. Kept in memory only: nothing is written, and quitting forgets them.
//
// Threads: one thread (the main thread in the application).

#include <QString>

#include <cstddef>
#include <deque>
#include <optional>

namespace pellucast {

class RecentDictations {
  public:
    static constexpr std::size_t capacity = 10;
    /// Characters of a preview before it is cut short.
    static constexpr qsizetype previewLength = 60;

    /// Puts `text` first; a text already in the list moves there. Blank texts are not kept.
    void add(const QString& text);
    void clear() { m_texts.clear(); }

    /// Newest first.
    const std::deque<QString>& texts() const { return m_texts; }
    std::optional<QString> newest() const;

    /// `text` on one line: every run of white space (line breaks too) as one space, cut
    /// short with "…" after `previewLength` characters, never inside a character.
    static QString preview(const QString& text);

  private:
    std::deque<QString> m_texts;
};

} // namespace pellucast
