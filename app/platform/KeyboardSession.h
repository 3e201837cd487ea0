#pragma once

// Which keyboard backend this session gets, decided from the environment in this one
// place. The application builds its keyboard hook for this answer; the command line,
// which runs no hook, asks it what the application's hook would deliver, so that both
// accept the same shortcuts.
//
// Thread contract: any thread (reads the environment only).

#include "platform/KeyboardHook.h"

namespace pellucast::platform {

/// The keyboard backends this build has.
enum class KeyboardBackend { x11 };

/// The backend for this session: X11, the only one so far.
KeyboardBackend sessionKeyboardBackend();

/// What a backend can deliver, known without starting it; the same answer as its
/// hook's `capabilities()`.
KeyboardCapabilities keyboardCapabilities(KeyboardBackend backend);

/// `keyboardCapabilities(sessionKeyboardBackend())`.
KeyboardCapabilities sessionKeyboardCapabilities();

} // namespace pellucast::platform
