#include "platform/portal/RemoteDesktopFlow.h"

namespace pellucast::portal {

namespace {
constexpr unsigned kKeyboard = 1;
}

void RemoteDesktopFlow::start(const RemoteDesktopFacts& facts, const std::string& restoreToken) {
    if (m_phase != Phase::idle && m_phase != Phase::failed)
        return;
    m_facts = facts;
    m_token = restoreToken;
    m_session.clear();
    m_fresh = true;
    m_problem.reset();
    if (!facts.version || !(facts.deviceTypes & kKeyboard)) {
        fail(RemoteDesktopProblem::noInterface, {});
        return;
    }
    m_phase = Phase::creating;
    m_effects.createSession();
}

void RemoteDesktopFlow::stop() {
    if (!m_session.empty())
        m_effects.closeSession(m_session);
    m_session.clear();
    m_phase = Phase::idle;
}

void RemoteDesktopFlow::callFailed(const std::string& detail) {
    if (m_phase == Phase::creating || m_phase == Phase::selecting || m_phase == Phase::starting)
        fail(RemoteDesktopProblem::requestFailed, detail);
}

void RemoteDesktopFlow::response(const Response& r) {
    if (m_phase != Phase::creating && m_phase != Phase::selecting && m_phase != Phase::starting)
        return;
    if (r.code == 1) {
        fail(RemoteDesktopProblem::declined, {});
        return;
    }
    if (r.code != 0) {
        fail(RemoteDesktopProblem::portalError, {});
        return;
    }
    switch (m_phase) {
    case Phase::creating:
        if (r.sessionHandle.empty()) {
            fail(RemoteDesktopProblem::portalError, "no session handle");
            return;
        }
        m_session = r.sessionHandle;
        m_phase = Phase::selecting;
        // An old portal rejects options it does not know: offer persistence only where it exists.
        m_effects.selectDevices(m_session, canPersist(m_facts) ? m_token : std::string(), canPersist(m_facts));
        return;
    case Phase::selecting:
        // The clipboard must be asked for between SelectDevices and Start.
        if (m_facts.clipboardVersion)
            m_effects.requestClipboard(m_session);
        m_phase = Phase::starting;
        m_effects.startSession(m_session);
        return;
    case Phase::starting:
        if (r.devices && !(*r.devices & kKeyboard)) {
            fail(RemoteDesktopProblem::noKeyboard, {});
            return;
        }
        // Tokens are single-use: the one we offered is spent whether or not a new one came.
        if (canPersist(m_facts))
            m_effects.storeRestoreToken(r.restoreToken.value_or(std::string()));
        m_phase = Phase::active;
        m_effects.ready(r.clipboardEnabled);
        return;
    default:
        return;
    }
}

void RemoteDesktopFlow::sessionClosed(const std::string& session) {
    if (m_session.empty() || session != m_session)
        return;
    m_session.clear();
    fail(RemoteDesktopProblem::sessionClosed, {});
}

void RemoteDesktopFlow::fail(RemoteDesktopProblem problem, const std::string& detail) {
    if (!m_session.empty())
        m_effects.closeSession(m_session);
    m_session.clear();
    m_phase = Phase::failed;
    m_problem = problem;
    m_effects.failed(problem, detail);
}

SessionAtDictation RemoteDesktopFlow::atDictation(Phase phase, std::optional<RemoteDesktopProblem> problem) {
    switch (phase) {
    case Phase::active:
        return SessionAtDictation::use;
    case Phase::creating:
    case Phase::selecting:
    case Phase::starting:
        return SessionAtDictation::wait;
    case Phase::idle:
        return SessionAtDictation::leave;
    case Phase::failed:
        break;
    }
    // A portal without a remote-desktop keyboard does not grow one; everything else (a
    // "no" in the dialog, an ended session, a portal that failed once) may go otherwise
    // the next time, and the user who dictates again wants the text in the window.
    return problem == RemoteDesktopProblem::noInterface ? SessionAtDictation::leave
                                                        : SessionAtDictation::askAgain;
}

bool RemoteDesktopFlow::askAgain(const std::string& restoreToken) {
    if (atDictation(m_phase, m_problem) != SessionAtDictation::askAgain)
        return false;
    start(m_facts, restoreToken);
    return true;
}

std::vector<std::pair<std::uint32_t, bool>> keysymsForPaste(platform::PasteKeystroke keystroke, bool freshSession) {
    constexpr std::uint32_t kShiftL = 0xffe1, kControlL = 0xffe3, kV = 0x0076, kInsert = 0xff63;
    std::vector<std::pair<std::uint32_t, bool>> keys;
    if (freshSession)
        keys = {{kShiftL, true}, {kShiftL, false}};
    std::vector<std::uint32_t> chord;
    switch (keystroke) {
    case platform::PasteKeystroke::ctrlV:
        chord = {kControlL, kV};
        break;
    case platform::PasteKeystroke::ctrlShiftV:
        chord = {kControlL, kShiftL, kV};
        break;
    case platform::PasteKeystroke::shiftInsert:
        chord = {kShiftL, kInsert};
        break;
    }
    for (auto k : chord)
        keys.emplace_back(k, true);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        keys.emplace_back(*it, false);
    return keys;
}

} // namespace pellucast::portal
