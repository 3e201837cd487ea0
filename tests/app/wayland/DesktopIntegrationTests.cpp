#include "dictation/DesktopReport.h"
#include "platform/DesktopIntegration.h"
#include "platform/KeyboardSession.h"
#include "platform/wayland/SwayBindings.h"
#include "settings/LocCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace pellucast;
using namespace pellucast::platform;

namespace {

// What each desktop offered when tried, or as its release notes say.
const std::map<std::string, unsigned> kWlroots = {
    {"wl_seat", 7}, {"zwlr_layer_shell_v1", 4}, {"zwlr_data_control_manager_v1", 2},
    {"zwp_virtual_keyboard_manager_v1", 1}, {"zwp_input_method_manager_v2", 1}};
const std::map<std::string, unsigned> kKWin527 = {
    {"wl_seat", 7}, {"zwlr_layer_shell_v1", 4}, {"zwlr_data_control_manager_v1", 2},
    {"zwp_text_input_manager_v3", 1}};
const std::map<std::string, unsigned> kKWin6 = {
    {"wl_seat", 9}, {"zwlr_layer_shell_v1", 5}, {"ext_data_control_manager_v1", 1},
    {"zwlr_data_control_manager_v1", 2}};
const std::map<std::string, unsigned> kMutter = {{"wl_seat", 8}, {"zwp_text_input_manager_v3", 1}};
// A wlroots compositor that has dropped the wlroots clipboard protocol for the standard one.
const std::map<std::string, unsigned> kExtOnly = {
    {"wl_seat", 9}, {"zwlr_layer_shell_v1", 5}, {"ext_data_control_manager_v1", 1},
    {"zwp_virtual_keyboard_manager_v1", 1}, {"zwp_input_method_manager_v2", 1}};

DesktopFacts wayland(std::string desktop, std::map<std::string, unsigned> globals, PortalVersions portals = {}) {
    DesktopFacts f;
    f.sessionType = "wayland";
    f.currentDesktop = std::move(desktop);
    f.waylandDisplay = true;
    f.x11Display = true; // XWayland
    f.x11Keys = KeyAccess::available;
    f.globals = std::move(globals);
    f.portals = portals;
    return f;
}

struct Row {
    const char* name;
    DesktopFacts facts;
    SessionKind session;
    DesktopKind desktop;
    const char* keyboard;
    const char* paste;
    const char* indicator;
};

std::vector<Row> rows() {
    DesktopFacts x11;
    x11.sessionType = "x11";
    x11.currentDesktop = "XFCE";
    x11.x11Display = true;
    x11.x11Keys = KeyAccess::available;
    DesktopFacts x11NoXTest = x11;
    x11NoXTest.x11Keys = KeyAccess::noXTest;
    DesktopFacts nested = x11; // a compositor started inside an X11 session
    nested.waylandDisplay = true;
    nested.globals = kWlroots;
    DesktopFacts sway = wayland("sway", kWlroots);
    sway.swayIpc = true;
    DesktopFacts hyprland = wayland("Hyprland", kWlroots, {1, 2, 0});
    hyprland.hyprland = true;
    DesktopFacts forcedX11 = sway;
    forcedX11.forcedBackend = "x11";
    DesktopFacts forcedWaylandWithout = x11;
    forcedWaylandWithout.forcedBackend = "wayland";
    DesktopFacts noDisplay;
    auto withFakeInput = kKWin527;
    withFakeInput["org_kde_kwin_fake_input"] = 4;
    DesktopFacts plasmaFakeInput = wayland("KDE", withFakeInput, {1, 1, 0});
    auto kwin6FakeInput = kKWin6;
    kwin6FakeInput.erase("zwlr_data_control_manager_v1");
    kwin6FakeInput["org_kde_kwin_fake_input"] = 5;
    auto extNoKeys = kExtOnly;
    extNoKeys.erase("zwp_virtual_keyboard_manager_v1");
    extNoKeys.erase("zwp_input_method_manager_v2");
    DesktopFacts gnomeEvdev = wayland("GNOME", kMutter, {0, 1, 0});
    gnomeEvdev.evdevEnabled = true;
    gnomeEvdev.readableInputDevices = 2;
    DesktopFacts gnomeEvdevDenied = wayland("GNOME", kMutter, {1, 2, 1});
    gnomeEvdevDenied.evdevEnabled = true;
    return {
        {"X11", x11, SessionKind::x11, DesktopKind::other, "x11", "x11-xtest", "x11-window"},
        {"X11 without XTEST", x11NoXTest, SessionKind::x11, DesktopKind::other, "unavailable", "copy-only",
         "x11-window"},
        {"X11 session with a nested compositor", nested, SessionKind::x11, DesktopKind::other, "x11",
         "x11-xtest", "x11-window"},
        {"sway", sway, SessionKind::wayland, DesktopKind::sway, "sway-ipc", "input-method", "layer-shell"},
        {"Hyprland", hyprland, SessionKind::wayland, DesktopKind::hyprland, "portal-shortcuts", "input-method",
         "layer-shell"},
        {"GNOME 43", wayland("GNOME", kMutter, {0, 1, 0}), SessionKind::wayland, DesktopKind::gnome,
         "commands", "copy-only", "tray"},
        {"GNOME 48", wayland("ubuntu:GNOME", kMutter, {1, 2, 1}), SessionKind::wayland, DesktopKind::gnome,
         "portal-shortcuts", "remote-desktop", "tray"},
        {"Plasma 5.27", wayland("KDE", kKWin527, {1, 1, 0}), SessionKind::wayland, DesktopKind::kde,
         "portal-shortcuts", "remote-desktop", "layer-shell"},
        {"Plasma 5.27, fake input granted by the desktop file", plasmaFakeInput, SessionKind::wayland,
         DesktopKind::kde, "portal-shortcuts", "kwin-fake-input", "layer-shell"},
        {"Plasma 6", wayland("KDE", kKWin6, {1, 2, 1}), SessionKind::wayland, DesktopKind::kde, "portal-shortcuts",
         "remote-desktop", "layer-shell"},
        {"ext-data-control only, with a virtual keyboard", wayland("niri", kExtOnly), SessionKind::wayland,
         DesktopKind::other, "commands", "input-method", "layer-shell"},
        {"Plasma 6, ext-data-control only, fake input granted", wayland("KDE", kwin6FakeInput, {1, 2, 1}),
         SessionKind::wayland, DesktopKind::kde, "portal-shortcuts", "kwin-fake-input", "layer-shell"},
        {"ext-data-control only, nothing types", wayland("niri", extNoKeys), SessionKind::wayland,
         DesktopKind::other, "commands", "copy-only", "layer-shell"},
        {"GNOME 43, keyboards read (opted in, input group)", gnomeEvdev, SessionKind::wayland, DesktopKind::gnome,
         "evdev", "copy-only", "tray"},
        {"opted in without a readable keyboard", gnomeEvdevDenied, SessionKind::wayland, DesktopKind::gnome,
         "portal-shortcuts", "remote-desktop", "tray"},
        {"PELLUCAST_BACKEND=x11 in sway", forcedX11, SessionKind::x11, DesktopKind::sway, "x11", "x11-xtest",
         "x11-window"},
        {"PELLUCAST_BACKEND=wayland without a compositor", forcedWaylandWithout, SessionKind::none,
         DesktopKind::other, "", "", ""},
        {"no display", noDisplay, SessionKind::none, DesktopKind::other, "", "", ""},
    };
}

} // namespace

TEST(DesktopIntegration, EachDesktopGetsItsBackends) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const DesktopIntegration i = decideIntegration(row.facts);
        EXPECT_EQ(i.session, row.session);
        EXPECT_EQ(i.desktop, row.desktop);
        if (row.session == SessionKind::none) {
            EXPECT_FALSE(i.sessionProblem.empty());
            EXPECT_EQ(i.qtPlatform(), "");
            continue;
        }
        EXPECT_EQ(i.keyboard.id, row.keyboard);
        EXPECT_EQ(i.paste.id, row.paste);
        EXPECT_EQ(i.indicator.id, row.indicator);
        EXPECT_EQ(i.qtPlatform(), row.session == SessionKind::x11 ? "xcb" : "wayland");
    }
}

// Copy-only must really copy: on GNOME 43/44 a Wayland window without the focus cannot set
// the clipboard, so the text goes to XWayland's X11 selection, which mutter bridges.
TEST(DesktopIntegration, EachDesktopCopiesWhereItsClipboardReachesWaylandWindows) {
    DesktopFacts x11;
    x11.sessionType = "x11";
    x11.x11Display = true;
    x11.x11Keys = KeyAccess::available;
    DesktopFacts gnome43NoXwayland = wayland("GNOME", kMutter, {0, 1, 0});
    gnome43NoXwayland.x11Display = false;
    gnome43NoXwayland.x11Keys = KeyAccess::noDisplay;
    DesktopFacts gnomeEvdev = wayland("GNOME", kMutter, {0, 1, 0});
    gnomeEvdev.evdevEnabled = true;
    gnomeEvdev.readableInputDevices = 2;
    const struct {
        const char* name;
        DesktopFacts facts;
        ClipboardBackend clipboard;
        const char* pasteSummary; // of copy-only, "" for another paste backend
    } cases[] = {
        {"X11", x11, ClipboardBackend::qtX11, ""},
        {"sway", wayland("sway", kWlroots), ClipboardBackend::dataControl, ""},
        {"Plasma 5.27: data-control beside the portal", wayland("KDE", kKWin527, {1, 1, 0}),
         ClipboardBackend::dataControl, ""},
        {"GNOME 48: the portal's clipboard", wayland("GNOME", kMutter, {1, 2, 1}),
         ClipboardBackend::remoteDesktop, ""},
        {"GNOME 43: XWayland's selection", wayland("GNOME", kMutter, {0, 1, 0}),
         ClipboardBackend::xwaylandSelection,
         "Copy only: %@ lets no program type; the text is left on the clipboard."},
        {"GNOME 43 with its keyboards read", gnomeEvdev, ClipboardBackend::xwaylandSelection,
         "Copy only: %@ lets no program type; the text is left on the clipboard."},
        {"GNOME 43 without XWayland: nothing copies, and it says so", gnome43NoXwayland,
         ClipboardBackend::none, "Not available: %@ lets no program type or set the clipboard."},
        {"no display", DesktopFacts{}, ClipboardBackend::none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopIntegration i = decideIntegration(c.facts);
        EXPECT_EQ(i.clipboard, c.clipboard);
        if (*c.pasteSummary) {
            EXPECT_EQ(i.paste.summary.key, c.pasteSummary);
        }
    }
}

TEST(DesktopIntegration, WhatIsMissingComesWithTheOneThingToDo) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const DesktopIntegration i = decideIntegration(row.facts);
        EXPECT_EQ(i.keyboard.fix.empty(), i.keyboard.backend != KeyboardBackend::commands);
        EXPECT_EQ(i.paste.fix.empty(), i.paste.backend != PasteBackend::copyOnly);
        // Every text shown is an interface key, so it is translated.
        for (const Message* m : {&i.sessionProblem, &i.keyboard.summary, &i.keyboard.fix, &i.paste.summary,
                                 &i.paste.fix, &i.indicator.summary, &i.indicator.fix})
            if (!m->empty()) {
                EXPECT_TRUE(locCatalogue().contains(QString::fromStdString(m->key))) << m->key;
            }
    }
}

TEST(DesktopIntegration, RemoteDesktopSaysWhetherTheApprovalIsKept) {
    struct Case {
        unsigned version;
        bool stored;
        const char* says;
    };
    const Case cases[] = {
        {1, false, "this desktop asks for approval at every start"},
        {1, true, "this desktop asks for approval at every start"}, // a 1.16 portal cannot use a token
        {2, false, "the desktop asks once, then the approval is stored"},
        {2, true, "your approval is stored"},
    };
    for (const Case& c : cases) {
        DesktopFacts f = wayland("KDE", kKWin6, {1, c.version, 0});
        f.remoteDesktopApprovalStored = c.stored;
        const DesktopIntegration i = decideIntegration(f);
        ASSERT_EQ(i.paste.id, "remote-desktop");
        EXPECT_NE(i.paste.summary.key.find(c.says), std::string::npos) << c.version << c.stored;
    }
}

TEST(DesktopIntegration, DataControlIsTheProtocolTheClipboardSpeaks) {
    // The standard protocol wins where both are offered.
    EXPECT_EQ(decideIntegration(wayland("KDE", kKWin6)).dataControl, "ext_data_control_manager_v1");
    EXPECT_EQ(decideIntegration(wayland("KDE", {{"ext_data_control_manager_v1", 1}})).dataControl,
              "ext_data_control_manager_v1");
    EXPECT_EQ(decideIntegration(wayland("sway", kWlroots)).dataControl, "zwlr_data_control_manager_v1");
    EXPECT_EQ(decideIntegration(wayland("GNOME", kMutter)).dataControl, "");
    DesktopFacts x11;
    x11.sessionType = "x11";
    x11.x11Display = true;
    x11.x11Keys = KeyAccess::available;
    x11.globals = kKWin6; // a nested compositor's globals are not this session's
    EXPECT_EQ(decideIntegration(x11).dataControl, "");

    // Without XWayland, a compositor that has only the standard protocol still takes the
    // clipboard: the text is left on it rather than reported as impossible.
    auto extNoKeys = kExtOnly;
    extNoKeys.erase("zwp_virtual_keyboard_manager_v1");
    extNoKeys.erase("zwp_input_method_manager_v2");
    DesktopFacts pure = wayland("niri", extNoKeys);
    pure.x11Display = false;
    EXPECT_EQ(decideIntegration(pure).paste.summary.key.rfind("Copy only", 0), 0u);
}

TEST(DesktopIntegration, AnUnknownForcedBackendIsRefusedByName) {
    DesktopFacts f = wayland("sway", kWlroots);
    f.forcedBackend = "mir";
    const DesktopIntegration i = decideIntegration(f);
    EXPECT_EQ(i.session, SessionKind::none);
    ASSERT_EQ(i.sessionProblem.args.size(), 1u);
    EXPECT_EQ(i.sessionProblem.args[0], "mir");
}

TEST(DesktopIntegration, BindingLinesNameTheShortcutsKeys) {
    struct Case {
        const char* name;
        DesktopKind desktop;
        VoiceShortcut shortcut;
        std::vector<std::string> configLines;
    };
    const VoiceShortcut leftAlt = VoiceShortcut::defaultShortcut();
    const VoiceShortcut altSpace{{58}, 49};
    const VoiceShortcut ctrlAlt = VoiceShortcut::normalized(std::vector<int>{59, 58}, std::nullopt);
    const VoiceShortcut fn{{63}, std::nullopt};
    const std::vector<Case> cases = {
        {"sway, Left Alt alone", DesktopKind::sway, leftAlt,
         {"bindsym --no-repeat Alt_L exec pellucast begin", "bindsym --release Alt_L exec pellucast end",
          "bindsym --release Mod1+Alt_L exec pellucast end"}},
        {"sway, Alt+Space", DesktopKind::sway, altSpace,
         {"bindsym --no-repeat Mod1+space exec pellucast begin", "bindsym --release Mod1+space exec pellucast end"}},
        {"sway, Ctrl+Alt", DesktopKind::sway, ctrlAlt,
         {"bindsym --no-repeat Ctrl+Alt_L exec pellucast begin", "bindsym --release Ctrl+Alt_L exec pellucast end",
          "bindsym --release Ctrl+Mod1+Alt_L exec pellucast end"}},
        {"sway, Fn cannot be bound", DesktopKind::sway, fn,
         {"bindsym --no-repeat Mod4+d exec pellucast begin", "bindsym --release Mod4+d exec pellucast end"}},
        {"Hyprland, Left Alt alone", DesktopKind::hyprland, leftAlt,
         {"bind = , code:64, exec, pellucast begin", "bindr = ALT, code:64, exec, pellucast end"}},
        {"Hyprland, Alt+Space", DesktopKind::hyprland, altSpace,
         {"bind = ALT, code:65, exec, pellucast begin", "bindr = ALT, code:65, exec, pellucast end"}},
        {"another desktop", DesktopKind::other, leftAlt, {"pellucast toggle"}},
        {"GNOME", DesktopKind::gnome, leftAlt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> config;
        std::vector<std::string> args;
        for (const Message& m : bindingLines(c.desktop, bindingKeyFor(c.shortcut))) {
            if (m.key == "%@") {
                config.push_back(m.args.at(0));
            } else {
                EXPECT_TRUE(locCatalogue().contains(QString::fromStdString(m.key))) << m.key;
            }
            args.insert(args.end(), m.args.begin(), m.args.end());
        }
        EXPECT_EQ(config, c.configLines);
        if (c.desktop == DesktopKind::gnome) {
            EXPECT_NE(std::find(args.begin(), args.end(), "pellucast toggle"), args.end());
        }
    }
}

TEST(SwayBindings, EachShortcutShapeBindsItsPressesAndReleases) {
    using sway::Binding;
    using Shape = WatchedShortcut::Shape;
    struct Case {
        const char* name;
        WatchedShortcut shortcut;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {"Left Alt alone",
         {Shape::singleModifier, 58, 0x80000},
         {"bindsym --no-repeat Alt_L nop pellucast flags:58:80020",
          "bindsym --release Alt_L nop pellucast flags:58:0",
          "bindsym --release Mod1+Alt_L nop pellucast flags:58:0"}},
        {"Alt+Space",
         {Shape::modifierKey, 49, 0x80000},
         {"bindsym --no-repeat Mod1+space nop pellucast down:49:80000",
          "bindsym --release Mod1+space nop pellucast up:49:80000"}},
        {"Fn cannot be bound", {Shape::singleModifier, 63, 0x800000}, {}},
        {"a key without modifiers is not a shortcut", {Shape::modifierKey, 49, 0}, {}},
        {"a function key alone is",
         {Shape::modifierKey, 101, 0},
         {"bindsym --no-repeat F9 nop pellucast down:101:0", "bindsym --release F9 nop pellucast up:101:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> commands;
        for (const Binding& b : sway::shortcutBindings(c.shortcut))
            commands.push_back(sway::bindCommand(b));
        EXPECT_EQ(commands, c.commands);
    }
    // A chord binds the last-pressed key of each family, either side, with the others held.
    const auto chord = sway::shortcutBindings({Shape::modifierChord, kNoKey, 0x40000 | 0x80000});
    EXPECT_EQ(chord.size(), 12u);
    EXPECT_EQ(sway::bindCommand(chord.front()), "bindsym --no-repeat Mod1+Control_L nop pellucast flags:59:c0001");
    EXPECT_EQ(sway::unbindCommand(chord.front()), "unbindsym --no-repeat Mod1+Control_L");
}

TEST(SwayBindings, BindingCommandsTurnBackIntoTheirKeyEvents) {
    using namespace std::chrono_literals;
    const auto bindings = sway::shortcutBindings({WatchedShortcut::Shape::singleModifier, 61, 0x80000});
    ASSERT_FALSE(bindings.empty());
    const auto press = sway::eventFromCommand("nop pellucast " + bindings.front().event, 5ms);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->type, KeyEventType::flagsChanged);
    EXPECT_EQ(press->keyCode, 61);
    EXPECT_EQ(press->flags, 0x80000u | kRightOptionSide);
    EXPECT_EQ(press->time, 5ms);
    for (const char* foreign : {"nop esc", "exec foot", "nop pellucast flags:58", "nop pellucast jump:1:0",
                                "nop pellucast down:x:0"})
        EXPECT_FALSE(sway::eventFromCommand(foreign, 0ms)) << foreign;
}

// What each keyboard backend refuses, what it says about a shortcut it takes, and
// whether the user needs a cancel shortcut in place of Escape.
TEST(KeyboardCapabilities, EachBackendRefusesOrQualifiesTheShapesItCannotServe) {
    using Codes = std::vector<int>;
    const std::string fnElsewhere =
        "This desktop does not report the Fn key to applications, so a voice shortcut with Fn cannot work here. "
        "Choose another shortcut.";
    const std::string fnOnX11 = keyboardCapabilities(KeyboardBackend::x11).fnKeyMissing;
    const std::string fnOnSway = keyboardCapabilities(KeyboardBackend::swayIpc).fnKeyMissing;
    const std::string chord = KeyboardCapabilities::kModifierChordMissing;
    const std::string unbound = KeyboardCapabilities::kNothingBound;
    const std::string swayRelease = "sway does not report the release of a modifier key when another key was "
                                    "pressed while it was held: a dictation started that way ends when you next "
                                    "press the shortcut, or with Escape.";
    const std::string evdevKeys = "The keyboards are read directly, so the shortcut's keys also reach the "
                                  "window in front.";
    struct Case {
        KeyboardBackend backend;
        Codes modifiers;
        std::optional<int> key;
        std::string refused; // empty: taken
        std::string notice;  // empty: nothing to say
    } cases[] = {
        {KeyboardBackend::x11, {58}, {}, "", ""},
        {KeyboardBackend::x11, {59, 58}, {}, "", ""},
        {KeyboardBackend::x11, {58}, 49, "", ""},
        {KeyboardBackend::x11, {63}, {}, fnOnX11, ""},
        {KeyboardBackend::swayIpc, {63}, 40, fnOnSway, ""},
        {KeyboardBackend::swayIpc, {61}, {}, "", swayRelease},
        {KeyboardBackend::swayIpc, {59, 58}, {}, "", swayRelease},
        {KeyboardBackend::swayIpc, {58}, 49, "", ""},
        {KeyboardBackend::globalShortcutsPortal, {59, 58}, {}, chord, ""},
        {KeyboardBackend::globalShortcutsPortal, {62}, {}, "", ""},
        {KeyboardBackend::globalShortcutsPortal, {59, 58, 56}, 40, "", ""},
        {KeyboardBackend::globalShortcutsPortal, {63}, {}, fnElsewhere, ""},
        {KeyboardBackend::evdev, {58}, 49, "", evdevKeys},
        {KeyboardBackend::evdev, {59, 58}, {}, "", ""},
        {KeyboardBackend::evdev, {63}, {}, fnElsewhere, ""},
        {KeyboardBackend::commands, {58}, {}, "", unbound},
        {KeyboardBackend::commands, {58}, 49, "", unbound},
        {KeyboardBackend::commands, {63}, {}, fnElsewhere, ""},
    };
    ASSERT_NE(fnOnX11, fnElsewhere);
    for (const Case& c : cases) {
        const KeyboardCapabilities k = keyboardCapabilities(c.backend);
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.backend) << " " << testing::PrintToString(c.modifiers)
                                        << " key " << c.key.value_or(-1));
        const char* refused = k.whyUndeliverable(c.modifiers, c.key);
        EXPECT_EQ(refused ? std::string(refused) : std::string(), c.refused);
        EXPECT_EQ(k.canDeliver(c.modifiers, c.key), c.refused.empty());
        if (c.refused.empty()) {
            const char* notice = k.notice(c.modifiers, c.key);
            EXPECT_EQ(notice ? std::string(notice) : std::string(), c.notice);
        }
        for (const std::string& text : {c.refused, c.notice}) {
            if (!text.empty()) {
                EXPECT_TRUE(locCatalogue().contains(QString::fromStdString(text))) << "not translated: " << text;
            }
        }
    }

    // Escape is taken from other windows only by a backend that sees every key or binds it
    // per dictation; the portal binds for good, and the command fallback binds nothing.
    const std::pair<KeyboardBackend, bool> escape[] = {{KeyboardBackend::x11, true},
                                                       {KeyboardBackend::swayIpc, true},
                                                       {KeyboardBackend::evdev, true},
                                                       {KeyboardBackend::globalShortcutsPortal, false},
                                                       {KeyboardBackend::commands, false}};
    for (auto [backend, cancels] : escape)
        EXPECT_EQ(keyboardCapabilities(backend).escapeCancels, cancels) << static_cast<int>(backend);
    EXPECT_FALSE(keyboardCapabilities(KeyboardBackend::commands).bindsShortcuts);
}
