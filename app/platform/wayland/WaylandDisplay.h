#pragma once

// A connection of our own to the Wayland compositor, apart from Qt's: the protocols
// Qt does not speak (data-control, virtual keyboard, input method, layer shell) live on
// it, so that their objects and events never mix with Qt's queue.
//
// Thread contract: a WaylandDisplay and every object made on it belong to the thread
// that created it (the main thread in the application); its fd is watched by a
// QSocketNotifier there (`watch`), so events are dispatched from the Qt event loop.
// Every wait is bounded: a compositor that stops answering reads as gone.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
class QSocketNotifier;
class QObject;

namespace pellucast::platform::wayland {

/// How long a compositor may take to answer a new connection. KWin reads the whole
/// executable of a client it may offer restricted protocols to (fake input) before its
/// first answer, at every new connection: for a 73 MB debug build on a machine loaded
/// far past its cores that took 3.4 to over 5 s. Later answers are quick and keep their
/// shorter bounds.
inline constexpr std::chrono::milliseconds kFirstAnswerTimeout{15000};

/// The globals of the compositor on WAYLAND_DISPLAY (interface and version); none when
/// no compositor answers within kFirstAnswerTimeout.
std::optional<std::map<std::string, unsigned>> listGlobals();

class WaylandDisplay {
  public:
    struct Global {
        std::uint32_t name = 0;
        unsigned version = 0;
    };

    /// Connects to WAYLAND_DISPLAY and reads the globals; null when no compositor answers
    /// within kFirstAnswerTimeout.
    static std::unique_ptr<WaylandDisplay> connect();
    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    wl_display* display() const { return m_display; }
    wl_registry* registry() const { return m_registry; }
    const std::map<std::string, Global>& globals() const { return m_globals; }

    /// Binds a global at min(its version, `maxVersion`); null when it is not offered.
    void* bind(const std::string& interfaceName, const ::wl_interface* interface, unsigned maxVersion);
    /// The first seat (bound once, kept).
    wl_seat* seat();

    /// Sends what is queued and dispatches what arrives until the compositor has handled
    /// everything sent so far. False when it does not answer within `timeout` or the
    /// connection broke.
    bool roundtrip(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    /// Dispatches what arrives within `timeout` (returning early after the first batch).
    /// False only when the connection broke.
    bool waitForEvents(std::chrono::milliseconds timeout);
    /// Sends what is queued; false when the connection broke.
    bool flush();
    /// Dispatches events that can be read now without waiting.
    bool dispatchPending();
    /// Dispatches events from the Qt event loop from now on; `onBroken` runs once when the
    /// compositor goes away.
    void watch(QObject* context, std::function<void()> onBroken = {});
    bool broken() const { return m_broken; }

  private:
    WaylandDisplay() = default;
    bool readWithin(std::chrono::milliseconds timeout);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::map<std::string, Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onBroken;
    bool m_broken = false;
};

} // namespace pellucast::platform::wayland
