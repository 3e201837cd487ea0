#pragma once

// What the voice shortcut becomes in sway: `bindcode` bindings whose command is a `nop`
// carrying the key event it stands for, so that the binding event sway sends when one
// fires is turned straight back into that event. Keys are X keycodes (the place on the
// keyboard), so a layout switch keeps the shortcut, as on X11.
//
// Pure and thread-safe.

#include "platform/KeyboardHook.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::platform::sway {

struct Binding {
    /// Flags and key as `bindcode` takes them: "--release Mod1+64".
    std::string keys;
    /// The key event, as the `nop` argument: "flags:58:80020".
    std::string event;
    friend bool operator==(const Binding&, const Binding&) = default;
};

/// The bindings of a shortcut's presses and releases; empty when sway cannot bind it
/// (Fn, a chord without modifiers, a key without an X keycode).
std::vector<Binding> shortcutBindings(const WatchedShortcut& shortcut);
/// The binding of Escape that cancels a running dictation.
Binding escapeBinding();

std::string bindCommand(const Binding& binding);
std::string unbindCommand(const Binding& binding);

/// The key event of a binding event's command, stamped `time`; none for commands that
/// are not ours.
std::optional<KeyEvent> eventFromCommand(std::string_view command, std::chrono::nanoseconds time);

} // namespace pellucast::platform::sway
