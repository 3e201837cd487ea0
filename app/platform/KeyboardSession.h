#pragma once

// What the keyboard backend of this session can deliver, from the one decision about the
// desktop (`DesktopIntegration`): the application asks the integration it runs with, the
// command line, which runs no keyboard hook, decides it from this session's facts, so
// that both accept the same shortcuts.
//
// Thread contract: as `activeIntegration` and `probeDesktopFacts`.

#include "platform/DesktopIntegration.h"
#include "platform/KeyboardHook.h"

namespace pellucast::platform {

/// What a backend can deliver, known without starting it; the same answer as its hook's
/// `capabilities()`.
KeyboardCapabilities keyboardCapabilities(KeyboardBackend backend);

/// `keyboardCapabilities` of the integration this process runs with, or, before one is
/// decided (the command line), of the one this session's facts give.
KeyboardCapabilities sessionKeyboardCapabilities();

} // namespace pellucast::platform
