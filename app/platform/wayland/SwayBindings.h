#pragma once

// What the voice shortcut becomes in sway: bindings whose command is a `nop` carrying the
// key event it stands for, so that the binding event sway sends when one fires is turned
// straight back into that event.
//
// Keys are bound by their symbol in the US layout (`bindsym Alt_L`), by keycode only where
// a key has no such name: a keycode means nothing for a virtual keyboard, whose keymap
// is its own (wtype's gives Alt_L keycode 9), while modifiers, Space and the function keys
// carry the same symbol in every layout. Letters therefore follow the symbol on sway.
//
// Measured on sway 1.7: a binding matches the modifiers held before its key, so the
// release of a modifier key comes with its own modifier from a real keyboard and without
// it from a virtual one that does not set modifiers: both are bound. A `--release`
// binding does not fire when another key was pressed while it was held.
//
// Pure and thread-safe.

#include "platform/KeyboardHook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::platform::sway {

struct Binding {
    /// What follows "bind"/"unbind": "sym --release Mod1+Alt_L", or "code ..." for a keycode.
    std::string keys;
    /// The key event, as the `nop` argument: "flags:58:80020".
    std::string event;
    friend bool operator==(const Binding&, const Binding&) = default;
};

/// The bindings of a shortcut's presses and releases; empty when sway cannot bind it
/// (Fn, a chord without modifiers, a key without an X keycode).
std::vector<Binding> shortcutBindings(const WatchedShortcut& shortcut);

/// The modifier prefix sway writes before a key for the modifier families set in
/// `families` (the flag word's Ctrl, Alt, Shift and Super bits), e.g. "Ctrl+Mod1+".
std::string modifierPrefix(std::uint64_t families);
/// The binding of Escape that cancels a running dictation.
Binding escapeBinding();

std::string bindCommand(const Binding& binding);
std::string unbindCommand(const Binding& binding);

/// The US-layout key symbol name of a portable key code ("Alt_L", "space", "a"); empty
/// for keys without one.
std::string keysymName(int portableKeyCode);

/// The key event of a binding event's command, stamped `time`; none for commands that
/// are not ours.
std::optional<KeyEvent> eventFromCommand(std::string_view command, std::chrono::nanoseconds time);

} // namespace pellucast::platform::sway
