#include "platform/wayland/SwayBindings.h"

#include "platform/x11/X11KeyCodes.h"

#include <charconv>
#include <cstdio>

namespace pellucast::platform::sway {

namespace {

constexpr std::string_view kPrefix = "nop pellucast ";

// The left and right key of each family, portable codes.
constexpr std::pair<std::uint64_t, std::array<int, 2>> kFamilyKeys[] = {
    {0x40000, {59, 62}}, {0x80000, {58, 61}}, {0x20000, {56, 60}}, {0x100000, {55, 54}}};

std::string modifiers(std::uint64_t families) {
    std::string out;
    const std::pair<std::uint64_t, const char*> names[] = {
        {0x40000, "Ctrl"}, {0x80000, "Mod1"}, {0x20000, "Shift"}, {0x100000, "Mod4"}};
    for (const auto& [bit, name] : names)
        if (families & bit)
            out += std::string(name) + "+";
    return out;
}

std::string event(const char* type, int code, std::uint64_t flags) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s:%d:%llx", type, code, static_cast<unsigned long long>(flags));
    return buffer;
}

// sway matches a binding against the modifiers held before the key: a modifier key's own
// family counts at its release, not at its press.
void addModifierKey(std::vector<Binding>& out, int code, std::uint64_t othersHeld, std::uint64_t extraFlagsDown) {
    const auto keycode = x11::x11KeycodeFromPortable(code);
    if (!keycode)
        return;
    const std::uint64_t own = familyFlag(code);
    out.push_back({"--no-repeat " + modifiers(othersHeld) + std::to_string(*keycode),
                   event("flags", code, othersHeld | own | sideFlag(code) | extraFlagsDown)});
    out.push_back({"--release " + modifiers(othersHeld | own) + std::to_string(*keycode),
                   event("flags", code, othersHeld)});
}

} // namespace

std::vector<Binding> shortcutBindings(const WatchedShortcut& s) {
    std::vector<Binding> out;
    if (s.required & 0x800000) // Fn never reaches the compositor's bindings
        return out;
    switch (s.shape) {
    case WatchedShortcut::Shape::singleModifier:
        if (familyFlag(s.targetCode))
            addModifierKey(out, s.targetCode, 0, 0);
        break;
    case WatchedShortcut::Shape::modifierChord:
        // The chord is complete when the last of its families goes down, whichever side.
        for (const auto& [family, keys] : kFamilyKeys)
            if (s.required & family)
                for (int code : keys)
                    addModifierKey(out, code, s.required & ~family, 0);
        break;
    case WatchedShortcut::Shape::modifierKey: {
        const auto keycode = x11::x11KeycodeFromPortable(s.targetCode);
        if (!keycode || s.required == 0)
            break;
        const std::string keys = modifiers(s.required) + std::to_string(*keycode);
        out.push_back({"--no-repeat " + keys, event("down", s.targetCode, s.required)});
        out.push_back({"--release " + keys, event("up", s.targetCode, s.required)});
        break;
    }
    }
    return out;
}

Binding escapeBinding() {
    return {"--no-repeat 9", event("down", 53, 0)};
}

std::string bindCommand(const Binding& b) {
    return "bindcode " + b.keys + " " + std::string(kPrefix) + b.event;
}

std::string unbindCommand(const Binding& b) {
    return "unbindcode " + b.keys;
}

std::optional<KeyEvent> eventFromCommand(std::string_view command, std::chrono::nanoseconds time) {
    if (command.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    std::string_view rest = command.substr(kPrefix.size());
    const std::size_t first = rest.find(':');
    const std::size_t second = rest.find(':', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return std::nullopt;
    KeyEvent e;
    const std::string_view type = rest.substr(0, first);
    if (type == "down")
        e.type = KeyEventType::keyDown;
    else if (type == "up")
        e.type = KeyEventType::keyUp;
    else if (type == "flags")
        e.type = KeyEventType::flagsChanged;
    else
        return std::nullopt;
    const std::string_view code = rest.substr(first + 1, second - first - 1);
    const std::string_view flags = rest.substr(second + 1);
    if (std::from_chars(code.data(), code.data() + code.size(), e.keyCode).ec != std::errc{} ||
        std::from_chars(flags.data(), flags.data() + flags.size(), e.flags, 16).ec != std::errc{})
        return std::nullopt;
    e.time = time;
    return e;
}

} // namespace pellucast::platform::sway
