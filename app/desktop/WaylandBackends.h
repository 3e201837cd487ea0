#pragma once

// Puts the Wayland backends the desktop integration chose in place: the clipboard
// (data-control, the remote-desktop session's, or XWayland's where a Wayland window
// without the focus cannot set one), the paste keystroke (virtual keyboard, KWin's fake
// input, the remote-desktop session, or none), the input method and the
// indicator's surface (layer shell) or, without one, desktop notifications. What the
// compositor does not offer stays as it was; nothing is done outside a Wayland session.
//
// Thread contract: the main thread, once, after the application object exists.

#include "platform/DesktopIntegration.h"

namespace pellucast {

class OverlayHUDController;

void installWaylandBackends(const platform::DesktopIntegration& integration, OverlayHUDController& hud);

/// The paste part of installWaylandBackends: the clipboard the integration chose and the
/// keys that can reach the focused window, or none (copy-only never presses keys that
/// only XWayland's windows would get). Where nothing can copy, a dictation is reported
/// as not copied, never as copied.
void installWaylandPaste(const platform::DesktopIntegration& integration);

} // namespace pellucast
