#pragma once

// The application's own picture, drawn rather than loaded so that no image plugin is
// needed: a dark rounded square with a white sound wave. The same design is in
// resources/icons/pellucast.svg for the desktop's launchers.

#include <QIcon>

namespace pellucast {

/// The application icon, also the tray's icon while no dictation runs.
QIcon pellucastIcon();

} // namespace pellucast
