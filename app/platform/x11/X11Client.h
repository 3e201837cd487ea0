#pragma once

// Which X client made a window. The server hands each connection a range of resource
// ids (a base under a mask the same for every connection of the server), so a window id
// names the program that made it without a round trip.
//
// Threads: the main thread (it reads the setup of the application's own Qt connection).

#include "platform/DisplayClient.h"

#include <optional>

namespace pellucast::platform::x11 {

/// The client of `window`; nullopt for no window, or when this process has no xcb
/// connection through Qt.
std::optional<DisplayClient> clientOfWindow(unsigned long window);

} // namespace pellucast::platform::x11
