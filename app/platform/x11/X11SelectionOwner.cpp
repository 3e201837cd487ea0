#include "platform/x11/X11SelectionOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

namespace pellucast::platform::x11 {

SelectionOwner::SelectionOwner(std::string selection) : m_selection(std::move(selection)) {}

// Atoms are made once per connection; they are the same for its whole life.
bool SelectionOwner::prepare() {
    Display* d = m_connection.display();
    if (!d)
        return false;
    if (m_generation != m_connection.generation()) {
        char* names[] = {m_selection.data(), const_cast<char*>("TARGETS"),
                         const_cast<char*>("PELLUCAST_PROBE")};
        Atom atoms[3] = {};
        if (!XInternAtoms(d, names, 3, False, atoms) || m_connection.lost())
            return false;
        m_selectionAtom = atoms[0];
        m_targetsAtom = atoms[1];
        m_propertyAtom = atoms[2];
        m_generation = m_connection.generation();
    }
    return true;
}

unsigned long SelectionOwner::window() {
    if (!prepare())
        return 0;
    const Window owner = XGetSelectionOwner(m_connection.display(), m_selectionAtom);
    return m_connection.lost() ? 0 : owner;
}

bool SelectionOwner::answers(std::chrono::milliseconds timeout) {
    if (!prepare())
        return false;
    Display* d = m_connection.display();
    // A window of its own for each question (creating one needs no round trip): a late
    // answer to an earlier question that timed out names another window and is ignored.
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(d, m_selectionAtom, m_targetsAtom, m_propertyAtom, window, CurrentTime);
    XFlush(d);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool answered = false;
    while (!answered && !m_connection.lost()) {
        while (!answered && XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            answered = event.type == SelectionNotify && event.xselection.requestor == window;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (answered || left.count() <= 0)
            break;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
    // The answer's property goes with the window.
    XDestroyWindow(d, window);
    XFlush(d);
    return answered && !m_connection.lost();
}

} // namespace pellucast::platform::x11
