#pragma once

// A connection of our own to the X display named by DISPLAY, kept open between uses:
// opening one costs several round trips to the server, too many for each paste. When
// the display goes away the connection is marked lost instead of ending the process
// (Xlib's default), its errors never reach another library's handler, and the next
// display() opens a fresh one.
//
// Threads: one thread at a time per object.

#include <cstdint>
#include <memory>

typedef struct _XDisplay Display;

namespace pellucast::platform::x11 {

class X11Connection {
  public:
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    /// The open display; a lost one is replaced by a new connection. Events that
    /// arrived meanwhile are dropped. Null when no display can be opened.
    Display* display();

    /// Whether the display last handed out has been lost since.
    bool lost() const;

    /// Changes whenever display() opened a new connection, so that atoms and windows
    /// made on the old one are made again.
    std::uint64_t generation() const { return m_generation; }

  private:
    struct Open;
    std::unique_ptr<Open> m_open;
    std::uint64_t m_generation = 0;
};

} // namespace pellucast::platform::x11
