#pragma once

// The decisions of a paste, free of I/O: what to save, when to give the user's clipboard
// back, and what to do when dictations follow each other closely. It talks to the
// clipboard, the key injector and a timer only through Actions.
//
// A pasted text stays on the clipboard until the target has fetched it (or the fetch
// timeout passes): restoring earlier would hand the target the old clipboard. The outcome
// is known only then: a keystroke is no proof of a paste (a desktop, a page without a text
// field or a program that ignores Ctrl+V takes it and reads nothing), so a text nobody
// fetched is left plainly on the clipboard, where the user can paste it. Only the
// target's own fetch counts: clipboard managers read every new content at once, usually
// before the target reacts to the keystroke. Where the display names the asker and the
// focused program, the two must match; where either is unknown, a fetch that reached us
// before the keystroke was sent is not the target's. Inserts that arrive meanwhile wait
// their turn, learn their outcome when it comes, and keep the clipboard saved before the
// first one, so the user's own clipboard is what comes back at the end. Whenever
// somebody else changed the clipboard during a paste, their content wins: it is not
// overwritten by a restore, and it is what a following paste saves and restores.
//
// Targets whose paste keystroke reads the primary selection (xterm, urxvt) get the text
// there as well; the primary selection is saved and given back by the same rules, and
// only its fetch counts for them.
//
// Threads: one thread (the main thread in the application).

#include "platform/DisplayClient.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pellucast {

/// One clipboard item as it was before the paste.
struct SavedPasteboardItem {
    std::vector<std::pair<QString, QByteArray>> entries;
    bool operator==(const SavedPasteboardItem&) const = default;
};

enum class PasteOutcome {
    pasted,     ///< the target fetched the text; the old clipboard comes back
    copiedOnly, ///< written plainly and left on the clipboard
    /// Nothing fetched the text and somebody else's newer content took the clipboard:
    /// the text is neither in the target nor on the clipboard.
    lost,
    /// The desktop refused the clipboard (a remote-desktop session refused, closed or
    /// not yet approved): nothing was pasted nor copied, the clipboard is as it was.
    notCopied,
};

/// The clipboard, and the primary selection (the text last selected, which some
/// terminals paste).
enum class Selection { clipboard, primary };

class PasteSequencer {
  public:
    /// The window the paste goes to.
    struct Target {
        /// Its paste keystroke reads the primary selection.
        bool pastesPrimary = false;
        /// The program it belongs to, where the display says.
        std::optional<platform::DisplayClient> client;
    };

    class Actions {
      public:
        virtual ~Actions() = default;
        /// Looks at the window that has the focus; the next postCommandV() sends the
        /// keystroke chosen for it.
        virtual Target pasteTarget() = 0;
        virtual std::vector<SavedPasteboardItem> capturePasteboard(Selection selection) = 0;
        /// Writes the text (with the transient markers when asked); gives the change count
        /// right after writing, none when the desktop refused the write. A fetch of a
        /// marked text is reported as textFetched(selection, count, fetch).
        virtual std::optional<std::uint64_t> writeTransientString(Selection selection, const QString& text,
                                                                  bool markTransient) = 0;
        virtual bool postCommandV() = 0;
        virtual void restorePasteboard(Selection selection,
                                       const std::vector<SavedPasteboardItem>& items) = 0;
        virtual std::uint64_t changeCount(Selection selection) = 0;
        /// Arms the single fetch timer (replacing an armed one); it calls fetchTimedOut().
        virtual void startFetchTimer(std::chrono::milliseconds timeout) = 0;
        virtual void stopFetchTimer() = 0;
        virtual std::chrono::steady_clock::time_point now() = 0;
    };

    /// Receives the outcome of one insert once it is known: at once when it is only
    /// copied or its keystroke fails, else when its target fetches it or the fetch timeout
    /// passes (for an insert that waits behind another paste, after that one's).
    using OutcomeHandler = std::function<void(PasteOutcome)>;

    explicit PasteSequencer(Actions& actions,
                            std::chrono::milliseconds fetchTimeout = std::chrono::seconds(1));

    /// `canPaste`: the display accepts synthetic keys. A paste whose keystroke cannot be
    /// sent, or whose target does not fetch it in time, leaves the text plainly on the
    /// clipboard and reports copiedOnly; where the clipboard refuses the text, no key is
    /// sent and it reports notCopied. `done` may run before insert() returns.
    void insert(const QString& text, bool autoPaste, bool canPaste, OutcomeHandler done);

    /// The text written to `selection` with change count `writeCount` was fetched.
    void textFetched(Selection selection, std::uint64_t writeCount, const platform::ClipboardFetch& fetch);
    /// The target of the paste in flight did not fetch it in time.
    void fetchTimedOut();

    /// No paste is waiting for its fetch or its restore.
    bool idle() const { return !m_active; }

  private:
    // The user's content of a selection, held back while our text is on it.
    struct Held {
        std::optional<std::vector<SavedPasteboardItem>> saved;
        std::uint64_t writeCount = 0; // of our text
    };
    struct Waiting {
        QString text;
        OutcomeHandler done;
    };
    struct Active {
        Selection fetchedFrom;
        std::uint64_t writeCount = 0;
        std::optional<platform::DisplayClient> target;
        std::chrono::steady_clock::time_point keystrokeAt;
        Waiting insert;
    };
    /// Sends the paste of `next`; reports copiedOnly at once when its keystroke fails.
    void start(Waiting next);
    void finish(bool fetched);
    /// After a timeout: the text of the paste becomes the user's clipboard content.
    PasteOutcome leaveOnClipboard(const QString& text);
    /// Restores what is held for `selection` unless somebody changed it meanwhile.
    void giveBack(Selection selection);
    Held& held(Selection selection) { return m_held[static_cast<std::size_t>(selection)]; }

    Actions& m_actions;
    std::chrono::milliseconds m_fetchTimeout;
    std::array<Held, 2> m_held;
    std::optional<Active> m_active;
    std::deque<Waiting> m_waiting;
};

} // namespace pellucast
