#include "dictation/PasteSequencer.h"

namespace pellucast {

PasteSequencer::PasteSequencer(Actions& actions, std::chrono::milliseconds fetchTimeout)
    : m_actions(actions), m_fetchTimeout(fetchTimeout) {}

PasteOutcome PasteSequencer::insert(const QString& text, bool autoPaste, bool canPaste) {
    if (!autoPaste || !canPaste) {
        // A paste still in flight sees the change and leaves this text in place.
        m_actions.writeTransientString(text, false);
        return PasteOutcome::copiedOnly;
    }
    if (m_active) {
        m_waiting.push_back(text);
        return PasteOutcome::pasted;
    }
    return start(text, m_actions.capturePasteboard()) ? PasteOutcome::pasted : PasteOutcome::copiedOnly;
}

bool PasteSequencer::start(const QString& text, std::vector<SavedPasteboardItem> saved) {
    const std::uint64_t count = m_actions.writeTransientString(text, true);
    if (!m_actions.postCommandV()) {
        // Nothing was pasted: the text must not vanish with a restore, and it should
        // not carry markers that tell clipboard managers to ignore it.
        m_actions.writeTransientString(text, false);
        return false;
    }
    m_active = Active{std::move(saved), count};
    m_actions.startFetchTimer(m_fetchTimeout);
    return true;
}

void PasteSequencer::textFetched(std::uint64_t writeCount) {
    if (m_active && m_active->writeCount == writeCount)
        finish();
}

void PasteSequencer::restoreTimedOut() {
    if (m_active)
        finish();
}

void PasteSequencer::finish() {
    m_actions.stopFetchTimer();
    Active done = std::move(*m_active);
    m_active.reset();
    bool untouched = m_actions.changeCount() == done.writeCount;
    while (!m_waiting.empty()) {
        const QString next = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Untouched, the clipboard holds our own text: keep what was saved before it.
        // Changed by somebody else, their content is now the one to give back.
        std::vector<SavedPasteboardItem> saved = untouched ? done.saved : m_actions.capturePasteboard();
        if (start(next, std::move(saved)))
            return;
        untouched = false; // that text now stays on the clipboard, plainly
    }
    if (untouched && !done.saved.empty())
        m_actions.restorePasteboard(done.saved);
}

} // namespace pellucast
