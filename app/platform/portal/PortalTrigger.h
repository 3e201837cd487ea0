#pragma once

// The voice shortcut in the words a GlobalShortcuts portal understands: a trigger such
// as "CTRL+ALT+d", "LOGO+F9" or, for a modifier held alone, its key name ("Alt_L").
// Pure and thread-safe.

#include "settings/VoiceShortcut.h"

#include <optional>
#include <string>

namespace pellucast::portal {

/// The trigger text of a shortcut; none when the portal has no way to write it (a chord
/// of modifiers without a key, the Fn key, a key without an XKB name).
std::optional<std::string> portalTrigger(const VoiceShortcut& shortcut);

/// The XKB key name of a portable key code ("a", "space", "F9", "Alt_R"); none for
/// keys the trigger cannot name.
std::optional<std::string> xkbKeyName(int portableKeyCode);

} // namespace pellucast::portal
