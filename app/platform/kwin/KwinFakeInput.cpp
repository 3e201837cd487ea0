#include "platform/kwin/KwinFakeInput.h"

#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pellucast::kwin {

namespace {
constexpr unsigned kFakeInputVersion = 4; // keyboard_key arrived in 4
constexpr int kTimeoutMs = 1000;
// KWin reads the whole executable of a client that may get fake input before it answers
// the registry: for a large binary on a busy machine that took longer than a second.
constexpr int kFirstAnswerTimeoutMs = 5000;
} // namespace

struct KwinFakeInput::Impl {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    std::uint32_t name = 0;
    unsigned version = 0;

    ~Impl() {
        if (fakeInput)
            org_kde_kwin_fake_input_destroy(fakeInput);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    // wl_display_roundtrip with a deadline: a compositor that stopped answering reads as gone.
    bool roundtrip(int timeoutMs = kTimeoutMs) {
        wl_callback* callback = wl_display_sync(display);
        bool done = false;
        static const wl_callback_listener listener{[](void* data, wl_callback*, std::uint32_t) {
            *static_cast<bool*>(data) = true;
        }};
        wl_callback_add_listener(callback, &listener, &done);
        while (!done) {
            while (wl_display_prepare_read(display) != 0)
                if (wl_display_dispatch_pending(display) < 0) {
                    wl_callback_destroy(callback);
                    return false;
                }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                wl_callback_destroy(callback);
                return false;
            }
            pollfd p{wl_display_get_fd(display), POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) {
                wl_display_cancel_read(display);
                wl_callback_destroy(callback);
                return false;
            }
            if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
                wl_callback_destroy(callback);
                return false;
            }
        }
        wl_callback_destroy(callback);
        return true;
    }
};

std::unique_ptr<KwinFakeInput> KwinFakeInput::connect(std::string* why, const char* displayName) {
    std::unique_ptr<KwinFakeInput> input(new KwinFakeInput);
    input->d = std::make_unique<Impl>();
    Impl& d = *input->d;
    d.display = wl_display_connect(displayName);
    if (!d.display) {
        if (why)
            *why = "no Wayland compositor";
        return nullptr;
    }
    d.registry = wl_display_get_registry(d.display);
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
            auto* impl = static_cast<Impl*>(data);
            if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
                impl->name = name;
                impl->version = version;
            }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(d.registry, &listener, &d);
    if (!d.roundtrip(kFirstAnswerTimeoutMs)) {
        if (why)
            *why = "the compositor did not answer";
        return nullptr;
    }
    if (!d.name || d.version < kFakeInputVersion) {
        if (why)
            *why = d.name ? "KWin's fake input is too old to send keys" : "the compositor offers no fake input to Pellucast";
        return nullptr;
    }
    d.fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(d.registry, d.name, &org_kde_kwin_fake_input_interface, kFakeInputVersion));
    org_kde_kwin_fake_input_authenticate(d.fakeInput, "Pellucast", "Paste dictated text into the focused window");
    if (!d.roundtrip()) {
        if (why)
            *why = "the compositor did not answer";
        return nullptr;
    }
    return input;
}

KwinFakeInput::~KwinFakeInput() = default;

bool KwinFakeInput::key(unsigned evdevCode, bool pressed) {
    org_kde_kwin_fake_input_keyboard_key(d->fakeInput, evdevCode,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    return d->roundtrip();
}

KwinFakeInputInjector::KwinFakeInputInjector() : m_input(KwinFakeInput::connect()) {}

KwinFakeInputInjector::~KwinFakeInputInjector() = default;

bool KwinFakeInputInjector::available() {
    return m_input != nullptr;
}

std::optional<platform::PasteKeystroke> KwinFakeInputInjector::keystrokeForFocus() {
    return platform::PasteKeystroke::ctrlV;
}

std::optional<platform::DisplayClient> KwinFakeInputInjector::focusedClient() {
    return std::nullopt;
}

bool KwinFakeInputInjector::postPaste(platform::PasteKeystroke keystroke) {
    if (!m_input)
        return false;
    std::vector<unsigned> chord;
    switch (keystroke) {
    case platform::PasteKeystroke::ctrlV:
        chord = {KEY_LEFTCTRL, KEY_V};
        break;
    case platform::PasteKeystroke::ctrlShiftV:
        chord = {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V};
        break;
    case platform::PasteKeystroke::shiftInsert:
        chord = {KEY_LEFTSHIFT, KEY_INSERT};
        break;
    }
    bool ok = true;
    for (unsigned k : chord)
        ok = m_input->key(k, true) && ok;
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        ok = m_input->key(*it, false) && ok;
    return ok;
}

} // namespace pellucast::kwin
