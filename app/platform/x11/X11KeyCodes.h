#pragma once

// The fixed positional table between X keycodes and the portable key codes that the
// voice shortcut stores (58 Left Alt/Option, 49 Space, 53 Escape, ...). X keycodes are
// evdev codes + 8, so a key keeps its code whatever layout (setxkbmap) is active: the
// shortcut follows the key's place on the keyboard, not the symbol it types.
//
// Pure and thread-safe. Keys without a portable equivalent map to none and must be
// passed through untouched. The table is one-to-one, so the reverse always leads back.

#include <optional>

namespace pellucast::x11 {

/// The portable key code of an X keycode (8..255 on the wire); none for unknown keys.
std::optional<int> portableKeyCodeFromX11(unsigned xKeycode);

/// The X keycode of a portable key code; none when the key has no place on a PC keyboard.
std::optional<unsigned> x11KeycodeFromPortable(int portableKeyCode);

} // namespace pellucast::x11
