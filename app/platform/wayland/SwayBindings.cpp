#include "platform/wayland/SwayBindings.h"

#include "platform/x11/X11KeyCodes.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace pellucast::platform::sway {

namespace {

constexpr std::string_view kPrefix = "nop pellucast ";

// The left and right key of each family, portable codes.
constexpr std::pair<std::uint64_t, std::array<int, 2>> kFamilyKeys[] = {
    {0x40000, {59, 62}}, {0x80000, {58, 61}}, {0x20000, {56, 60}}, {0x100000, {55, 54}}};

// Portable key codes and their US symbols.
constexpr std::pair<int, const char*> kKeysyms[] = {
    {0, "a"}, {1, "s"}, {2, "d"}, {3, "f"}, {4, "h"}, {5, "g"}, {6, "z"}, {7, "x"}, {8, "c"}, {9, "v"},
    {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {18, "1"}, {19, "2"},
    {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "equal"}, {25, "9"}, {26, "7"}, {27, "minus"},
    {28, "8"}, {29, "0"}, {30, "bracketright"}, {31, "o"}, {32, "u"}, {33, "bracketleft"}, {34, "i"},
    {35, "p"}, {36, "Return"}, {37, "l"}, {38, "j"}, {39, "apostrophe"}, {40, "k"}, {41, "semicolon"},
    {42, "backslash"}, {43, "comma"}, {44, "slash"}, {45, "n"}, {46, "m"}, {47, "period"}, {48, "Tab"},
    {49, "space"}, {50, "grave"}, {51, "BackSpace"}, {53, "Escape"}, {54, "Super_R"}, {55, "Super_L"},
    {56, "Shift_L"}, {57, "Caps_Lock"}, {58, "Alt_L"}, {59, "Control_L"}, {60, "Shift_R"}, {61, "Alt_R"},
    {62, "Control_R"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {99, "F3"}, {100, "F8"}, {101, "F9"},
    {103, "F11"}, {105, "F13"}, {107, "F14"}, {109, "F10"}, {111, "F12"}, {113, "F15"}, {114, "Help"},
    {115, "Home"}, {116, "Prior"}, {117, "Delete"}, {118, "F4"}, {119, "End"}, {120, "F2"}, {121, "Next"},
    {122, "F1"}, {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"}};

std::string event(const char* type, int code, std::uint64_t flags) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s:%d:%llx", type, code, static_cast<unsigned long long>(flags));
    return buffer;
}

// "bindsym Alt_L" or, for a key without a symbol name, "bindcode 64"; empty when neither.
std::string key(int code) {
    if (std::string name = keysymName(code); !name.empty())
        return name;
    const auto keycode = x11::x11KeycodeFromPortable(code);
    return keycode ? std::string("#").append(std::to_string(*keycode)) : std::string();
}

Binding binding(const std::string& flags, std::uint64_t held, const std::string& k, std::string e) {
    // "#64" marks a keycode.
    const bool code = k.starts_with("#");
    return {(code ? "code " : "sym ") + flags + " " + modifierPrefix(held) + (code ? k.substr(1) : k), std::move(e)};
}

void addModifierKey(std::vector<Binding>& out, int code, std::uint64_t othersHeld) {
    const std::string k = key(code);
    if (k.empty())
        return;
    const std::uint64_t own = familyFlag(code);
    const std::string released = event("flags", code, othersHeld);
    out.push_back(binding("--no-repeat", othersHeld, k, event("flags", code, othersHeld | own | sideFlag(code))));
    out.push_back(binding("--release", othersHeld, k, released));
    out.push_back(binding("--release", othersHeld | own, k, released));
}

} // namespace

std::vector<Binding> shortcutBindings(const WatchedShortcut& s) {
    std::vector<Binding> out;
    if (s.required & 0x800000) // Fn never reaches the compositor's bindings
        return out;
    switch (s.shape) {
    case WatchedShortcut::Shape::singleModifier:
        if (familyFlag(s.targetCode))
            addModifierKey(out, s.targetCode, 0);
        break;
    case WatchedShortcut::Shape::modifierChord:
        // The chord is complete when the last of its families goes down, whichever side.
        for (const auto& [family, keys] : kFamilyKeys)
            if (s.required & family)
                for (int code : keys)
                    addModifierKey(out, code, s.required & ~family);
        break;
    case WatchedShortcut::Shape::modifierKey: {
        const std::string k = key(s.targetCode);
        // Without modifiers only a key that types nothing (a function key) may be taken.
        const bool functionKey = k.size() > 1 && k[0] == 'F' && k[1] >= '1' && k[1] <= '9';
        if (k.empty() || (s.required == 0 && !functionKey))
            break;
        out.push_back(binding("--no-repeat", s.required, k, event("down", s.targetCode, s.required)));
        out.push_back(binding("--release", s.required, k, event("up", s.targetCode, s.required)));
        break;
    }
    }
    return out;
}

Binding escapeBinding() {
    return binding("--no-repeat", 0, "Escape", event("down", 53, 0));
}

std::string keysymName(int portableKeyCode) {
    for (const auto& [code, name] : kKeysyms)
        if (code == portableKeyCode)
            return name;
    return {};
}

// `keys` starts with "sym " or "code ": the command is bindsym or bindcode.
std::string bindCommand(const Binding& b) {
    return "bind" + b.keys + " " + std::string(kPrefix) + b.event;
}

std::string unbindCommand(const Binding& b) {
    return "unbind" + b.keys;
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

std::string modifierPrefix(std::uint64_t families) {
    std::string out;
    const std::pair<std::uint64_t, const char*> names[] = {
        {0x40000, "Ctrl"}, {0x80000, "Mod1"}, {0x20000, "Shift"}, {0x100000, "Mod4"}};
    for (const auto& [bit, name] : names)
        if (families & bit)
            out += std::string(name) + "+";
    return out;
}

} // namespace pellucast::platform::sway
