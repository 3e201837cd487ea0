#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace pellucast::platform::x11 {

namespace {

// Xlib's error handlers are process-wide; ours swallow the errors of the displays they
// were installed for and hand every other display's errors to the handler they replaced.
std::mutex g_handlerLock;
XErrorHandler g_previousHandler = nullptr;
XIOErrorHandler g_previousIOHandler = nullptr;
std::vector<Display*> g_ownDisplays;

bool isOwn(Display* display) {
    std::lock_guard lock(g_handlerLock);
    return std::find(g_ownDisplays.begin(), g_ownDisplays.end(), display) != g_ownDisplays.end();
}

// A request about a window that has just gone away fails harmlessly; the default
// handler would end the process.
int onXError(Display* display, XErrorEvent* event) {
    if (isOwn(display))
        return 0;
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// Other libraries (Qt's xcb plugin) install I/O error handlers that end the process;
// a lost connection of ours only needs to be marked lost (below), so theirs is skipped.
int onIOError(Display* display) {
    if (isOwn(display))
        return 0;
    return g_previousIOHandler ? g_previousIOHandler(display) : 0;
}

// Without this, Xlib ends the process after a lost connection.
void onIOErrorExit(Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

} // namespace

struct X11Connection::Open {
    Display* display = nullptr;
    std::atomic<bool> lost{false};

    Open() {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        XSetIOErrorExitHandler(display, &onIOErrorExit, &lost);
        std::lock_guard lock(g_handlerLock);
        if (g_ownDisplays.empty()) {
            XErrorHandler previous = XSetErrorHandler(&onXError);
            if (previous != &onXError)
                g_previousHandler = previous;
            XIOErrorHandler previousIO = XSetIOErrorHandler(&onIOError);
            if (previousIO != &onIOError)
                g_previousIOHandler = previousIO;
        }
        g_ownDisplays.push_back(display);
    }

    ~Open() {
        if (!display)
            return;
        // Xlib only sends what it still can on a lost connection and frees the rest;
        // the display stays ours until then, so its errors stay quiet.
        XCloseDisplay(display);
        std::lock_guard lock(g_handlerLock);
        std::erase(g_ownDisplays, display);
    }
};

X11Connection::X11Connection() = default;
X11Connection::~X11Connection() = default;

Display* X11Connection::display() {
    if (m_open && (m_open->lost || !m_open->display))
        m_open.reset();
    if (!m_open) {
        m_open = std::make_unique<Open>();
        ++m_generation;
    }
    Display* d = m_open->display;
    if (!d)
        return nullptr;
    // Nothing here asks for events, but the server sends some to every client
    // (MappingNotify); read ones would pile up.
    while (XEventsQueued(d, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(d, &event);
    }
    return d;
}

bool X11Connection::lost() const {
    return m_open && m_open->lost;
}

} // namespace pellucast::platform::x11
