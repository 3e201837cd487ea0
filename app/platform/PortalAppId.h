#pragma once

// The application id the desktop portals give a program that runs outside a sandbox.
// xdg-desktop-portal (1.16, as Debian 12 ships it) reads it from the systemd user unit
// the program runs in: launchers (GNOME Shell, Plasma) start an application in a scope
// named `app[-<launcher>]-<desktop file id>-<random>.scope`; a program started from a
// terminal runs in the terminal's scope and has no id. The portals show and remember
// their approvals by that id.
//
// Threads: any.

#include <string>
#include <string_view>

namespace pellucast::platform {

/// The id Pellucast's desktop file gives it.
inline constexpr std::string_view kDesktopFileId = "io.pellucast.Pellucast";

/// The portal's application id for a process whose /proc/PID/cgroup reads `cgroup`: from
/// the first unit below `user@UID.service` that is not a slice, by the portal's own
/// pattern (an id of at least three dot-separated parts); "" when there is none.
std::string portalAppIdFromCgroup(std::string_view cgroup);

/// The same for this process ("" when /proc/self/cgroup cannot be read).
std::string currentPortalAppId();

} // namespace pellucast::platform
