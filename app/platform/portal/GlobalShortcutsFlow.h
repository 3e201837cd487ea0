#pragma once

// The conversation with the desktop's GlobalShortcuts portal, free of D-Bus: the
// requests to make, the portal's responses and signals (already parsed) in, the
// shortcut's presses and releases out. The D-Bus side only carries messages.
//
// Portals differ in ways this flow absorbs:
//   - with a Registry (xdg-desktop-portal 1.19.4+) the application names itself first;
//   - Plasma 5.27's BindShortcuts opens the shortcut settings instead of binding, so
//     there the shortcuts travel in CreateSession and ListShortcuts tells what was bound;
//   - a held key repeats Activated (one per autorepeat) and ends with one Deactivated;
//     only the first Activated is a press;
//   - a portal may bind the shortcut but assign no key (the user declined the key or
//     it is taken), or leave it out altogether: the first is a warning, the second a
//     failure that names the shortcut.
//
// Thread contract: one thread. Effects run synchronously from the call that caused them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellucast::portal {

inline constexpr const char* kVoiceShortcutId = "voice";
inline constexpr const char* kCancelShortcutId = "cancel";

/// A shortcut we ask the portal for.
struct RequestedShortcut {
    std::string id;
    std::string description;
    std::string preferredTrigger;
    friend bool operator==(const RequestedShortcut&, const RequestedShortcut&) = default;
};

/// A shortcut as the portal reports it bound.
struct BoundShortcut {
    std::string id;
    /// What the user presses, as the desktop writes it; empty when no key is assigned.
    std::string triggerDescription;
    friend bool operator==(const BoundShortcut&, const BoundShortcut&) = default;
};

/// What the session bus offers, read before the conversation starts.
struct GlobalShortcutsFacts {
    /// The interface's version property; none when the portal lacks the interface.
    std::optional<unsigned> interfaceVersion;
    /// org.freedesktop.host.portal.Registry is there.
    bool hasRegistry = false;
    /// KDE_SESSION_VERSION on a Plasma session, 0 elsewhere.
    int kdeSessionVersion = 0;
};

enum class ShortcutEdge : std::uint8_t { voicePressed, voiceReleased, cancelPressed };

enum class GlobalShortcutsProblem : std::uint8_t {
    noInterface,     ///< the portal has no GlobalShortcuts interface
    requestFailed,   ///< a call was answered with a D-Bus error (detail: its message)
    declined,        ///< the user dismissed the portal's dialog
    portalError,     ///< the portal answered a request with a failure
    voiceNotBound,   ///< the portal left the voice shortcut out
    voiceWithoutKey, ///< (warning) bound, but no key assigned yet
    cancelNotBound,  ///< (warning) the cancel shortcut was left out or has no key
    registerFailed,  ///< (warning) the Registry refused our application id
    sessionClosed,   ///< the desktop ended the session
};

/// Every D-Bus message the flow wants sent, and what it tells its owner.
class GlobalShortcutsEffects {
  public:
    virtual ~GlobalShortcutsEffects() = default;
    virtual void registerApp() = 0;
    /// `preload`: shortcuts to pass in the session's "shortcuts" option, or null.
    virtual void createSession(const std::vector<RequestedShortcut>* preload) = 0;
    virtual void bindShortcuts(const std::string& session, const std::vector<RequestedShortcut>& shortcuts) = 0;
    virtual void listShortcuts(const std::string& session) = 0;
    virtual void closeSession(const std::string& session) = 0;
    virtual void edge(ShortcutEdge edge) = 0;
    /// The session listens; `bound` is what the portal reported (also after a change).
    virtual void ready(const std::vector<BoundShortcut>& bound) = 0;
    virtual void warn(GlobalShortcutsProblem problem, const std::string& detail) = 0;
    /// The flow gave up; it is `failed` now and can be started again.
    virtual void failed(GlobalShortcutsProblem problem, const std::string& detail) = 0;
};

class GlobalShortcutsFlow {
  public:
    enum class Phase : std::uint8_t { idle, registering, creatingSession, binding, listing, active, failed };

    /// Results of a Request's Response, as far as the flow reads them.
    struct Response {
        std::uint32_t code = 0; ///< 0 success, 1 cancelled by the user, 2 other
        std::string sessionHandle;
        std::optional<std::vector<BoundShortcut>> shortcuts;
    };

    explicit GlobalShortcutsFlow(GlobalShortcutsEffects& effects) : m_effects(effects) {}

    /// Begins (or, after a failure or stop, begins again). Ignored while running.
    void start(const GlobalShortcutsFacts& facts, std::vector<RequestedShortcut> shortcuts);
    /// Closes the session if there is one; no edge is reported.
    void stop();

    void registerFinished(bool ok, const std::string& detail);
    /// The pending call itself failed (no Response will come).
    void callFailed(const std::string& detail);
    void response(const Response& response);
    void activated(const std::string& session, const std::string& id);
    void deactivated(const std::string& session, const std::string& id);
    void shortcutsChanged(const std::string& session, const std::vector<BoundShortcut>& bound);
    void sessionClosed(const std::string& session);

    Phase phase() const { return m_phase; }
    const std::string& session() const { return m_session; }

  private:
    void createSession();
    void evaluate(const std::vector<BoundShortcut>& bound);
    void fail(GlobalShortcutsProblem problem, const std::string& detail);
    void releaseHeld();
    bool wantsCancel() const;

    GlobalShortcutsEffects& m_effects;
    Phase m_phase = Phase::idle;
    GlobalShortcutsFacts m_facts;
    std::vector<RequestedShortcut> m_shortcuts;
    std::string m_session;
    bool m_voiceDown = false;
    bool m_cancelDown = false;
};

} // namespace pellucast::portal
