#pragma once

// The few X11 window-manager conversations Qt has no API for. Each is a no-op when the
// application does not run on X11 (another platform plugin, or offscreen tests).
// Threads: the main thread only (they use Qt's own display connection).

#include <QWindow>

namespace pellucast::x11 {

/// Asks the window manager to show the (mapped or about to be mapped) window on every
/// desktop and to leave it out of task bars and pagers.
void keepOnAllDesktops(WId window);
/// True when a compositing manager owns the screen's `_NET_WM_CM_Sn` selection, i.e.
/// translucent pixels blend with what is below.
bool compositingManagerRunning();

} // namespace pellucast::x11
