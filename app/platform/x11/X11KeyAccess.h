#pragma once

// Checks the X display named by DISPLAY for what global shortcuts and the synthetic
// paste need: XInput2 2.2 (raw key events) and XTest (fake key input).
//
// Threads: any thread; each call opens and closes its own connection.

#include "platform/PermissionProbe.h"

namespace pellucast::platform::x11 {

KeyAccess probeKeyAccess();

} // namespace pellucast::platform::x11
