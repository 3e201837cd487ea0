#pragma once

// The process entry of the tray application (`pellucast` with no arguments) and of the
// remote control (`pellucast toggle|begin|end|cancel`).

#include <QString>

namespace pellucast {

/// Runs the desktop application until it quits. A second launch asks the running one
/// to show itself and returns 0; without a reachable display it prints why and
/// returns 1.
int runDesktopApplication(int argc, char** argv);

/// Sends a dictation command to the running application. 0 when it was delivered;
/// 1, with a message on stderr, when no instance runs or it refused the command.
int sendRemoteCommand(const QString& command);

} // namespace pellucast
