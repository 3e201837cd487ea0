#include "dictation/PasteSequencer.h"

namespace pellucast {

PasteSequencer::PasteSequencer(Actions& actions, std::chrono::milliseconds fetchTimeout)
    : m_actions(actions), m_fetchTimeout(fetchTimeout) {}

namespace {

PasteOutcome outcome(bool pasted) {
    return pasted ? PasteOutcome::pasted : PasteOutcome::copiedOnly;
}

} // namespace

void PasteSequencer::insert(const QString& text, bool autoPaste, bool canPaste, OutcomeHandler done) {
    if (!autoPaste || !canPaste) {
        // A paste still in flight sees the change and leaves this text in place.
        m_actions.writeTransientString(Selection::clipboard, text, false);
        if (done)
            done(PasteOutcome::copiedOnly);
        return;
    }
    if (m_active) {
        m_waiting.push_back({text, std::move(done)});
        return;
    }
    const bool pasted = start(text);
    if (done)
        done(outcome(pasted));
}

bool PasteSequencer::start(const QString& text) {
    const Target target = m_actions.pasteTarget();
    const bool primary = target.pastesPrimary;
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
    const auto keystrokeAt = m_actions.now();
    if (!m_actions.postCommandV()) {
        // Nothing was pasted: the text must not vanish with a restore, and it should
        // not carry markers that tell clipboard managers to ignore it.
        m_actions.writeTransientString(Selection::clipboard, text, false);
        held(Selection::clipboard).saved.reset();
        giveBack(Selection::primary);
        return false;
    }
    const Selection fetchedFrom = primary ? Selection::primary : Selection::clipboard;
    m_active = Active{fetchedFrom, held(fetchedFrom).writeCount, target.client, keystrokeAt};
    m_actions.startFetchTimer(m_fetchTimeout);
    return true;
}

void PasteSequencer::textFetched(Selection selection, std::uint64_t writeCount,
                                 const platform::ClipboardFetch& fetch) {
    if (!m_active || m_active->fetchedFrom != selection || m_active->writeCount != writeCount)
        return;
    const bool byTarget = fetch.requestor && m_active->target ? *fetch.requestor == *m_active->target
                                                              : fetch.at >= m_active->keystrokeAt;
    if (byTarget)
        finish();
}

void PasteSequencer::restoreTimedOut() {
    if (m_active)
        finish();
}

void PasteSequencer::finish() {
    m_actions.stopFetchTimer();
    m_active.reset();
    // A handler may insert again; that insert then starts or waits like any other.
    while (!m_active && !m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        const bool pasted = start(next.text);
        if (next.done)
            next.done(outcome(pasted));
    }
    if (m_active)
        return;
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
