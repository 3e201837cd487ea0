#include "platform/x11/X11SelectionOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <memory>

namespace pellucast::platform::x11 {

SelectionOwner probeClipboardOwner(std::chrono::milliseconds timeout) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return SelectionOwner::silent;
    Display* d = display.get();
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    if (XGetSelectionOwner(d, clipboard) == None)
        return SelectionOwner::none;

    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom property = XInternAtom(d, "PELLUCAST_PROBE", False);
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(d, clipboard, targets, property, window, CurrentTime);
    XFlush(d);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SelectionOwner result = SelectionOwner::silent;
    for (;;) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == window) {
                result = SelectionOwner::answers;
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (result == SelectionOwner::answers || left.count() <= 0)
            break;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    XDestroyWindow(d, window);
    return result;
}

unsigned long clipboardOwnerWindow() {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return 0;
    return XGetSelectionOwner(display.get(), XInternAtom(display.get(), "CLIPBOARD", False));
}

} // namespace pellucast::platform::x11
