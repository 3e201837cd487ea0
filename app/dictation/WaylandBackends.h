#pragma once

// Puts the Wayland backends the desktop integration chose in place: the clipboard
// (data-control), the paste keystroke (virtual keyboard), the input method and the
// indicator's surface (layer shell) or, without one, desktop notifications. What the
// compositor does not offer stays as it was; nothing is done outside a Wayland session.
//
// Thread contract: the main thread, once, after the application object exists.

#include "platform/DesktopIntegration.h"

namespace pellucast {

class OverlayHUDController;

void installWaylandBackends(const platform::DesktopIntegration& integration, OverlayHUDController& hud);

} // namespace pellucast
