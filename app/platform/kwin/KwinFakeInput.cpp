#include "platform/kwin/KwinFakeInput.h"

#include "platform/kwin/KeymapLookup.h"

#include "fake-input-client-protocol.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pellucast::kwin {

namespace {
constexpr unsigned kFakeInputVersion = 4; // keyboard_key arrived in 4
constexpr int kTimeoutMs = 1000;
// KWin reads the whole executable of a client that may get fake input before it answers
// the registry (see platform::wayland::kFirstAnswerTimeout).
constexpr int kFirstAnswerTimeoutMs = 15000;
constexpr unsigned kSeatVersion = 5;
} // namespace

struct KwinFakeInput::Impl {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    std::uint32_t name = 0;
    unsigned version = 0;
    std::uint32_t seatName = 0;
    unsigned seatVersion = 0;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::string keymap;
    std::optional<unsigned> group;

    ~Impl() {
        if (keyboard)
            wl_keyboard_destroy(keyboard);
        if (seat)
            wl_seat_destroy(seat);
        if (fakeInput)
            org_kde_kwin_fake_input_destroy(fakeInput);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    // The keymap KWin reads our keys through: it comes to every keyboard of the seat, and
    // again whenever the user changes the layouts.
    void watchKeyboard() {
        seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, seatName, &wl_seat_interface, std::min(seatVersion, kSeatVersion)));
        static const wl_seat_listener seatListener{
            [](void* data, wl_seat* s, std::uint32_t capabilities) {
                auto* impl = static_cast<Impl*>(data);
                const bool has = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
                if (has && !impl->keyboard) {
                    impl->keyboard = wl_seat_get_keyboard(s);
                    wl_keyboard_add_listener(impl->keyboard, &keyboardListener, impl);
                } else if (!has && impl->keyboard) {
                    wl_keyboard_destroy(impl->keyboard);
                    impl->keyboard = nullptr;
                    impl->keymap.clear();
                    impl->group.reset();
                }
            },
            [](void*, wl_seat*, const char*) {}};
        wl_seat_add_listener(seat, &seatListener, this);
    }

    static void onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        auto* impl = static_cast<Impl*>(data);
        impl->keymap.clear();
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            // Private mapping: from version 7 on the compositor may hand out a read-only shared file.
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                impl->keymap.assign(static_cast<const char*>(map), size);
                munmap(map, size);
            }
        }
        close(fd);
    }

    static constexpr wl_keyboard_listener keyboardListener{
        onKeymap,
        [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
        [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t group) {
            static_cast<Impl*>(data)->group = group;
        },
        [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}};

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
            } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !impl->seatName) {
                impl->seatName = name;
                impl->seatVersion = version;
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
    if (d.seatName)
        d.watchKeyboard();
    // Twice: the seat's capabilities come on the first, the keyboard's keymap on the second.
    if (!d.roundtrip() || (d.seat && !d.roundtrip())) {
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

bool KwinFakeInput::tap(unsigned evdevCode) {
    org_kde_kwin_fake_input_keyboard_key(d->fakeInput, evdevCode, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(d->fakeInput, evdevCode, WL_KEYBOARD_KEY_STATE_RELEASED);
    return d->roundtrip();
}

std::string_view KwinFakeInput::keymap() {
    // Picks up a keymap the compositor sent since (the layouts changed).
    d->roundtrip();
    return d->keymap;
}

std::optional<unsigned> KwinFakeInput::group() const {
    return d->group;
}

namespace {
// KWin tells the active layout only to the focused client; its keyboard service tells
// anyone. Missing (another compositor, no session bus): the first layout.
unsigned activeLayout(std::optional<unsigned> fromSeat) {
    if (fromSeat)
        return *fromSeat;
    QDBusMessage call = QDBusMessage::createMethodCall("org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts",
                                                       "getLayout");
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
    return reply.isValid() ? reply.value() : 0;
}
} // namespace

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
    static constexpr WantedKey ctrl{XKB_KEY_Control_L, KEY_LEFTCTRL};
    static constexpr WantedKey shift{XKB_KEY_Shift_L, KEY_LEFTSHIFT};
    static constexpr WantedKey v{XKB_KEY_v, KEY_V};
    static constexpr WantedKey insert{XKB_KEY_Insert, KEY_INSERT};
    std::vector<WantedKey> wanted;
    switch (keystroke) {
    case platform::PasteKeystroke::ctrlV:
        wanted = {ctrl, v};
        break;
    case platform::PasteKeystroke::ctrlShiftV:
        wanted = {ctrl, shift, v};
        break;
    case platform::PasteKeystroke::shiftInsert:
        wanted = {shift, insert};
        break;
    }
    const std::string_view keymap = m_input->keymap();
    const std::vector<unsigned> chord =
        evdevCodesFor(keymap, keymap.empty() ? 0 : activeLayout(m_input->group()), wanted);
    bool ok = true;
    for (unsigned k : chord)
        ok = m_input->key(k, true) && ok;
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        ok = m_input->key(*it, false) && ok;
    return ok;
}

} // namespace pellucast::kwin
