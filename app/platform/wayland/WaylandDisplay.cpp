#include "platform/wayland/WaylandDisplay.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace pellucast::platform::wayland {

namespace {

using Clock = std::chrono::steady_clock;

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* globals = static_cast<std::map<std::string, WaylandDisplay::Global>*>(data);
    (*globals)[interface] = {name, version};
}

void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* globals = static_cast<std::map<std::string, WaylandDisplay::Global>*>(data);
    for (auto it = globals->begin(); it != globals->end(); ++it)
        if (it->second.name == name) {
            globals->erase(it);
            return;
        }
}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onSyncDone(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener kSyncListener = {onSyncDone};

} // namespace

std::optional<std::map<std::string, unsigned>> listGlobals() {
    auto display = WaylandDisplay::connect();
    if (!display)
        return std::nullopt;
    std::map<std::string, unsigned> out;
    for (const auto& [name, global] : display->globals())
        out[name] = global.version;
    return out;
}

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect() {
    std::unique_ptr<WaylandDisplay> self(new WaylandDisplay);
    self->m_display = wl_display_connect(nullptr);
    if (!self->m_display)
        return nullptr;
    self->m_registry = wl_display_get_registry(self->m_display);
    wl_registry_add_listener(self->m_registry, &kRegistryListener, &self->m_globals);
    if (!self->roundtrip(kFirstAnswerTimeout))
        return nullptr;
    return self;
}

WaylandDisplay::~WaylandDisplay() {
    m_notifier.reset();
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

void* WaylandDisplay::bind(const std::string& interfaceName, const wl_interface* interface, unsigned maxVersion) {
    auto it = m_globals.find(interfaceName);
    if (it == m_globals.end())
        return nullptr;
    return wl_registry_bind(m_registry, it->second.name, interface, std::min(it->second.version, maxVersion));
}

wl_seat* WaylandDisplay::seat() {
    if (!m_seat)
        m_seat = static_cast<wl_seat*>(bind("wl_seat", &wl_seat_interface, 5));
    return m_seat;
}

bool WaylandDisplay::flush() {
    if (m_broken)
        return false;
    while (wl_display_flush(m_display) < 0) {
        if (errno != EAGAIN) {
            m_broken = true;
            return false;
        }
        pollfd p{wl_display_get_fd(m_display), POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) {
            m_broken = true;
            return false;
        }
    }
    return true;
}

bool WaylandDisplay::readWithin(std::chrono::milliseconds timeout) {
    while (wl_display_prepare_read(m_display) != 0)
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
    if (!flush()) {
        wl_display_cancel_read(m_display);
        return false;
    }
    pollfd p{wl_display_get_fd(m_display), POLLIN, 0};
    const int ready = poll(&p, 1, int(timeout.count()));
    if (ready <= 0) {
        wl_display_cancel_read(m_display);
        return false;
    }
    if (wl_display_read_events(m_display) < 0)
        return false;
    return wl_display_dispatch_pending(m_display) >= 0;
}

bool WaylandDisplay::roundtrip(std::chrono::milliseconds timeout) {
    if (m_broken)
        return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const auto deadline = Clock::now() + timeout;
    while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !readWithin(left)) {
            // A compositor that does not answer in time counts as gone: nothing is dispatched
            // on this connection again, so the late callback never writes to this frame.
            m_broken = true;
            return false;
        }
    }
    return true;
}

bool WaylandDisplay::waitForEvents(std::chrono::milliseconds timeout) {
    if (m_broken)
        return false;
    while (wl_display_prepare_read(m_display) != 0)
        if (wl_display_dispatch_pending(m_display) < 0)
            return !(m_broken = true);
    if (!flush()) {
        wl_display_cancel_read(m_display);
        return false;
    }
    pollfd p{wl_display_get_fd(m_display), POLLIN, 0};
    if (poll(&p, 1, int(std::max<std::int64_t>(0, timeout.count()))) <= 0) {
        wl_display_cancel_read(m_display);
        return true;
    }
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
        m_broken = true;
    return !m_broken;
}

bool WaylandDisplay::dispatchPending() {
    if (m_broken)
        return false;
    if (wl_display_dispatch_pending(m_display) < 0) {
        m_broken = true;
        return false;
    }
    return flush();
}

void WaylandDisplay::watch(QObject* context, std::function<void()> onBroken) {
    m_onBroken = std::move(onBroken);
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, context, [this] {
        if (m_broken)
            return;
        bool ok = true;
        if (wl_display_prepare_read(m_display) == 0)
            ok = wl_display_read_events(m_display) == 0;
        if (!ok || wl_display_dispatch_pending(m_display) < 0 || !flush())
            m_broken = true;
        if (m_broken) {
            m_notifier->setEnabled(false);
            if (m_onBroken)
                m_onBroken();
        }
    });
}

} // namespace pellucast::platform::wayland
