#pragma once

// "Start at login": an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop)
// that the desktop session runs when the user logs in. Only the entry this program
// writes is ever removed.
//
// Thread contract: any thread; the functions touch only the one file.

#include <QString>

namespace pellucast::Autostart {

inline constexpr const char* desktopId = "io.pellucast.Pellucast";

/// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is usable.
QString entryPath();
/// The entry's text for an executable, its path quoted as the desktop entry format wants.
QString entryText(const QString& executable);
/// Writes (atomically) or removes the entry. False with `error` set on failure.
bool apply(bool enabled, const QString& executable, QString* error);

} // namespace pellucast::Autostart
