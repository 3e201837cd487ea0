#include "platform/x11/XTestKeyInjector.h"

#include "platform/x11/X11Client.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <vector>

namespace pellucast::platform::x11 {

namespace {

// The keycodes that give `keysyms` in the layout the server has now (0 where none
// does), in one request. Asked afresh each time: Xlib's cached table goes stale on a
// layout switch unless events are read.
template <std::size_t N>
std::array<KeyCode, N> keycodesFor(Display* d, const std::array<KeySym, N>& keysyms) {
    std::array<KeyCode, N> found{};
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return found;
    for (std::size_t i = 0; i < N; ++i) {
        // The unshifted position first, so "v" is not found as the shifted level of a key.
        for (int column = 0; column < perCode && !found[i]; ++column)
            for (int code = minCode; code <= maxCode && !found[i]; ++code)
                if (map[(code - minCode) * perCode + column] == keysyms[i])
                    found[i] = static_cast<KeyCode>(code);
    }
    XFree(map);
    return found;
}

} // namespace

XTestKeyInjector::XTestKeyInjector() : m_connection(std::make_unique<X11Connection>()) {}
XTestKeyInjector::~XTestKeyInjector() = default;

Display* XTestKeyInjector::display() {
    Display* d = m_connection->display();
    if (!d)
        return nullptr;
    if (m_checkedGeneration != m_connection->generation()) {
        int event = 0, error = 0, major = 0, minor = 0;
        m_hasXTest = XTestQueryExtension(d, &event, &error, &major, &minor) && !m_connection->lost();
        m_checkedGeneration = m_connection->generation();
    }
    return m_hasXTest ? d : nullptr;
}

bool XTestKeyInjector::available() {
    return display() != nullptr;
}

std::optional<PasteKeystroke> XTestKeyInjector::keystrokeForFocus() {
    Display* d = display();
    if (!d)
        return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // The focus may rest on a child of the application's top-level window, which is
    // where the window manager finds WM_CLASS: walk up until a window carries it.
    Window w = focus;
    for (int depth = 0; w != None && w != PointerRoot && depth < 16; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(d, w, &hint)) {
            const std::string instance = hint.res_name ? hint.res_name : "";
            const std::string className = hint.res_class ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
            return pasteKeystrokeFor(instance, className);
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count) || m_connection->lost())
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        w = parent;
    }
    return m_connection->lost() ? std::nullopt : std::optional(PasteKeystroke::ctrlV);
}

std::optional<DisplayClient> XTestKeyInjector::focusedClient() {
    const auto focus = focusedWindow();
    return focus ? clientOfWindow(Window(*focus)) : std::nullopt;
}

std::optional<std::uint64_t> XTestKeyInjector::focusedWindow() {
    Display* d = display();
    if (!d)
        return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // With the focus on the root, keys go to whatever window is under the pointer.
    if (m_connection->lost() || focus == None || focus == PointerRoot || focus == DefaultRootWindow(d))
        return std::nullopt;
    return std::uint64_t(focus);
}

bool XTestKeyInjector::postPaste(PasteKeystroke keystroke) {
    Display* d = display();
    if (!d)
        return false;

    const KeySym pasteKey = keystroke == PasteKeystroke::shiftInsert ? XK_Insert : XK_v;
    const auto [ctrl, shift, key] = keycodesFor<3>(d, {XK_Control_L, XK_Shift_L, pasteKey});
    if (key == 0 || (keystroke != PasteKeystroke::shiftInsert && ctrl == 0) ||
        (keystroke != PasteKeystroke::ctrlV && shift == 0))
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
    if (keystroke != PasteKeystroke::shiftInsert)
        chord.push_back(ctrl);
    if (keystroke != PasteKeystroke::ctrlV)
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
    return !m_connection->lost();
}

} // namespace pellucast::platform::x11
