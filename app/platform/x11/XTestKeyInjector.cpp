#include "platform/x11/XTestKeyInjector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace pellucast::platform::x11 {

namespace {

// Xlib's error handlers are process-wide; ours records errors of the displays it was
// installed for and hands every other display's errors to the handler it replaced.
std::mutex g_handlerLock;
XErrorHandler g_previousHandler = nullptr;
std::vector<Display*> g_ownDisplays;
std::atomic<int> g_lastError{0};
XIOErrorHandler g_previousIOHandler = nullptr;

int onXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_handlerLock);
        if (std::find(g_ownDisplays.begin(), g_ownDisplays.end(), display) != g_ownDisplays.end()) {
            g_lastError = event->error_code;
            return 0;
        }
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// Other libraries (Qt's xcb plugin) install I/O error handlers that end the process;
// a lost connection of ours only needs to be marked lost (below), so theirs is skipped.
int onIOError(Display* display) {
    {
        std::lock_guard lock(g_handlerLock);
        if (std::find(g_ownDisplays.begin(), g_ownDisplays.end(), display) != g_ownDisplays.end())
            return 0;
    }
    return g_previousIOHandler ? g_previousIOHandler(display) : 0;
}

// Without this, Xlib ends the process after a lost connection.
void onIOErrorExit(Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

// The keycode that gives `keysym` in the layout the server has now. Asked afresh each
// time: Xlib's cached table goes stale on a layout switch unless events are read.
KeyCode keycodeFor(Display* d, KeySym keysym) {
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return 0;
    KeyCode found = 0;
    // The unshifted position first, so "v" is not found as the shifted level of a key.
    for (int column = 0; column < perCode && !found; ++column)
        for (int code = minCode; code <= maxCode && !found; ++code)
            if (map[(code - minCode) * perCode + column] == keysym)
                found = static_cast<KeyCode>(code);
    XFree(map);
    return found;
}

} // namespace

struct XTestKeyInjector::Connection {
    Display* display = nullptr;
    std::atomic<bool> lost{false};
    bool hasXTest = false;

    Connection() {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        XSetIOErrorExitHandler(display, &onIOErrorExit, &lost);
        {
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
        int event = 0, error = 0, major = 0, minor = 0;
        hasXTest = XTestQueryExtension(display, &event, &error, &major, &minor);
    }

    ~Connection() {
        if (!display)
            return;
        // A dead connection cannot be closed cleanly; its few bytes are left behind.
        // Closing a live one may still find it dead, so it stays ours until closed.
        if (!lost)
            XCloseDisplay(display);
        std::lock_guard lock(g_handlerLock);
        std::erase(g_ownDisplays, display);
    }

    bool usable() const { return display && !lost && hasXTest; }
};

XTestKeyInjector::XTestKeyInjector() = default;
XTestKeyInjector::~XTestKeyInjector() = default;

XTestKeyInjector::Connection* XTestKeyInjector::connection() {
    if (m_connection && m_connection->lost)
        m_connection.reset();
    if (!m_connection || !m_connection->display)
        m_connection = std::make_unique<Connection>();
    return m_connection->usable() ? m_connection.get() : nullptr;
}

bool XTestKeyInjector::available() {
    return connection() != nullptr;
}

std::optional<PasteKeystroke> XTestKeyInjector::keystrokeForFocus() {
    Connection* c = connection();
    if (!c)
        return std::nullopt;
    Display* d = c->display;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // The focus may rest on a child of the application's top-level window, which is
    // where the window manager finds WM_CLASS: walk up until a window carries it.
    Window w = focus;
    for (int depth = 0; w != None && w != PointerRoot && depth < 16; ++depth) {
        XClassHint hint{};
        g_lastError = 0;
        if (XGetClassHint(d, w, &hint)) {
            const std::string instance = hint.res_name ? hint.res_name : "";
            const std::string className = hint.res_class ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
            return pasteKeystrokeFor(instance, className);
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count) || c->lost)
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        w = parent;
    }
    return c->lost ? std::nullopt : std::optional(PasteKeystroke::ctrlV);
}

bool XTestKeyInjector::postPaste() {
    const std::optional<PasteKeystroke> keystroke = keystrokeForFocus();
    Connection* c = keystroke ? connection() : nullptr;
    if (!c)
        return false;
    Display* d = c->display;

    const KeyCode ctrl = keycodeFor(d, XK_Control_L);
    const KeyCode shift = keycodeFor(d, XK_Shift_L);
    const KeyCode key = keycodeFor(d, *keystroke == PasteKeystroke::shiftInsert ? XK_Insert : XK_v);
    if (key == 0 || (*keystroke != PasteKeystroke::shiftInsert && ctrl == 0) ||
        (*keystroke != PasteKeystroke::ctrlV && shift == 0))
        return false;

    // Modifier keys that are down now, held by the user.
    std::vector<KeyCode> held;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    if (XModifierKeymap* map = XGetModifierMapping(d)) {
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            const KeyCode k = map->modifiermap[i];
            if (k != 0 && (keys[k / 8] & (1 << (k % 8))) &&
                std::find(held.begin(), held.end(), k) == held.end())
                held.push_back(k);
        }
        XFreeModifiermap(map);
    }

    for (KeyCode k : held)
        XTestFakeKeyEvent(d, k, False, CurrentTime);
    std::vector<KeyCode> chord;
    if (*keystroke != PasteKeystroke::shiftInsert)
        chord.push_back(ctrl);
    if (*keystroke != PasteKeystroke::ctrlV)
        chord.push_back(shift);
    for (KeyCode k : chord)
        XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    for (auto k = chord.rbegin(); k != chord.rend(); ++k)
        XTestFakeKeyEvent(d, *k, False, CurrentTime);
    for (KeyCode k : held)
        XTestFakeKeyEvent(d, k, True, CurrentTime);
    XSync(d, False);
    return !c->lost;
}

} // namespace pellucast::platform::x11
