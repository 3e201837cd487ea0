#pragma once

// The X11 CLIPBOARD owned on a connection of our own, served from the main loop: the
// clipboard a Wayland client can still set on GNOME 43/44, where mutter accepts a Wayland
// selection only from the focused window and offers no data-control. mutter bridges the
// X11 selection of XWayland's display to the focused Wayland client, so text owned here
// is what the user's Ctrl+V pastes into a native Wayland window. Reading goes through
// X11Selection (mutter mirrors a Wayland owner's clipboard onto XWayland's display).
//
// Contents are served whole (no INCR): a request larger than the server takes is
// refused, which dictated text never is.
//
// Threads: the main thread only. A lost display makes writes fail and reads empty; the
// next write connects again.

#include "platform/Clipboard.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>

namespace pellucast::platform::x11 {

class X11Selection;

class X11ClipboardOwner final : public QObject, public Clipboard {
    Q_OBJECT

  public:
    /// How long a write waits for the server's timestamp, and a read for the owner.
    static constexpr std::chrono::milliseconds kTimeout{1000};

    X11ClipboardOwner();
    ~X11ClipboardOwner() override;

    ClipboardEntries read() override;
    bool write(const ClipboardEntries& entries,
               std::function<void(const ClipboardFetch&)> onTextFetched = {}) override;
    std::uint64_t changeCount() const override { return m_changeCount; }

  private:
    struct Connection;
    Connection* connection();
    void drain();
    /// One event of our connection (an xcb_generic_event_t, kept out of this header).
    void handle(const void* xcbEvent);

    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<X11Selection> m_reader;
    ClipboardEntries m_owned;
    std::function<void(const ClipboardFetch&)> m_onTextFetched;
    std::uint64_t m_changeCount = 0;
};

} // namespace pellucast::platform::x11
