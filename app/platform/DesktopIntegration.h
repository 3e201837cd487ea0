#pragma once

// The one place that decides how Pellucast meets the desktop: which display protocol
// the application speaks, and which backend watches the voice shortcut, puts the text
// into the focused window and shows the recording indicator — each with the reason, so
// that the tray menu, the Permissions tab and `pellucast doctor` can say why.
//
// `decideIntegration` is a pure function of `DesktopFacts`; `probeDesktopFacts` is the
// only part that looks at the machine, and it only gathers facts. A backend family adds
// itself as one row in the candidate lists of DesktopIntegration.cpp: a predicate on the
// facts and what it says when chosen.
//
// Texts (`Message`) are English interface keys with their "%@" fills; the callers show
// them through `Loc`.
//
// Threads: `decideIntegration` and `bindingLines` anywhere; `probeDesktopFacts` blocks for
// a few seconds at worst (a compositor slow to answer a new client, a bus that does not
// answer), so call it off the main thread when a window is on screen.

#include "platform/PermissionProbe.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellucast::platform {

/// An interface text and its "%@" arguments (already in their final form).
struct Message {
    std::string key;
    std::vector<std::string> args;
    bool empty() const { return key.empty(); }
    friend bool operator==(const Message&, const Message&) = default;
};

enum class SessionKind { x11, wayland, none };
/// The desktop family the user's own shortcut settings belong to.
enum class DesktopKind { gnome, kde, sway, hyprland, other };

/// The interface versions of the desktop portal (0: not offered).
struct PortalVersions {
    unsigned globalShortcuts = 0;
    unsigned remoteDesktop = 0;
    unsigned clipboard = 0;
    friend bool operator==(const PortalVersions&, const PortalVersions&) = default;
};

struct DesktopFacts {
    /// PELLUCAST_BACKEND: "" (choose), "x11" or "wayland"; anything else is refused.
    std::string forcedBackend;
    /// XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP as the session set them.
    std::string sessionType;
    std::string currentDesktop;
    /// A compositor answered on WAYLAND_DISPLAY / an X server on DISPLAY.
    bool waylandDisplay = false;
    bool x11Display = false;
    /// What that X display offers for key watching and injection.
    KeyAccess x11Keys = KeyAccess::noDisplay;
    /// SWAYSOCK names a socket that accepts a connection.
    bool swayIpc = false;
    /// HYPRLAND_INSTANCE_SIGNATURE is set.
    bool hyprland = false;
    /// The compositor's globals: interface name and version.
    std::map<std::string, unsigned> globals;
    PortalVersions portals;
    /// /dev/input/event* devices this user may read, and whether the user opted in.
    int readableInputDevices = 0;
    bool evdevEnabled = false;
    /// A RemoteDesktop restore token is kept in the settings (the user approved before).
    bool remoteDesktopApprovalStored = false;
    /// What KWin's permission for fake input came to ("granted to …", "refused: …"), after
    /// Pellucast asked for it at launch; empty on other compositors.
    Message fakeInput;
    /// The application id the desktop portals see for this process ("" for none).
    std::string portalAppId;

    bool hasGlobal(const std::string& name) const { return globals.count(name) != 0; }
};

enum class KeyboardBackend {
    x11,      ///< XInput2 raw key events and key grabs
    swayIpc,  ///< key bindings added over sway's IPC, binding events subscribed
    evdev,    ///< the keyboards' device files read directly (opted in, `input` group)
    globalShortcutsPortal, ///< the shortcut bound through the GlobalShortcuts portal
    commands, ///< nothing watches keys: the user binds `pellucast begin|end|toggle`
};

enum class PasteBackend {
    x11XTest,                 ///< the X clipboard, Ctrl+V through XTest
    inputMethod,              ///< input-method-v2 commit; clipboard + virtual keyboard where no field takes it
    dataControlVirtualKeyboard, ///< data-control clipboard, Ctrl+V through a virtual keyboard
    dataControlFakeInput,     ///< data-control clipboard, Ctrl+V through KWin's fake input
    remoteDesktopPortal,      ///< Ctrl+V through a RemoteDesktop portal session; its clipboard where there is no data-control
    copyOnly,                 ///< the text is left on the clipboard for the user to paste
};

/// Where the text is copied: what a paste puts on the clipboard, and all that copy-only has.
enum class ClipboardBackend {
    qtX11,         ///< the X11 session's clipboard, through Qt
    dataControl,   ///< the compositor's data-control protocol
    remoteDesktop, ///< the RemoteDesktop portal's clipboard
    /// The X11 CLIPBOARD on XWayland's display, which the compositor bridges to the focused
    /// Wayland window (mutter 43/44: no data-control, no portal clipboard, and a Wayland
    /// selection is taken only from the focused window).
    xwaylandSelection,
    none, ///< nothing can set the clipboard: a dictation is neither pasted nor copied
};

enum class IndicatorBackend {
    x11Window,     ///< a floating, non-activating X11 window
    layerShell,    ///< a wlr layer-shell overlay surface
    trayAndNotify, ///< the tray icon's bars; warnings as desktop notifications
};

template <typename Backend>
struct Choice {
    Backend backend{};
    /// Stable name for logs and tests ("sway-ipc").
    std::string id;
    /// What is used, or what is missing.
    Message summary;
    /// The one thing the user can do about it; empty when all is well.
    Message fix;
    friend bool operator==(const Choice&, const Choice&) = default;
};

struct DesktopIntegration {
    SessionKind session = SessionKind::none;
    DesktopKind desktop = DesktopKind::other;
    /// Why no session could be used (none), or empty.
    Message sessionProblem;
    Choice<KeyboardBackend> keyboard;
    Choice<PasteBackend> paste;
    Choice<IndicatorBackend> indicator;
    ClipboardBackend clipboard = ClipboardBackend::none;
    /// Which clipboard protocol the Wayland backends use: "ext_data_control_manager_v1",
    /// "zwlr_data_control_manager_v1", or "" where none is needed or offered.
    std::string dataControl;
    /// KWin's fake-input permission for this program, as `DesktopFacts::fakeInput`.
    Message fakeInput;
    /// How the desktop portals know this program, where a portal backend is chosen.
    Message portalIdentity;

    /// The Qt platform plugin for this session ("xcb", "wayland"), empty for none.
    std::string qtPlatform() const;
};

DesktopIntegration decideIntegration(const DesktopFacts& facts);

/// Of the data-control globals a compositor offers, the one the clipboard speaks: the
/// standard one where it is there, else the wlroots one; empty when neither is.
std::string dataControlGlobal(const std::function<bool(const std::string&)>& offered);

/// The integration this process runs with, decided once at launch (before, and in
/// programs that never decide: a session of kind `none`). Set it before other threads
/// may read it (the permission poll does).
const DesktopIntegration& activeIntegration();
void setActiveIntegration(DesktopIntegration integration);

/// What keeps the paste backend from working now (a remote-desktop session refused,
/// ended or not yet approved), empty while it works: the tray and the Permissions tab show
/// it. Main thread only.
const Message& pasteProblem();
void setPasteProblem(Message problem);

/// Gathers the facts of this session from the environment, the compositor, the session
/// bus and /dev/input. `evdevEnabled` is the user's setting.
DesktopFacts probeDesktopFacts(bool evdevEnabled = false);

/// The voice shortcut as a desktop's key binding needs it: the families held (the portable
/// flag word: Control 0x40000, Option 0x80000, Shift 0x20000, Command 0x100000) and the
/// X keycode (evdev + 8) of the key that triggers.
struct BindingKey {
    std::uint64_t modifiers = 0;
    unsigned xkbKeycode = 0;
    /// The key's symbol in the US layout ("Alt_L", "space"), empty when it has none.
    std::string keysym;
};

/// What to paste into the desktop's shortcut settings so that a key runs
/// `pellucast begin`/`end` (hold to talk) or `pellucast toggle`: configuration lines for
/// sway and Hyprland (as "%@" messages, never translated), the steps to add a
/// `pellucast toggle` shortcut for GNOME and KDE, which run commands on the press only.
/// Without a key (Fn, or no shortcut that a desktop can bind) a placeholder key is named.
std::vector<Message> bindingLines(DesktopKind desktop, const std::optional<BindingKey>& key);

} // namespace pellucast::platform
