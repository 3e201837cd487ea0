#include "dictation/PasteSequencer.h"

namespace pellucast {

PasteSequencer::PasteSequencer(Actions& actions, std::chrono::milliseconds fetchTimeout)
    : m_actions(actions), m_fetchTimeout(fetchTimeout) {}

PasteOutcome PasteSequencer::insert(const QString& text, bool autoPaste, bool canPaste) {
    if (!autoPaste || !canPaste) {
        // A paste still in flight sees the change and leaves this text in place.
        m_actions.writeTransientString(Selection::clipboard, text, false);
        return PasteOutcome::copiedOnly;
    }
    if (m_active) {
        m_waiting.push_back(text);
        return PasteOutcome::pasted;
    }
    return start(text) ? PasteOutcome::pasted : PasteOutcome::copiedOnly;
}

bool PasteSequencer::start(const QString& text) {
    const bool primary = m_actions.targetPastesPrimary();
    for (Selection selection : {Selection::clipboard, Selection::primary}) {
        if (selection == Selection::primary && !primary) {
            giveBack(selection);
            continue;
        }
        // Still holding our own text from the paste before, the selection keeps what
        // was saved before that one; changed by somebody else, their content is saved.
        Held& h = held(selection);
        if (!h.saved || m_actions.changeCount(selection) != h.writeCount)
            h.saved = m_actions.capturePasteboard(selection);
        h.writeCount = m_actions.writeTransientString(selection, text, true);
    }
    if (!m_actions.postCommandV()) {
        // Nothing was pasted: the text must not vanish with a restore, and it should
        // not carry markers that tell clipboard managers to ignore it.
        m_actions.writeTransientString(Selection::clipboard, text, false);
        held(Selection::clipboard).saved.reset();
        giveBack(Selection::primary);
        return false;
    }
    const Selection fetchedFrom = primary ? Selection::primary : Selection::clipboard;
    m_active = Active{fetchedFrom, held(fetchedFrom).writeCount};
    m_actions.startFetchTimer(m_fetchTimeout);
    return true;
}

void PasteSequencer::textFetched(Selection selection, std::uint64_t writeCount) {
    if (m_active && m_active->fetchedFrom == selection && m_active->writeCount == writeCount)
        finish();
}

void PasteSequencer::restoreTimedOut() {
    if (m_active)
        finish();
}

void PasteSequencer::finish() {
    m_actions.stopFetchTimer();
    m_active.reset();
    while (!m_waiting.empty()) {
        const QString next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (start(next))
            return;
    }
    giveBack(Selection::clipboard);
    giveBack(Selection::primary);
}

void PasteSequencer::giveBack(Selection selection) {
    Held& h = held(selection);
    if (h.saved && !h.saved->empty() && m_actions.changeCount(selection) == h.writeCount)
        m_actions.restorePasteboard(selection, *h.saved);
    h.saved.reset();
}

} // namespace pellucast
