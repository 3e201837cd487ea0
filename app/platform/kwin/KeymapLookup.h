#pragma once

// Which physical key types a given keysym under the compositor's keymap. Keys sent by
// evdev code are read through the user's layout, so the key labelled V on a US keyboard
// types "k" under Dvorak: the paste keystroke has to be looked up in the layout in force.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pellucast::kwin {

struct WantedKey {
    std::uint32_t keysym; // an XKB keysym, e.g. XKB_KEY_v
    unsigned usEvdevCode; // where the key sits on a US keyboard
};

/// The evdev code of the key that types each wanted keysym at shift level 0, for a keymap
/// in the text form wl_keyboard.keymap hands out and the active layout `group`. A key the
/// active layout lacks is looked for in the keymap's other layouts (shortcuts on non-Latin
/// layouts work that way in Qt and GTK); only when no layout has it, or the keymap does
/// not compile, does the US position stand.
std::vector<unsigned> evdevCodesFor(std::string_view keymapText, unsigned group,
                                    std::span<const WantedKey> wanted);

} // namespace pellucast::kwin
