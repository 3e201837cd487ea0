#include "platform/DesktopIntegration.h"

#include "platform/PortalAppId.h"
#include "platform/wayland/SwayBindings.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace pellucast::platform {

namespace {

bool containsWord(const std::string& list, const std::string& word) {
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME"); case varies by distributor.
    std::string lowerList(list), lowerWord(word);
    auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(lowerList);
    lower(lowerWord);
    std::size_t start = 0;
    while (start <= lowerList.size()) {
        const std::size_t end = std::min(lowerList.find(':', start), lowerList.size());
        if (lowerList.compare(start, end - start, lowerWord) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

DesktopKind desktopKind(const DesktopFacts& f) {
    if (f.swayIpc || containsWord(f.currentDesktop, "sway"))
        return DesktopKind::sway;
    if (f.hyprland || containsWord(f.currentDesktop, "Hyprland"))
        return DesktopKind::hyprland;
    if (containsWord(f.currentDesktop, "KDE"))
        return DesktopKind::kde;
    if (containsWord(f.currentDesktop, "GNOME"))
        return DesktopKind::gnome;
    return DesktopKind::other;
}

std::string desktopName(DesktopKind kind, const std::string& currentDesktop) {
    switch (kind) {
    case DesktopKind::gnome:
        return "GNOME";
    case DesktopKind::kde:
        return "KDE Plasma";
    case DesktopKind::sway:
        return "sway";
    case DesktopKind::hyprland:
        return "Hyprland";
    case DesktopKind::other:
        break;
    }
    return currentDesktop.empty() ? std::string("this compositor") : currentDesktop;
}

Message msg(std::string key, std::vector<std::string> args = {}) {
    return Message{std::move(key), std::move(args)};
}

// Rows, first usable wins. A backend family adds its rows here; the last row of each list
// always applies and says what is missing.
template <typename Backend>
struct Row {
    Backend backend;
    const char* id;
    std::function<bool(const DesktopFacts&, SessionKind)> usable;
    std::function<Message(const DesktopFacts&)> summary;
    std::function<Message(const DesktopFacts&)> fix = {}; // nothing to do
};

template <typename Backend>
Choice<Backend> pick(const std::vector<Row<Backend>>& rows, const DesktopFacts& f, SessionKind session) {
    for (const Row<Backend>& row : rows)
        if (row.usable(f, session))
            return Choice<Backend>{row.backend, row.id, row.summary(f), row.fix ? row.fix(f) : Message{}};
    return {};
}

bool wayland(SessionKind s) {
    return s == SessionKind::wayland;
}

// Either data-control protocol: the clipboard backend speaks both.
bool dataControl(const DesktopFacts& f) {
    return !dataControlGlobal([&](const std::string& name) { return f.hasGlobal(name); }).empty();
}

Message x11KeysProblem(KeyAccess access) {
    switch (access) {
    case KeyAccess::available:
        break;
    case KeyAccess::noDisplay:
        return msg("No X display: DISPLAY is not set. The voice shortcut needs an X11 session.");
    case KeyAccess::noXInput2:
        return msg("The X display has no XInput extension; the voice shortcut cannot watch the keyboard.");
    case KeyAccess::noXTest:
        return msg("The X display has no XTEST extension; Pellucast cannot type into other windows.");
    }
    return {};
}

const std::vector<Row<KeyboardBackend>>& keyboardRows() {
    static const std::vector<Row<KeyboardBackend>> rows = {
        {KeyboardBackend::x11, "x11",
         [](const DesktopFacts& f, SessionKind s) {
             return s == SessionKind::x11 && f.x11Keys == KeyAccess::available;
         },
         [](const DesktopFacts&) { return msg("X11 key events (XInput2) and key grabs"); }},
        {KeyboardBackend::commands, "unavailable",
         [](const DesktopFacts&, SessionKind s) { return s == SessionKind::x11; },
         [](const DesktopFacts& f) { return x11KeysProblem(f.x11Keys); },
         [](const DesktopFacts&) {
             return msg("Bind a key to “pellucast toggle” in your desktop's keyboard settings.");
         }},
        // The user opted in to reading the keyboards: it works the same everywhere.
        {KeyboardBackend::evdev, "evdev",
         [](const DesktopFacts& f, SessionKind s) {
             return wayland(s) && f.evdevEnabled && f.readableInputDevices > 0;
         },
         [](const DesktopFacts&) {
             return msg("Keyboards read from /dev/input (opted in); the shortcut's keys also reach the window in "
                        "front");
         }},
        {KeyboardBackend::swayIpc, "sway-ipc",
         [](const DesktopFacts& f, SessionKind s) { return wayland(s) && f.swayIpc; },
         [](const DesktopFacts&) { return msg("sway key bindings over its IPC socket"); }},
        {KeyboardBackend::globalShortcutsPortal, "portal-shortcuts",
         [](const DesktopFacts& f, SessionKind s) { return wayland(s) && f.portals.globalShortcuts >= 1; },
         [](const DesktopFacts&) {
             return msg("The desktop's global shortcuts portal; a cancel shortcut of your choice replaces "
                        "Escape");
         }},
        {KeyboardBackend::commands, "commands", [](const DesktopFacts&, SessionKind) { return true; },
         [](const DesktopFacts& f) {
             return msg("Not available: %@ lets no program watch the keyboard.",
                        {desktopName(desktopKind(f), f.currentDesktop)});
         },
         [](const DesktopFacts&) {
             return msg("Add a desktop shortcut that runs “pellucast begin”, “pellucast end” or “pellucast "
                        "toggle” (see below).");
         }},
    };
    return rows;
}

const std::vector<Row<PasteBackend>>& pasteRows() {
    static const std::vector<Row<PasteBackend>> rows = {
        {PasteBackend::x11XTest, "x11-xtest",
         [](const DesktopFacts& f, SessionKind s) {
             return s == SessionKind::x11 && f.x11Keys == KeyAccess::available;
         },
         [](const DesktopFacts&) { return msg("The clipboard and Ctrl+V through XTest"); }},
        {PasteBackend::inputMethod, "input-method",
         [](const DesktopFacts& f, SessionKind s) {
             return wayland(s) && f.hasGlobal("zwp_input_method_manager_v2") &&
                    f.hasGlobal("zwp_virtual_keyboard_manager_v1") && dataControl(f);
         },
         [](const DesktopFacts&) {
             return msg("Typed into text fields by an input method; elsewhere the clipboard and Ctrl+V "
                        "through a virtual keyboard");
         }},
        {PasteBackend::dataControlVirtualKeyboard, "virtual-keyboard",
         [](const DesktopFacts& f, SessionKind s) {
             return wayland(s) && f.hasGlobal("zwp_virtual_keyboard_manager_v1") && dataControl(f);
         },
         [](const DesktopFacts&) { return msg("The clipboard and Ctrl+V through a virtual keyboard"); }},
        {PasteBackend::dataControlFakeInput, "kwin-fake-input",
         [](const DesktopFacts& f, SessionKind s) {
             return wayland(s) && f.hasGlobal("org_kde_kwin_fake_input") && dataControl(f);
         },
         [](const DesktopFacts&) { return msg("The clipboard and Ctrl+V through KWin's fake input"); }},
        // Keys through the session; the clipboard through data-control, or through the
        // session where the portal has a clipboard.
        {PasteBackend::remoteDesktopPortal, "remote-desktop",
         [](const DesktopFacts& f, SessionKind s) {
             return wayland(s) && f.portals.remoteDesktop >= 1 && (dataControl(f) || f.portals.clipboard >= 1);
         },
         [](const DesktopFacts& f) {
             if (f.portals.remoteDesktop < 2)
                 return msg("The clipboard and Ctrl+V through a remote-desktop session; this desktop asks for "
                            "approval at every start");
             if (f.remoteDesktopApprovalStored)
                 return msg("The clipboard and Ctrl+V through a remote-desktop session; your approval is stored");
             return msg("The clipboard and Ctrl+V through a remote-desktop session; the desktop asks once, then "
                        "the approval is stored");
         }},
        {PasteBackend::copyOnly, "copy-only", [](const DesktopFacts&, SessionKind) { return true; },
         [](const DesktopFacts& f) {
             if (!f.x11Display && !f.waylandDisplay)
                 return msg("Not available: no display.");
             if (f.waylandDisplay && !dataControl(f) && !f.x11Display)
                 return msg("Not available: %@ lets no program type or set the clipboard.",
                            {desktopName(desktopKind(f), f.currentDesktop)});
             return msg("Copy only: %@ lets no program type; the text is left on the clipboard.",
                        {desktopName(desktopKind(f), f.currentDesktop)});
         },
         [](const DesktopFacts& f) {
             if (!f.x11Display && !f.waylandDisplay)
                 return msg("Start Pellucast inside a desktop session.");
             return msg("Press Ctrl+V yourself after a dictation.");
         }},
    };
    return rows;
}

const std::vector<Row<IndicatorBackend>>& indicatorRows() {
    static const std::vector<Row<IndicatorBackend>> rows = {
        {IndicatorBackend::x11Window, "x11-window",
         [](const DesktopFacts&, SessionKind s) { return s == SessionKind::x11; },
         [](const DesktopFacts&) { return msg("A floating window at the bottom of the screen"); }},
        {IndicatorBackend::layerShell, "layer-shell",
         [](const DesktopFacts& f, SessionKind s) { return wayland(s) && f.hasGlobal("zwlr_layer_shell_v1"); },
         [](const DesktopFacts&) { return msg("An overlay at the bottom of the screen (layer shell)"); }},
        {IndicatorBackend::trayAndNotify, "tray", [](const DesktopFacts&, SessionKind) { return true; },
         [](const DesktopFacts& f) {
             if (!f.x11Display && !f.waylandDisplay)
                 return msg("Not available: no display.");
             return msg("The tray icon shows the level; warnings come as notifications (%@ has no overlay "
                        "surfaces).",
                        {desktopName(desktopKind(f), f.currentDesktop)});
         }},
    };
    return rows;
}

ClipboardBackend chooseClipboard(const DesktopFacts& f, SessionKind s, PasteBackend paste) {
    if (s == SessionKind::x11)
        return ClipboardBackend::qtX11;
    if (s != SessionKind::wayland)
        return ClipboardBackend::none;
    if (dataControl(f))
        return ClipboardBackend::dataControl;
    // That row is chosen without data-control only where the portal has a clipboard.
    if (paste == PasteBackend::remoteDesktopPortal)
        return ClipboardBackend::remoteDesktop;
    // A Wayland clipboard set by a window without the focus is ignored; XWayland's is not.
    if (f.x11Display)
        return ClipboardBackend::xwaylandSelection;
    return ClipboardBackend::none;
}

SessionKind chooseSession(const DesktopFacts& f, Message* problem) {
    if (f.forcedBackend == "x11") {
        if (f.x11Display)
            return SessionKind::x11;
        *problem = msg("PELLUCAST_BACKEND=x11, but no X display answers (DISPLAY).");
        return SessionKind::none;
    }
    if (f.forcedBackend == "wayland") {
        if (f.waylandDisplay)
            return SessionKind::wayland;
        *problem = msg("PELLUCAST_BACKEND=wayland, but no Wayland compositor answers (WAYLAND_DISPLAY).");
        return SessionKind::none;
    }
    if (!f.forcedBackend.empty()) {
        *problem = msg("PELLUCAST_BACKEND must be “x11” or “wayland”, not “%@”.", {f.forcedBackend});
        return SessionKind::none;
    }
    // In an X11 session a stray WAYLAND_DISPLAY (a nested compositor) does not count.
    if (f.sessionType == "x11" && f.x11Display)
        return SessionKind::x11;
    if (f.waylandDisplay)
        return SessionKind::wayland;
    if (f.x11Display)
        return SessionKind::x11;
    *problem = msg("No display: neither WAYLAND_DISPLAY nor DISPLAY leads to a running desktop.");
    return SessionKind::none;
}

std::string hyprlandModifiers(std::uint64_t families) {
    std::string out;
    const std::pair<std::uint64_t, const char*> names[] = {
        {0x40000, "CTRL"}, {0x80000, "ALT"}, {0x20000, "SHIFT"}, {0x100000, "SUPER"}};
    for (const auto& [bit, name] : names)
        if (families & bit)
            out.append(out.empty() ? "" : " ").append(name);
    return out;
}

std::uint64_t familyOfModifierKeycode(unsigned xkbKeycode) {
    switch (xkbKeycode) {
    case 37:
    case 105:
        return 0x40000; // Control
    case 64:
    case 108:
        return 0x80000; // Alt
    case 50:
    case 62:
        return 0x20000; // Shift
    case 133:
    case 134:
        return 0x100000; // Super
    default:
        return 0;
    }
}

Message line(std::string text) {
    return msg("%@", {std::move(text)});
}

} // namespace

std::string DesktopIntegration::qtPlatform() const {
    switch (session) {
    case SessionKind::x11:
        return "xcb";
    case SessionKind::wayland:
        return "wayland";
    case SessionKind::none:
        break;
    }
    return {};
}

namespace {
DesktopIntegration& activeSlot() {
    static DesktopIntegration integration;
    return integration;
}
} // namespace

const DesktopIntegration& activeIntegration() {
    return activeSlot();
}

void setActiveIntegration(DesktopIntegration integration) {
    activeSlot() = std::move(integration);
}

namespace {
Message& pasteProblemSlot() {
    static Message problem;
    return problem;
}
} // namespace

const Message& pasteProblem() {
    return pasteProblemSlot();
}

void setPasteProblem(Message problem) {
    pasteProblemSlot() = std::move(problem);
}

DesktopIntegration decideIntegration(const DesktopFacts& facts) {
    DesktopIntegration out;
    out.session = chooseSession(facts, &out.sessionProblem);
    out.desktop = desktopKind(facts);
    out.keyboard = pick(keyboardRows(), facts, out.session);
    out.paste = pick(pasteRows(), facts, out.session);
    out.indicator = pick(indicatorRows(), facts, out.session);
    out.clipboard = chooseClipboard(facts, out.session, out.paste.backend);
    if (out.session == SessionKind::wayland) {
        out.dataControl = dataControlGlobal([&](const std::string& name) { return facts.hasGlobal(name); });
        out.fakeInput = facts.fakeInput;
        const bool portal = out.paste.backend == PasteBackend::remoteDesktopPortal ||
                            out.keyboard.backend == KeyboardBackend::globalShortcutsPortal;
        if (portal && facts.portalAppId.empty())
            out.portalIdentity =
                msg("Desktop portals see no application id for this program; started from its "
                    "menu entry, they see %@",
                    {std::string(kDesktopFileId)});
        else if (portal)
            out.portalIdentity = msg("Desktop portals know this program as %@", {facts.portalAppId});
    }
    if (out.session == SessionKind::none) {
        out.keyboard.fix = out.paste.fix = msg("Start Pellucast inside a desktop session.");
        out.keyboard.summary = out.sessionProblem;
    }
    return out;
}

std::string dataControlGlobal(const std::function<bool(const std::string&)>& offered) {
    for (const char* name : {"ext_data_control_manager_v1", "zwlr_data_control_manager_v1"})
        if (offered(name))
            return name;
    return {};
}

std::vector<Message> bindingLines(DesktopKind desktop, const std::optional<BindingKey>& key) {
    // A key the desktop can bind; without one the user picks any free combination.
    switch (desktop) {
    case DesktopKind::sway: {
        // As the application binds it: by symbol where the key has one, and the release of a
        // modifier key with and without its own modifier (real and virtual keyboards differ).
        std::string verb = "bindsym", name = "Mod4+d";
        std::uint64_t own = 0;
        if (key) {
            verb = key->keysym.empty() ? "bindcode" : "bindsym";
            name = sway::modifierPrefix(key->modifiers) + (key->keysym.empty() ? std::to_string(key->xkbKeycode) : key->keysym);
            own = familyOfModifierKeycode(key->xkbKeycode) & ~key->modifiers;
        }
        std::vector<Message> lines = {msg("Add to ~/.config/sway/config, then reload sway (hold the key to talk):"),
                                      line(verb + " --no-repeat " + name + " exec pellucast begin"),
                                      line(verb + " --release " + name + " exec pellucast end")};
        if (own)
            lines.push_back(line(verb + " --release " + sway::modifierPrefix(key->modifiers | own) +
                                 (key->keysym.empty() ? std::to_string(key->xkbKeycode) : key->keysym) +
                                 " exec pellucast end"));
        return lines;
    }
    case DesktopKind::hyprland: {
        const std::string mods = key ? hyprlandModifiers(key->modifiers) : std::string("SUPER");
        const std::string code = "code:" + std::to_string(key ? key->xkbKeycode : 40);
        std::string releaseMods = mods;
        if (key && familyOfModifierKeycode(key->xkbKeycode))
            releaseMods = hyprlandModifiers(key->modifiers | familyOfModifierKeycode(key->xkbKeycode));
        return {msg("Add to ~/.config/hypr/hyprland.conf (hold the key to talk):"),
                line("bind = " + mods + ", " + code + ", exec, pellucast begin"),
                line("bindr = " + releaseMods + ", " + code + ", exec, pellucast end")};
    }
    case DesktopKind::gnome:
        return {msg("In Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, add:"),
                msg("Name: %@", {"Pellucast"}), msg("Command: %@", {"pellucast toggle"}),
                msg("Shortcut: any free key combination (press it once to start, again to finish)")};
    case DesktopKind::kde:
        return {msg("In System Settings → Shortcuts → Add New → Command or Script, add:"),
                msg("Command: %@", {"pellucast toggle"}),
                msg("Shortcut: any free key combination (press it once to start, again to finish)")};
    case DesktopKind::other:
        return {msg("Bind a key of your desktop to this command (press it once to start, again to finish):"),
                line("pellucast toggle")};
    }
    return {};
}

} // namespace pellucast::platform
