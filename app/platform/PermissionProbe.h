#pragma once

// What the desktop lets Pellucast do: record from a microphone, and watch and inject
// keys. Each question is answered by asking the running services (the sound server,
// the X display) at the moment of the call.
//
// Threads: any thread, one call at a time per probe. Every call is bounded by a
// timeout (a sound server or display that stops answering reads as unreachable), so a
// probe may block for a few seconds at worst: keep it off the main thread.

#include <memory>

namespace pellucast::platform {

/// The four values of a capture-permission status, in the platform's numbering.
enum class MicrophoneStatus {
    notDetermined = 0, ///< no sound server is reachable
    restricted = 1,    ///< never reported on Linux; kept for callers that switch on it
    denied = 2,        ///< a sound server runs but offers no capture source
    authorized = 3,    ///< a sound server with a capture source
};

/// Whether global key watching and key injection are possible, and if not, why not.
enum class KeyAccess {
    available, ///< an X display with XInput2 2.2 and XTest
    noDisplay, ///< no X display can be opened (no DISPLAY, a Wayland-only session)
    noXInput2, ///< the display lacks XInput2 2.2, needed to watch the shortcut
    noXTest,   ///< the display lacks XTest, needed to post the paste keystroke
};

class PermissionProbe {
  public:
    virtual ~PermissionProbe() = default;
    virtual MicrophoneStatus microphoneStatus() = 0;
    virtual KeyAccess keyAccess() = 0;
};

/// The probe of this desktop: the PulseAudio server of the session (PipeWire's pulse
/// server included) and the X display named by DISPLAY.
std::unique_ptr<PermissionProbe> makeSystemPermissionProbe();

} // namespace pellucast::platform
