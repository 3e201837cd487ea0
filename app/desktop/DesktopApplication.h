#pragma once

// The process entry of the tray application (`pellucast` with no arguments) and of the
// remote control (`pellucast toggle|begin|end|cancel|last`).

#include "platform/DesktopIntegration.h"

#include <QString>

#include <functional>
#include <string>

namespace pellucast {

class AppDelegate;

/// Runs the desktop application until it quits. A second launch asks the running one
/// to show itself and returns 0; without a reachable display it prints why and
/// returns 1. `connectWindows` hands the controller its windows before the launch.
int runDesktopApplication(int argc, char** argv, const std::function<void(AppDelegate&)>& connectWindows);

/// The facts the launch decides from (and `pellucast doctor` reports): the desktop's,
/// the user's settings, `qtPlatform` (a Qt platform plugin the user chose, or "") as a
/// forced display protocol, and on KWin the fake-input permission, asked for first where
/// this program lacks it (it may write a desktop entry and rebuild KDE's service cache).
platform::DesktopFacts probeDesktopForLaunch(const std::string& qtPlatform);

/// Sends a command to the running application. 0 when it was carried out (the answer,
/// as `present` shows it, is printed on stdout); 1, with the reason on stderr, when no
/// instance runs or nothing was done.
int sendRemoteCommand(const QString& command, const std::function<QString(const QString&)>& present = {});

} // namespace pellucast
