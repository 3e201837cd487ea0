#pragma once

// Starting a RemoteDesktop portal session for typing, free of D-Bus: CreateSession,
// SelectDevices (the keyboard; with the user's restore token and "persist until
// revoked" where the portal keeps approvals), the clipboard requested where the portal
// has one, Start; each Start hands out a new restore token that replaces the old one.
// And the keys a paste keystroke sends through such a session: a session's first key is
// lost on mutter, so a fresh session begins with a harmless Shift tap.
//
// Thread contract: one thread; effects run synchronously from the call that caused them.

#include "platform/KeyInjector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellucast::portal {

struct RemoteDesktopFacts {
    /// The RemoteDesktop interface's version; none when the portal lacks it.
    std::optional<unsigned> version;
    /// AvailableDeviceTypes (bit 1: keyboard).
    unsigned deviceTypes = 0;
    /// The Clipboard interface's version; none when the portal lacks it (before 1.17).
    std::optional<unsigned> clipboardVersion;
};

enum class RemoteDesktopProblem : std::uint8_t {
    noInterface,   ///< no RemoteDesktop portal, or one without a keyboard
    requestFailed, ///< a call was answered with a D-Bus error
    declined,      ///< the user did not allow it
    portalError,   ///< a request ended with a failure
    noKeyboard,    ///< started, but the keyboard was not granted
    sessionClosed, ///< the desktop ended the session
};

class RemoteDesktopEffects {
  public:
    virtual ~RemoteDesktopEffects() = default;
    virtual void createSession() = 0;
    /// `restoreToken` empty: none to offer. `persist`: ask the portal to keep the approval.
    virtual void selectDevices(const std::string& session, const std::string& restoreToken, bool persist) = 0;
    virtual void requestClipboard(const std::string& session) = 0;
    virtual void startSession(const std::string& session) = 0;
    virtual void closeSession(const std::string& session) = 0;
    /// A new token to keep (empty: forget the stored one, it no longer works).
    virtual void storeRestoreToken(const std::string& token) = 0;
    virtual void ready(bool clipboardEnabled) = 0;
    virtual void failed(RemoteDesktopProblem problem, const std::string& detail) = 0;
};

/// What a dictation that needs the session does about it.
enum class SessionAtDictation : std::uint8_t {
    use,      ///< active: type and copy through it
    wait,     ///< the desktop's dialog is still open: asking again would stack a second one
    askAgain, ///< refused or ended: start a new session (the dialog comes back)
    leave,    ///< the portal has nothing to ask for, or the owner stopped the session
};

class RemoteDesktopFlow {
  public:
    enum class Phase : std::uint8_t { idle, creating, selecting, starting, active, failed };

    /// The rule behind askAgain(): `problem` is why the last session failed, if it did.
    static SessionAtDictation atDictation(Phase phase, std::optional<RemoteDesktopProblem> problem);

    struct Response {
        std::uint32_t code = 0;
        std::string sessionHandle;
        std::optional<unsigned> devices;
        std::optional<std::string> restoreToken;
        bool clipboardEnabled = false;
    };

    explicit RemoteDesktopFlow(RemoteDesktopEffects& effects) : m_effects(effects) {}

    /// Begins with the stored token (may be empty). Ignored while running.
    void start(const RemoteDesktopFacts& facts, const std::string& restoreToken);
    void stop();
    void callFailed(const std::string& detail);
    void response(const Response& response);
    void sessionClosed(const std::string& session);
    /// Called when a dictation needs the session: starts it again with `restoreToken`
    /// where atDictation() says so. True when a new session was started.
    bool askAgain(const std::string& restoreToken);
    /// Why the last session failed; none while one runs or starts.
    std::optional<RemoteDesktopProblem> problem() const { return m_problem; }

    Phase phase() const { return m_phase; }
    const std::string& session() const { return m_session; }
    /// True until the first key of this session was sent.
    bool isFresh() const { return m_fresh; }
    void markUsed() { m_fresh = false; }

    /// Whether the portal can keep the user's approval between sessions.
    static bool canPersist(const RemoteDesktopFacts& facts) { return facts.version && *facts.version >= 2; }

  private:
    void fail(RemoteDesktopProblem problem, const std::string& detail);

    RemoteDesktopEffects& m_effects;
    Phase m_phase = Phase::idle;
    RemoteDesktopFacts m_facts;
    std::string m_token;
    std::string m_session;
    bool m_fresh = true;
    std::optional<RemoteDesktopProblem> m_problem;
};

/// The keysym presses (true) and releases (false) that post `keystroke`, led by a Shift
/// tap when the session has not sent a key yet.
std::vector<std::pair<std::uint32_t, bool>> keysymsForPaste(platform::PasteKeystroke keystroke, bool freshSession);

} // namespace pellucast::portal
