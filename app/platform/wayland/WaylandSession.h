#pragma once

// The application's own connection to the compositor for the protocols Qt does not
// speak, opened on first use and kept for the life of the process (the clipboard, the
// keyboard and the indicator surface made on it live as long).
//
// Thread contract: the main thread only, with a running Qt event loop.

namespace pellucast::platform::wayland {

class WaylandDisplay;

/// Null when no compositor answers on WAYLAND_DISPLAY.
WaylandDisplay* sharedDisplay();

} // namespace pellucast::platform::wayland
