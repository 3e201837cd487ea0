#include "platform/wayland/SwayIpc.h"

#include <QObject>
#include <QSocketNotifier>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellucast::platform::sway {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof kMagic + 8;
using Clock = std::chrono::steady_clock;

} // namespace

std::unique_ptr<SwayIpc> SwayIpc::connect(std::string* error, std::string path) {
    if (path.empty()) {
        const char* env = std::getenv("SWAYSOCK");
        path = env ? env : "";
    }
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *error = "SWAYSOCK is not set";
        return nullptr;
    }
    std::unique_ptr<SwayIpc> self(new SwayIpc);
    self->m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    if (self->m_fd < 0 || ::connect(self->m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot connect to sway's socket " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return self;
}

SwayIpc::~SwayIpc() {
    m_notifier.reset();
    m_context.reset();
    if (m_fd >= 0)
        close(m_fd);
}

bool SwayIpc::send(std::uint32_t type, const std::string& payload) {
    std::string message(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message += payload;
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(m_fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        sent += std::size_t(n);
    }
    return true;
}

bool SwayIpc::readSome(std::chrono::milliseconds timeout) {
    pollfd p{m_fd, POLLIN, 0};
    const int ready = poll(&p, 1, int(timeout.count()));
    if (ready <= 0)
        return true;
    char chunk[4096];
    const ssize_t n = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        m_closed = true;
        return false;
    }
    if (n > 0)
        m_buffer.append(chunk, std::size_t(n));
    return true;
}

bool SwayIpc::takeMessage(std::uint32_t* type, std::string* payload) {
    if (m_buffer.size() < kHeader)
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, m_buffer.data() + sizeof kMagic, 4);
    std::memcpy(type, m_buffer.data() + sizeof kMagic + 4, 4);
    if (m_buffer.size() < kHeader + length)
        return false;
    *payload = m_buffer.substr(kHeader, length);
    m_buffer.erase(0, kHeader + length);
    return true;
}

std::optional<std::string> SwayIpc::request(MessageType type, const std::string& payload,
                                            std::chrono::milliseconds timeout) {
    if (m_closed || !send(static_cast<std::uint32_t>(type), payload))
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::uint32_t got = 0;
        std::string body;
        while (takeMessage(&got, &body)) {
            if (got & kEventBit) {
                m_pendingEvents.emplace_back(got, std::move(body));
                continue;
            }
            if (got == static_cast<std::uint32_t>(type))
                return body;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !readSome(left))
            return std::nullopt;
    }
}

bool SwayIpc::runCommand(const std::string& command, std::string* error) {
    const auto reply = request(MessageType::runCommand, command);
    if (!reply) {
        *error = "sway did not answer";
        return false;
    }
    const auto results = nlohmann::json::parse(*reply, nullptr, false);
    if (!results.is_array()) {
        *error = "sway gave an unreadable answer";
        return false;
    }
    for (const auto& r : results)
        if (!r.is_object() || !r.value("success", false)) {
            *error = r.is_object() ? r.value("error", std::string("failed")) : std::string("failed");
            return false;
        }
    return true;
}

void SwayIpc::watch(EventHandler onEvent, std::function<void()> onClosed) {
    m_onEvent = std::move(onEvent);
    m_onClosed = std::move(onClosed);
    m_context = std::make_unique<QObject>();
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_context.get(), [this] { deliverPending(); });
    // Events that came in with an answer are already buffered: the socket will not wake us for them.
    QMetaObject::invokeMethod(m_context.get(), [this] { deliverPending(); }, Qt::QueuedConnection);
}

void SwayIpc::deliverPending() {
    if (!m_closed)
        readSome(std::chrono::milliseconds(0));
    dispatchEvents();
    if (m_closed && m_notifier && m_notifier->isEnabled()) {
        m_notifier->setEnabled(false);
        if (m_onClosed)
            m_onClosed();
    }
}

void SwayIpc::dispatchEvents() {
    std::uint32_t type = 0;
    std::string body;
    while (takeMessage(&type, &body))
        m_pendingEvents.emplace_back(type, std::move(body));
    auto events = std::move(m_pendingEvents);
    m_pendingEvents.clear();
    for (auto& [t, payload] : events)
        if (m_onEvent)
            m_onEvent(t, payload);
}

} // namespace pellucast::platform::sway
