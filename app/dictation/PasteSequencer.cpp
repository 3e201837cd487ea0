#include "dictation/PasteSequencer.h"

namespace pellucast {

PasteSequencer::PasteSequencer(Actions& actions, std::chrono::milliseconds fetchTimeout)
    : m_actions(actions), m_fetchTimeout(fetchTimeout) {}

void PasteSequencer::insert(const QString& text, bool autoPaste, bool canPaste, OutcomeHandler done) {
    if (!autoPaste || !canPaste) {
        // A paste still in flight sees the change and leaves this text in place.
        const bool copied = m_actions.writeTransientString(Selection::clipboard, text, false).has_value();
        if (done)
            done(copied ? PasteOutcome::copiedOnly : PasteOutcome::notCopied);
        return;
    }
    // Also behind inserts whose turn has come but that have not started yet: an outcome
    // handler may insert while the one before it is being reported.
    if (m_active || !m_waiting.empty()) {
        m_waiting.push_back({text, std::move(done)});
        return;
    }
    start({text, std::move(done)});
}

void PasteSequencer::start(Waiting next) {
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
        const auto count = m_actions.writeTransientString(selection, next.text, true);
        if (count) {
            h.writeCount = *count;
        } else if (selection == Selection::clipboard) {
            // Ctrl+V now would paste whatever the clipboard held before: no key goes out.
            h.saved.reset();
            giveBack(Selection::primary);
            if (next.done)
                next.done(PasteOutcome::notCopied);
            return;
        }
    }
    const auto keystrokeAt = m_actions.now();
    if (!m_actions.postCommandV()) {
        // Nothing was pasted: the text must not vanish with a restore, and it should
        // not carry markers that tell clipboard managers to ignore it.
        const bool copied =
            m_actions.writeTransientString(Selection::clipboard, next.text, false).has_value();
        held(Selection::clipboard).saved.reset();
        giveBack(Selection::primary);
        if (next.done)
            next.done(copied ? PasteOutcome::copiedOnly : PasteOutcome::notCopied);
        return;
    }
    const Selection fetchedFrom = primary ? Selection::primary : Selection::clipboard;
    m_active = Active{fetchedFrom, held(fetchedFrom).writeCount, target.client, keystrokeAt, std::move(next)};
    m_actions.startFetchTimer(m_fetchTimeout);
}

void PasteSequencer::textFetched(Selection selection, std::uint64_t writeCount,
                                 const platform::ClipboardFetch& fetch) {
    if (!m_active || m_active->fetchedFrom != selection || m_active->writeCount != writeCount)
        return;
    const bool byTarget = fetch.requestor && m_active->target ? *fetch.requestor == *m_active->target
                                                              : fetch.at >= m_active->keystrokeAt;
    if (byTarget)
        finish(true);
}

void PasteSequencer::fetchTimedOut() {
    if (m_active)
        finish(false);
}

void PasteSequencer::finish(bool fetched) {
    m_actions.stopFetchTimer();
    Waiting ended = std::move(m_active->insert);
    m_active.reset();
    const PasteOutcome outcome = fetched ? PasteOutcome::pasted : leaveOnClipboard(ended.text);
    // A handler may insert again; that insert then waits behind the ones already waiting.
    if (ended.done)
        ended.done(outcome);
    while (!m_active && !m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(std::move(next));
    }
    if (m_active)
        return;
    giveBack(Selection::clipboard);
    giveBack(Selection::primary);
}

PasteOutcome PasteSequencer::leaveOnClipboard(const QString& text) {
    Held& h = held(Selection::clipboard);
    // Somebody put their own content there meanwhile: theirs wins, as after a paste.
    if (m_actions.changeCount(Selection::clipboard) != h.writeCount)
        return PasteOutcome::lost;
    // Plainly, so that clipboard managers keep it; and it is no longer ours to take back.
    // A session that ended meanwhile leaves our marked text, which managers skip.
    const bool copied = m_actions.writeTransientString(Selection::clipboard, text, false).has_value();
    h.saved.reset();
    return copied ? PasteOutcome::copiedOnly : PasteOutcome::notCopied;
}

void PasteSequencer::giveBack(Selection selection) {
    Held& h = held(selection);
    if (h.saved && !h.saved->empty() && m_actions.changeCount(selection) == h.writeCount)
        m_actions.restorePasteboard(selection, *h.saved);
    h.saved.reset();
}

} // namespace pellucast
