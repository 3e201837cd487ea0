#pragma once

// The shortcut recorder's ears in a Qt application: an application-wide event filter
// that turns the key events of our own windows into portable key events (X keycodes
// through the same positional table the X11 hotkey backend uses), and the focus-window
// change as "a window resigned".
//
// Thread contract: the main thread only.

#include "windows/ShortcutRecorderSession.h"

#include <QKeyEvent>

#include <functional>
#include <optional>
#include <set>

namespace pellucast {

/// Maps a key event's native scan code (the X keycode on X11) to a portable key code.
using NativeKeyMap = std::function<std::optional<int>(quint32 nativeScanCode)>;

/// Turns Qt key events into portable ones, tracking which modifier keys are held so
/// that a modifier's press or release becomes a flags-changed event with the family
/// bits still held. One translator per recording.
class RecorderEventTranslator {
  public:
    explicit RecorderEventTranslator(NativeKeyMap map) : m_map(std::move(map)) {}
    /// None for events the recorder has no use for (unmapped keys, auto-repeats).
    std::optional<RecorderKeyEvent> translate(const QKeyEvent& event);

  private:
    NativeKeyMap m_map;
    std::set<int> m_heldModifiers;
};

/// The platform part for Qt: the key monitor swallows what the session swallows, and
/// every key event (and shortcut override) of our windows while it is installed.
RecorderPlatform qtRecorderPlatform(NativeKeyMap map);

} // namespace pellucast
