#pragma once

// Backends that are told only "the shortcut went down / up" (a portal, a compositor's
// binding) replay it to the hotkey logic as the key events a keyboard would have sent
// for that shortcut, so the one state machine decides for every backend. The cancel
// shortcut the user chose replaces Escape there. Pure and thread-safe.

#include "platform/KeyboardHook.h"
#include "platform/portal/GlobalShortcutsFlow.h"
#include "settings/VoiceShortcut.h"

#include <chrono>
#include <vector>

namespace pellucast::portal {

std::vector<platform::KeyEvent> keyEventsForEdge(const VoiceShortcut& voice, ShortcutEdge edge,
                                                 std::chrono::nanoseconds time);

} // namespace pellucast::portal
