#pragma once

// Hands the settings window and the first-run guide to the application controller,
// which cannot reach them itself (this library is built on its own).

namespace pellucast {

class AppDelegate;

/// Fills the controller's window hooks and lets the guide restart the voice shortcut
/// once key access is granted. Call before `applicationDidFinishLaunching`.
void connectApplicationWindows(AppDelegate& delegate);

} // namespace pellucast
