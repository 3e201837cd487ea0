#include "platform/wayland/VirtualKeyboardInjector.h"

#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/PasteKeystroke.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <nlohmann/json.hpp>
#include <wayland-client.h>

#include <chrono>
#include <sys/mman.h>
#include <unistd.h>

namespace pellucast::platform::wayland {

namespace {

// evdev codes of the keys the keymap holds (X keycodes are these + 8).
constexpr std::uint32_t kLeftCtrl = 29;
constexpr std::uint32_t kLeftShift = 42;
constexpr std::uint32_t kV = 47;
constexpr std::uint32_t kInsert = 110;
// Core modifier masks (fixed by XKB: Shift is bit 0, Control bit 2).
constexpr std::uint32_t kShiftMask = 1u << 0;
constexpr std::uint32_t kControlMask = 1u << 2;
constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;

std::uint32_t milliseconds() {
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

} // namespace

std::string VirtualKeyboardInjector::keymap() {
    // Self-contained (no includes), so it compiles the same in the compositor and in
    // every client it is handed to.
    return R"(xkb_keymap {
xkb_keycodes "pellucast" {
    minimum = 8;
    maximum = 255;
    <LCTL> = 37;
    <LFSH> = 50;
    <AB04> = 55;
    <INS> = 118;
};
xkb_types "pellucast" {
    type "ONE_LEVEL" {
        modifiers = none;
        level_name[Level1] = "Any";
    };
    type "ALPHABETIC" {
        modifiers = Shift+Lock;
        map[Shift] = Level2;
        map[Lock] = Level2;
        level_name[Level1] = "Base";
        level_name[Level2] = "Caps";
    };
};
xkb_compatibility "pellucast" {
};
xkb_symbols "pellucast" {
    key <LCTL> { type = "ONE_LEVEL", [ Control_L ] };
    key <LFSH> { type = "ONE_LEVEL", [ Shift_L ] };
    key <AB04> { type = "ALPHABETIC", [ v, V ] };
    key <INS> { type = "ONE_LEVEL", [ Insert ] };
    modifier_map Control { <LCTL> };
    modifier_map Shift { <LFSH> };
};
};
)";
}

VirtualKeyboardInjector::VirtualKeyboardInjector(WaylandDisplay& display, FocusQuery focusedApp)
    : m_display(display), m_focusedApp(std::move(focusedApp)) {}

VirtualKeyboardInjector::~VirtualKeyboardInjector() {
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    m_display.flush();
}

bool VirtualKeyboardInjector::ensureKeyboard() {
    if (m_keyboard)
        return !m_display.broken();
    if (!m_display.seat())
        return false;
    m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        m_display.bind("zwp_virtual_keyboard_manager_v1", &zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!m_manager)
        return false;
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_display.seat());
    const std::string map = keymap();
    const int fd = memfd_create("pellucast-keymap", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(map.size() + 1)) != 0 ||
        ::write(fd, map.c_str(), map.size() + 1) != ssize_t(map.size() + 1)) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, 1 /* xkb v1 */, fd, std::uint32_t(map.size() + 1));
    close(fd);
    // A compositor that refuses the device says so now, not in the middle of a paste.
    return m_display.roundtrip() && !m_display.broken();
}

bool VirtualKeyboardInjector::available() {
    return ensureKeyboard();
}

std::optional<PasteKeystroke> VirtualKeyboardInjector::keystrokeForFocus() {
    if (!ensureKeyboard())
        return std::nullopt;
    const std::optional<FocusedApp> app = m_focusedApp ? m_focusedApp() : std::nullopt;
    if (!app)
        return PasteKeystroke::ctrlV;
    if (!app->appId.empty())
        return x11::pasteKeystrokeFor(app->appId, "");
    return x11::pasteKeystrokeFor(app->instance, app->className);
}

bool VirtualKeyboardInjector::postPaste(PasteKeystroke keystroke) {
    if (!ensureKeyboard())
        return false;
    const std::uint32_t t = milliseconds();
    auto key = [&](std::uint32_t code, std::uint32_t state) { zwp_virtual_keyboard_v1_key(m_keyboard, t, code, state); };
    auto mods = [&](std::uint32_t depressed) { zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, 0, 0, 0); };
    switch (keystroke) {
    case PasteKeystroke::ctrlV:
        key(kLeftCtrl, kPressed);
        mods(kControlMask);
        key(kV, kPressed);
        key(kV, kReleased);
        key(kLeftCtrl, kReleased);
        mods(0);
        break;
    case PasteKeystroke::ctrlShiftV:
        key(kLeftCtrl, kPressed);
        key(kLeftShift, kPressed);
        mods(kControlMask | kShiftMask);
        key(kV, kPressed);
        key(kV, kReleased);
        key(kLeftShift, kReleased);
        key(kLeftCtrl, kReleased);
        mods(0);
        break;
    case PasteKeystroke::shiftInsert:
        key(kLeftShift, kPressed);
        mods(kShiftMask);
        key(kInsert, kPressed);
        key(kInsert, kReleased);
        key(kLeftShift, kReleased);
        mods(0);
        break;
    }
    return m_display.flush();
}

std::optional<FocusedApp> swayFocusedApp() {
    std::string error;
    auto ipc = sway::SwayIpc::connect(&error);
    if (!ipc)
        return std::nullopt;
    const auto tree = ipc->request(sway::MessageType::getTree, "", std::chrono::milliseconds(300));
    if (!tree)
        return std::nullopt;
    const auto json = nlohmann::json::parse(*tree, nullptr, false);
    // Depth first through tiled and floating containers to the focused one.
    std::function<std::optional<FocusedApp>(const nlohmann::json&)> find =
        [&](const nlohmann::json& node) -> std::optional<FocusedApp> {
        if (!node.is_object())
            return std::nullopt;
        if (node.value("focused", false)) {
            FocusedApp app;
            if (node.contains("app_id") && node["app_id"].is_string())
                app.appId = node["app_id"].get<std::string>();
            if (const auto p = node.find("window_properties"); p != node.end() && p->is_object()) {
                app.instance = p->value("instance", std::string());
                app.className = p->value("class", std::string());
            }
            return app;
        }
        for (const char* list : {"nodes", "floating_nodes"})
            if (const auto it = node.find(list); it != node.end() && it->is_array())
                for (const auto& child : *it)
                    if (auto found = find(child))
                        return found;
        return std::nullopt;
    };
    return find(json);
}

} // namespace pellucast::platform::wayland
