#pragma once

// A connection to sway's IPC socket (SWAYSOCK): the i3 framing ("i3-ipc", length, type,
// JSON payload), commands answered in order, and events once subscribed.
//
// Thread contract: one thread (the main thread). Requests wait for their answer for at
// most the given timeout; events are read by `watch` from the Qt event loop.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QSocketNotifier;

namespace pellucast::platform::sway {

enum class MessageType : std::uint32_t { runCommand = 0, subscribe = 2, getTree = 4 };
inline constexpr std::uint32_t kEventBit = 0x80000000u;
inline constexpr std::uint32_t kWorkspaceEvent = kEventBit | 0;
inline constexpr std::uint32_t kBindingEvent = kEventBit | 5;
inline constexpr std::uint32_t kShutdownEvent = kEventBit | 6;

class SwayIpc {
  public:
    /// Connects to `path` (default: $SWAYSOCK); null with `error` when it cannot.
    static std::unique_ptr<SwayIpc> connect(std::string* error, std::string path = {});
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    /// Sends one message and returns the answer's payload; none when sway does not answer
    /// in time or the connection broke. Events that arrive meanwhile are kept for `watch`.
    std::optional<std::string> request(MessageType type, const std::string& payload,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    /// Runs sway commands (one or more, separated by ";"). False, with the error of the
    /// first that failed (or why sway gave no answer), unless all succeeded.
    bool runCommand(const std::string& command, std::string* error);

    using EventHandler = std::function<void(std::uint32_t type, const std::string& payload)>;
    /// Hands every event to `onEvent` from the Qt event loop; `onClosed` runs once when sway
    /// closes the connection. Nothing runs once this object is destroyed.
    void watch(EventHandler onEvent, std::function<void()> onClosed);
    /// Reads and hands on the events that arrived so far, without waiting.
    void deliverPending();

  private:
    SwayIpc() = default;
    bool send(std::uint32_t type, const std::string& payload);
    /// Reads what can be read within `timeout` into the buffer; false when the peer closed.
    bool readSome(std::chrono::milliseconds timeout);
    /// Takes one complete message from the buffer.
    bool takeMessage(std::uint32_t* type, std::string* payload);
    void dispatchEvents();

    int m_fd = -1;
    std::string m_buffer;
    std::vector<std::pair<std::uint32_t, std::string>> m_pendingEvents;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QSocketNotifier> m_notifier;
    EventHandler m_onEvent;
    std::function<void()> m_onClosed;
    bool m_closed = false;
};

} // namespace pellucast::platform::sway
