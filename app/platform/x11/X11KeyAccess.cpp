#include "platform/x11/X11KeyAccess.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace pellucast::platform::x11 {

KeyAccess probeKeyAccess() {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return KeyAccess::noDisplay;

    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error))
        return KeyAccess::noXInput2;
    // Releases of grabbed keys only arrive as raw events from 2.2 on.
    int major = 2, minor = 2;
    if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return KeyAccess::noXInput2;

    int testMajor = 0, testMinor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &testMajor, &testMinor))
        return KeyAccess::noXTest;
    return KeyAccess::available;
}

} // namespace pellucast::platform::x11
