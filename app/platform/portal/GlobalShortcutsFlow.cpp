#include "platform/portal/GlobalShortcutsFlow.h"

#include <algorithm>

namespace pellucast::portal {

void GlobalShortcutsFlow::start(const GlobalShortcutsFacts& facts, std::vector<RequestedShortcut> shortcuts) {
    if (m_phase != Phase::idle && m_phase != Phase::failed)
        return;
    m_facts = facts;
    m_shortcuts = std::move(shortcuts);
    m_session.clear();
    m_voiceDown = m_cancelDown = false;
    if (!facts.interfaceVersion) {
        fail(GlobalShortcutsProblem::noInterface, {});
        return;
    }
    if (facts.hasRegistry) {
        m_phase = Phase::registering;
        m_effects.registerApp();
        return;
    }
    createSession();
}

void GlobalShortcutsFlow::stop() {
    if (!m_session.empty())
        m_effects.closeSession(m_session);
    m_session.clear();
    m_voiceDown = m_cancelDown = false;
    m_phase = Phase::idle;
}

void GlobalShortcutsFlow::registerFinished(bool ok, const std::string& detail) {
    if (m_phase != Phase::registering)
        return;
    // Without the registration a portal older than 1.21 still takes the scope's or an
    // empty id; a newer one refuses CreateSession, which then says so.
    if (!ok)
        m_effects.warn(GlobalShortcutsProblem::registerFailed, detail);
    createSession();
}

void GlobalShortcutsFlow::createSession() {
    m_phase = Phase::creatingSession;
    // Plasma 5 binds only what CreateSession brings; elsewhere the option is unknown.
    const bool preload = m_facts.kdeSessionVersion == 5;
    m_effects.createSession(preload ? &m_shortcuts : nullptr);
}

void GlobalShortcutsFlow::callFailed(const std::string& detail) {
    if (m_phase == Phase::creatingSession || m_phase == Phase::binding || m_phase == Phase::listing)
        fail(GlobalShortcutsProblem::requestFailed, detail);
}

void GlobalShortcutsFlow::response(const Response& response) {
    if (m_phase != Phase::creatingSession && m_phase != Phase::binding && m_phase != Phase::listing)
        return;
    if (response.code == 1) {
        fail(GlobalShortcutsProblem::declined, {});
        return;
    }
    if (response.code != 0) {
        fail(GlobalShortcutsProblem::portalError, {});
        return;
    }
    if (m_phase == Phase::creatingSession) {
        if (response.sessionHandle.empty()) {
            fail(GlobalShortcutsProblem::portalError, "no session handle");
            return;
        }
        m_session = response.sessionHandle;
        if (m_facts.kdeSessionVersion == 5) {
            m_phase = Phase::listing;
            m_effects.listShortcuts(m_session);
        } else {
            m_phase = Phase::binding;
            m_effects.bindShortcuts(m_session, m_shortcuts);
        }
        return;
    }
    evaluate(response.shortcuts.value_or(std::vector<BoundShortcut>{}));
}

void GlobalShortcutsFlow::evaluate(const std::vector<BoundShortcut>& bound) {
    const auto find = [&](const char* id) {
        return std::find_if(bound.begin(), bound.end(), [&](const BoundShortcut& b) { return b.id == id; });
    };
    const auto voice = find(kVoiceShortcutId);
    if (voice == bound.end()) {
        fail(GlobalShortcutsProblem::voiceNotBound, {});
        return;
    }
    m_phase = Phase::active;
    if (voice->triggerDescription.empty())
        m_effects.warn(GlobalShortcutsProblem::voiceWithoutKey, {});
    if (wantsCancel()) {
        const auto cancel = find(kCancelShortcutId);
        if (cancel == bound.end() || cancel->triggerDescription.empty())
            m_effects.warn(GlobalShortcutsProblem::cancelNotBound, {});
    }
    m_effects.ready(bound);
}

bool GlobalShortcutsFlow::wantsCancel() const {
    return std::any_of(m_shortcuts.begin(), m_shortcuts.end(),
                       [](const RequestedShortcut& s) { return s.id == kCancelShortcutId; });
}

void GlobalShortcutsFlow::activated(const std::string& session, const std::string& id) {
    if (m_phase != Phase::active || session != m_session)
        return;
    // Autorepeat sends Activated again while the key is held: only the first counts.
    if (id == kVoiceShortcutId && !m_voiceDown) {
        m_voiceDown = true;
        m_effects.edge(ShortcutEdge::voicePressed);
    } else if (id == kCancelShortcutId && !m_cancelDown) {
        m_cancelDown = true;
        m_effects.edge(ShortcutEdge::cancelPressed);
    }
}

void GlobalShortcutsFlow::deactivated(const std::string& session, const std::string& id) {
    if (m_phase != Phase::active || session != m_session)
        return;
    if (id == kVoiceShortcutId && m_voiceDown) {
        m_voiceDown = false;
        m_effects.edge(ShortcutEdge::voiceReleased);
    } else if (id == kCancelShortcutId) {
        m_cancelDown = false;
    }
}

void GlobalShortcutsFlow::shortcutsChanged(const std::string& session, const std::vector<BoundShortcut>& bound) {
    if (m_phase != Phase::active || session != m_session)
        return;
    evaluate(bound);
}

void GlobalShortcutsFlow::sessionClosed(const std::string& session) {
    if (m_session.empty() || session != m_session)
        return;
    m_session.clear();
    fail(GlobalShortcutsProblem::sessionClosed, {});
}

void GlobalShortcutsFlow::releaseHeld() {
    // A press without its release would leave the hotkey logic holding forever.
    if (m_voiceDown) {
        m_voiceDown = false;
        m_effects.edge(ShortcutEdge::voiceReleased);
    }
    m_cancelDown = false;
}

void GlobalShortcutsFlow::fail(GlobalShortcutsProblem problem, const std::string& detail) {
    releaseHeld();
    if (!m_session.empty())
        m_effects.closeSession(m_session);
    m_session.clear();
    m_phase = Phase::failed;
    m_effects.failed(problem, detail);
}

} // namespace pellucast::portal
