#include "platform/x11/X11Desktop.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace pellucast::x11 {

namespace {

Display* qtDisplay() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// EWMH: a mapped window's state changes by a client message to the root window; an
// unmapped one's by its own property, which the window manager reads when mapping it.
void sendState(Display* d, Window w, long action, Atom first, Atom second) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(d, "_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = action;
    e.xclient.data.l[1] = long(first);
    e.xclient.data.l[2] = long(second);
    e.xclient.data.l[3] = 1; // from a normal application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

} // namespace

void keepOnAllDesktops(WId id) {
    Display* d = qtDisplay();
    if (!d || !id)
        return;
    const Window w = Window(id);
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(d, w, atom(d, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(d, "_NET_WM_DESKTOP");
    e.xclient.format = 32;
    e.xclient.data.l[0] = allDesktops;
    e.xclient.data.l[1] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    const long add = 1;
    sendState(d, w, add, atom(d, "_NET_WM_STATE_STICKY"), atom(d, "_NET_WM_STATE_ABOVE"));
    sendState(d, w, add, atom(d, "_NET_WM_STATE_SKIP_TASKBAR"), atom(d, "_NET_WM_STATE_SKIP_PAGER"));
    XFlush(d);
}

bool compositingManagerRunning() {
    Display* d = qtDisplay();
    if (!d)
        return true; // elsewhere the platform composes translucent windows itself
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, atom(d, name.c_str())) != None;
}

} // namespace pellucast::x11
