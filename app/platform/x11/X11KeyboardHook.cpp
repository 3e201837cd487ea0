#include "platform/x11/X11KeyboardHook.h"

#include "platform/x11/X11KeyCodes.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace pellucast::x11 {

using platform::KeyEvent;
using platform::KeyEventType;
using platform::SwallowSet;

namespace {

constexpr int kCapsLockCode = 57;
constexpr int kEscapeCode = 53;

bool isModifierCode(int code) {
    return platform::familyFlag(code) != 0 || code == kCapsLockCode;
}

// The portable modifier keys of each family, in the order Shift, Control, Option, Command.
struct Family {
    std::uint64_t flag;
    int left;
    int right;
    unsigned fallbackMask; // when the keyboard's modifier map does not list the keys
};
constexpr Family kFamilies[] = {
    {0x20000, 56, 60, ShiftMask},
    {0x40000, 59, 62, ControlMask},
    {0x80000, 58, 61, Mod1Mask},
    {0x100000, 55, 54, Mod4Mask},
};

// Xlib reports protocol errors through one process-wide handler. While a request of
// ours is checked, errors of our connection are recorded here; any other connection's
// errors go to the handler that was installed before.
Display* g_trappedDisplay = nullptr;
int g_trappedError = 0;
std::vector<unsigned long> g_failedSerials; // of every request that failed while trapped
XErrorHandler g_previousHandler = nullptr;

int trapError(Display* display, XErrorEvent* error) {
    if (display == g_trappedDisplay) {
        if (g_trappedError == 0)
            g_trappedError = error->error_code;
        g_failedSerials.push_back(error->serial);
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

/// Runs `requests`, waits for the server to process them, and gives the first error code (0: none).
template <typename Requests> int checked(Display* display, Requests requests) {
    g_trappedDisplay = display;
    g_trappedError = 0;
    g_failedSerials.clear();
    g_previousHandler = XSetErrorHandler(trapError);
    requests();
    XSync(display, False);
    XSetErrorHandler(g_previousHandler);
    g_trappedDisplay = nullptr;
    return g_trappedError;
}

// A lost connection makes Xlib call the process-wide I/O error handler, whose default
// exits the process, and then the connection's exit handler. For our connections both
// return, and the hook reports the loss; other connections keep the previous handler.
std::vector<Display*> g_ownDisplays;
XIOErrorHandler g_previousIOHandler = nullptr;
bool g_ioHandlerInstalled = false;

int onIOError(Display* display) {
    if (std::find(g_ownDisplays.begin(), g_ownDisplays.end(), display) != g_ownDisplays.end())
        return 0;
    return g_previousIOHandler ? g_previousIOHandler(display) : 0;
}

void adoptDisplay(Display* display) {
    if (!g_ioHandlerInstalled) {
        g_previousIOHandler = XSetIOErrorHandler(onIOError);
        g_ioHandlerInstalled = true;
    }
    g_ownDisplays.push_back(display);
}

void releaseDisplay(Display* display) {
    std::erase(g_ownDisplays, display);
}

struct Grab {
    unsigned keycode;
    unsigned modifiers;
};

// A failure text with its one "%@" filled in.
std::string filled(std::string text, const std::string& value) {
    if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

struct X11KeyboardHook::Impl {
    std::string displayName;
    std::string lastError;
    EventHandler onEvent;
    FailureHandler onFailure;
    SwallowSet swallow;

    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    bool ioError = false;
    unsigned generation = 0; // bumped by stop(), so a dispatch loop notices
    std::unique_ptr<QObject> context;
    QSocketNotifier* notifier = nullptr;

    std::array<unsigned, 256> modifiersOfKeycode{};
    unsigned numLockMask = 0;
    std::vector<Grab> keyGrabs;
    bool escapeGrabbed = false;
    std::vector<unsigned> escapeStates; // the modifier states Escape is grabbed in

    std::bitset<256> down;
    struct LastEvent {
        Time time = 0;
        bool seen = false;
    };
    std::array<LastEvent, 256> lastPress{};
    std::array<LastEvent, 256> lastRelease{};
    std::uint64_t flags = 0;
    std::int64_t timeMs = 0;
    Time lastServerTime = 0;
    bool haveTime = false;

    bool fail(std::string message) {
        lastError = std::move(message);
        close();
        return false;
    }

    void close() {
        ++generation;
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater(); // stop() may run from inside its activation
            notifier = nullptr;
        }
        context.reset();
        if (display) {
            if (!ioError) {
                ungrabKeys();
                ungrabEscape();
            }
            XCloseDisplay(display);
            releaseDisplay(display);
            display = nullptr;
        }
        keyGrabs.clear();
        escapeGrabbed = false;
        escapeStates.clear();
        down.reset();
        lastPress.fill({});
        lastRelease.fill({});
        flags = 0;
        haveTime = false;
    }

    bool open() {
        const char* name = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
        if (!name || !*name)
            return fail(Failure::noDisplaySet);
        display = XOpenDisplay(name);
        if (!display)
            return fail(filled(Failure::cannotOpenDisplay, name));
        ioError = false;
        adoptDisplay(display);
        XSetIOErrorExitHandler(
            display, [](Display*, void* self) { static_cast<Impl*>(self)->ioError = true; }, this);
        root = DefaultRootWindow(display);

        int event = 0, error = 0;
        if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error))
            return fail(Failure::noXInput);
        int major = 2, minor = 2;
        if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
            return fail(filled(Failure::oldXInput, std::to_string(major) + "." + std::to_string(minor)));
        int xtestEvent = 0, xtestError = 0, xtestMajor = 0, xtestMinor = 0;
        if (!XTestQueryExtension(display, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor))
            return fail(Failure::noXTest);

        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        XISetMask(bits.data(), XI_RawKeyPress);
        XISetMask(bits.data(), XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        if (checked(display, [&] { XISelectEvents(display, root, &mask, 1); }) != 0)
            return fail(Failure::rawEventsRefused);

        // Core repeats then come as presses only, not as release-press pairs.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(display, True, &detectable);
        readModifierMap();
        readHeldKeys();
        return true;
    }

    // The X modifiers each key sets when held. The core modifier map can be stale: in
    // the German layout Right Alt stays listed under Mod1 while XKB makes it AltGr,
    // which sets Mod5. The key's XKB action says what it really does.
    void readModifierMap() {
        modifiersOfKeycode.fill(0);
        if (XModifierKeymap* map = XGetModifierMapping(display)) {
            for (int mod = 0; mod < 8; ++mod) {
                for (int k = 0; k < map->max_keypermod; ++k) {
                    const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
                    if (code != 0)
                        modifiersOfKeycode[code] |= 1u << mod;
                }
            }
            XFreeModifiermap(map);
        }
        const unsigned which = XkbKeyActionsMask | XkbVirtualModsMask | XkbModifierMapMask |
                               XkbVirtualModMapMask | XkbKeyTypesMask | XkbKeySymsMask;
        if (XkbDescPtr xkb = XkbGetMap(display, which, XkbUseCoreKbd)) {
            for (unsigned kc = xkb->min_key_code; kc <= xkb->max_key_code && kc < 256; ++kc) {
                if (!XkbKeyHasActions(xkb, kc))
                    continue;
                const XkbAction* action = XkbKeyActionEntry(xkb, kc, 0, 0);
                if (!action || (action->type != XkbSA_SetMods && action->type != XkbSA_LatchMods))
                    continue;
                const XkbModAction& mods = action->mods;
                unsigned real = mods.real_mods;
                if (mods.flags & XkbSA_UseModMapMods)
                    real = xkb->map->modmap[kc];
                unsigned fromVirtual = 0;
                if (XkbVirtualModsToReal(xkb, XkbModActionVMods(&mods), &fromVirtual))
                    real |= fromVirtual;
                if (real != 0)
                    modifiersOfKeycode[kc] = real;
            }
            XkbFreeKeyboard(xkb, 0, True);
        }
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        numLockMask = numLock != 0 ? modifiersOfKeycode[numLock] : 0;
    }

    // Modifiers already held when the hook starts count from the first event on.
    void readHeldKeys() {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        down.reset();
        for (unsigned kc = 0; kc < 256; ++kc) {
            if ((keys[kc / 8] >> (kc % 8)) & 1)
                down.set(kc);
        }
        recomputeFlags();
    }

    void recomputeFlags() {
        flags = 0;
        for (unsigned kc = 0; kc < 256; ++kc) {
            if (!down.test(kc))
                continue;
            if (auto code = portableKeyCodeFromX11(kc))
                flags |= platform::familyFlag(*code) | platform::sideFlag(*code);
        }
    }

    /// Every X modifier state that means "exactly these families held", with Caps Lock
    /// and Num Lock on or off (grabs match the state exactly).
    std::vector<unsigned> modifierStates(std::uint64_t families) const {
        std::vector<unsigned> states{0};
        for (const Family& f : kFamilies) {
            if ((families & f.flag) == 0)
                continue;
            std::vector<unsigned> options;
            unsigned all = 0;
            for (int code : {f.left, f.right}) {
                if (auto kc = x11KeycodeFromPortable(code)) {
                    // A key can sit on several modifiers; each one alone is a state it produces.
                    for (unsigned bit = 1; bit < 0x100; bit <<= 1) {
                        if ((modifiersOfKeycode[*kc] & bit) &&
                            std::find(options.begin(), options.end(), bit) == options.end())
                            options.push_back(bit);
                    }
                    all |= modifiersOfKeycode[*kc];
                }
            }
            if (options.empty())
                options.push_back(f.fallbackMask);
            else if (options.size() > 1)
                options.push_back(all); // both keys of the family held
            std::vector<unsigned> next;
            for (unsigned s : states)
                for (unsigned o : options)
                    next.push_back(s | o);
            states = std::move(next);
        }
        std::vector<unsigned> withLocks;
        for (unsigned s : states) {
            for (unsigned lock : {0u, static_cast<unsigned>(LockMask), numLockMask, LockMask | numLockMask}) {
                const unsigned state = s | lock;
                if (std::find(withLocks.begin(), withLocks.end(), state) == withLocks.end())
                    withLocks.push_back(state);
            }
        }
        return withLocks;
    }

    bool grabKeys() {
        ungrabKeys();
        if (!swallow.key)
            return true;
        const auto keycode = x11KeycodeFromPortable(*swallow.key);
        if (!keycode)
            return true; // a key X cannot deliver cannot reach another window either
        std::vector<Grab> grabs;
        for (unsigned state : modifierStates(swallow.keyFamilies))
            grabs.push_back({*keycode, state});
        const int error = checked(display, [&] {
            for (const Grab& g : grabs)
                XGrabKey(display, static_cast<int>(g.keycode), g.modifiers, root, False, GrabModeAsync,
                         GrabModeAsync);
        });
        keyGrabs = std::move(grabs);
        if (error != 0) {
            ungrabKeys();
            lastError = error == BadAccess ? Failure::keyTaken : Failure::grabRefused;
            return false;
        }
        return true;
    }

    void ungrabKeys() {
        for (const Grab& g : keyGrabs)
            XUngrabKey(display, static_cast<int>(g.keycode), g.modifiers, root);
        keyGrabs.clear();
    }

    // Escape is only taken while a dictation runs, in every modifier state no other
    // program holds. One grab for any state would fail as a whole as soon as another
    // program holds a single one, and window managers commonly bind Alt+Escape or
    // Super+Escape. In a state another program holds the cancel still works, and
    // Escape then also reaches that program.
    void grabEscape() {
        if (escapeGrabbed)
            return;
        const int keycode = static_cast<int>(*x11KeycodeFromPortable(kEscapeCode));
        constexpr unsigned kStates = 0x100; // Shift, Lock, Control, Mod1 ... Mod5
        std::vector<unsigned long> serials(kStates);
        checked(display, [&] {
            for (unsigned state = 0; state < kStates; ++state) {
                serials[state] = NextRequest(display);
                XGrabKey(display, keycode, state, root, False, GrabModeAsync, GrabModeAsync);
            }
        });
        escapeStates.clear();
        for (unsigned state = 0; state < kStates; ++state)
            if (std::find(g_failedSerials.begin(), g_failedSerials.end(), serials[state]) == g_failedSerials.end())
                escapeStates.push_back(state);
        escapeGrabbed = true;
    }

    void ungrabEscape() {
        if (!escapeGrabbed)
            return;
        const int keycode = static_cast<int>(*x11KeycodeFromPortable(kEscapeCode));
        for (unsigned state : escapeStates)
            XUngrabKey(display, keycode, state, root);
        XFlush(display);
        escapeStates.clear();
        escapeGrabbed = false;
    }

    std::chrono::nanoseconds stamp(Time serverTime) {
        // Server time is a 32-bit millisecond counter that wraps after 49 days.
        if (!haveTime) {
            timeMs = static_cast<std::int64_t>(serverTime);
            haveTime = true;
        } else {
            timeMs += static_cast<std::int32_t>(static_cast<std::uint32_t>(serverTime - lastServerTime));
        }
        lastServerTime = serverTime;
        return std::chrono::milliseconds(timeMs);
    }

    /// A raw or core key event as a portable one; none when nothing is to be delivered.
    std::optional<KeyEvent> translate(unsigned kc, bool press, Time serverTime, bool repeatFlag) {
        if (kc >= 256)
            return std::nullopt;
        // The press that activates a grab of ours arrives twice, raw and core.
        LastEvent& last = press ? lastPress[kc] : lastRelease[kc];
        if (last.seen && last.time == serverTime)
            return std::nullopt;
        last = {serverTime, true};
        const bool wasDown = down.test(kc);
        down.set(kc, press);
        KeyEvent e;
        e.keyCode = portableKeyCodeFromX11(kc).value_or(platform::kNoKey);
        e.time = stamp(serverTime);
        e.isAutorepeat = press && (wasDown || repeatFlag);
        if (isModifierCode(e.keyCode)) {
            if (e.isAutorepeat)
                return std::nullopt; // modifiers report changes, not repeats
            e.type = KeyEventType::flagsChanged;
            recomputeFlags();
        } else {
            e.type = press ? KeyEventType::keyDown : KeyEventType::keyUp;
        }
        e.flags = flags;
        return e;
    }

    void dispatch() {
        const unsigned gen = generation;
        while (display && !ioError && XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            std::optional<KeyEvent> key;
            if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == xiOpcode &&
                XGetEventData(display, &ev.xcookie)) {
                if (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease) {
                    const auto& raw = *static_cast<XIRawEvent*>(ev.xcookie.data);
                    key = translate(static_cast<unsigned>(raw.detail), ev.xcookie.evtype == XI_RawKeyPress,
                                    raw.time, (raw.flags & XIKeyRepeat) != 0);
                }
                XFreeEventData(display, &ev.xcookie);
            } else if (ev.type == KeyPress || ev.type == KeyRelease) {
                // While one of our grabs holds the keyboard the server sends us core
                // events instead of raw ones (the grabbing client gets no raw events).
                key = translate(ev.xkey.keycode, ev.type == KeyPress, ev.xkey.time, false);
            } else if (ev.type == MappingNotify) {
                // A new layout or modifier map (setxkbmap): the grabs' modifier states follow.
                XRefreshKeyboardMapping(&ev.xmapping);
                readModifierMap();
                if (!keyGrabs.empty() && !grabKeys()) {
                    stopWithFailure(lastError);
                    return;
                }
            }
            if (key && onEvent)
                onEvent(*key);
            if (gen != generation)
                return; // the handler stopped the hook
        }
        if (display && ioError)
            stopWithFailure(Failure::connectionLost);
    }

    void stopWithFailure(const std::string& message) {
        lastError = message;
        close();
        if (onFailure)
            onFailure(message);
    }

    // Events that a synchronous request read into Xlib's queue leave the socket quiet,
    // and a connection lost during such a request must still be reported.
    void dispatchQueuedLater() {
        if (!display || !context)
            return;
        if (ioError && notifier)
            notifier->setEnabled(false); // the socket is gone; it would only report that
        if (ioError || XEventsQueued(display, QueuedAlready) > 0)
            QTimer::singleShot(0, context.get(), [this] { dispatch(); });
    }
};

X11KeyboardHook::X11KeyboardHook(std::string displayName) : d(std::make_unique<Impl>()) {
    d->displayName = std::move(displayName);
}

X11KeyboardHook::~X11KeyboardHook() {
    d->close();
}

bool X11KeyboardHook::start(EventHandler onEvent, FailureHandler onFailure) {
    if (d->display)
        return true;
    if (!d->open())
        return false;
    if (!d->grabKeys())
        return d->fail(d->lastError);
    if (d->swallow.escape)
        d->grabEscape();
    d->onEvent = std::move(onEvent);
    d->onFailure = std::move(onFailure);
    d->lastError.clear();
    d->context = std::make_unique<QObject>();
    d->notifier = new QSocketNotifier(ConnectionNumber(d->display), QSocketNotifier::Read);
    QObject::connect(d->notifier, &QSocketNotifier::activated, d->context.get(),
                     [impl = d.get()] { impl->dispatch(); });
    XFlush(d->display);
    d->dispatchQueuedLater();
    return true;
}

void X11KeyboardHook::stop() {
    d->close();
}

bool X11KeyboardHook::isRunning() const {
    return d->display != nullptr;
}

void X11KeyboardHook::deliverPending() {
    d->dispatch();
}

bool X11KeyboardHook::setSwallowSet(const SwallowSet& set) {
    const SwallowSet old = std::exchange(d->swallow, set);
    if (!d->display)
        return true;
    bool ok = true;
    if (set.key != old.key || set.keyFamilies != old.keyFamilies)
        ok = d->grabKeys();
    if (set.escape)
        d->grabEscape();
    else
        d->ungrabEscape();
    XFlush(d->display); // an ungrab alone would wait in the output buffer
    d->dispatchQueuedLater();
    return ok;
}

std::string X11KeyboardHook::lastError() const {
    return d->lastError;
}

std::span<const char* const> X11KeyboardHook::failureTexts() {
    static constexpr std::array<const char*, 9> kTexts = {
        Failure::noDisplaySet, Failure::cannotOpenDisplay, Failure::noXInput,
        Failure::oldXInput,    Failure::noXTest,           Failure::rawEventsRefused,
        Failure::keyTaken,     Failure::grabRefused,       Failure::connectionLost};
    return kTexts;
}

} // namespace pellucast::x11
