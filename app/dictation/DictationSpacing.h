#pragma once

// Consecutive dictations into one window read as one text: the second one gets a space
// before it when the first ended in a word or a mark and the second starts with a
// letter, a digit or an opening quote ("young man." + "He was" → "young man. He was"),
// but only while it plainly continues the first — the same window still has the focus,
// nothing was typed there since, and less than a minute has passed. Chinese and Japanese
// are written without spaces, as between the segments of one dictation.
//
// Threads: one thread (the main thread in the application). Time is passed in.

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pellucast {

class DictationSpacing {
  public:
    /// The window that has the focus, as the display tells windows apart; nullopt where it
    /// does not say (two unknown windows count as the same one).
    using Window = std::optional<std::uint64_t>;
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds continuation{60};

    /// Whether `next` needs a space to follow `previous` directly. `spacedLanguage`:
    /// false for a language written without spaces (the speech locale's segment joiner).
    static bool needsSpace(const QString& previous, const QString& next, bool spacedLanguage);

    /// What to insert for `next` now: `next`, or a space and `next`.
    QString textToInsert(const QString& next, Window window, Clock::time_point now,
                         bool spacedLanguage) const;

    /// `text` (as inserted, with its space) has just landed in `window`.
    void inserted(const QString& text, Window window, Clock::time_point now);
    /// A key was typed, the focus is unknown, or the text did not land: the next
    /// dictation starts afresh.
    void forget() { m_last.reset(); }

  private:
    struct Last {
        QString text;
        Window window;
        Clock::time_point at;
    };
    std::optional<Last> m_last;
};

} // namespace pellucast
