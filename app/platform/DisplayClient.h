#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pellucast::platform {

/// A program connected to the display, as the display tells programs apart (on X11, the
/// client whose connection made a window). Only compared for equality.
using DisplayClient = std::uint64_t;

/// What the platform can tell about one fetch of a clipboard content by another program.
struct ClipboardFetch {
    /// Who asked, where the protocol names the asker (X11 names the requesting window);
    /// nullopt where it does not (Wayland's data-control sends carry no identity).
    std::optional<DisplayClient> requestor;
    /// When the request reached this program, as closely as the backend can tell: where
    /// the asker is not named, a fetch from before the paste keystroke is somebody
    /// else's (a clipboard manager reads every new content at once).
    std::chrono::steady_clock::time_point at;
};

} // namespace pellucast::platform
