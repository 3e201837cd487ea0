#pragma once

// The global keyboard hook: the one place where a desktop's key events enter the
// application. The hotkey monitor's state machine is fed from it and never sees how
// the keys were read, so an X11 backend (XInput2 + XGrabKey) and a later evdev one
// (Wayland, /dev/input + uinput) are interchangeable.
//
// What a backend must deliver, for every key of every keyboard of the session, also
// while another application has the focus:
//   - modifier keys (portable codes 54-63, Caps Lock 57 included) as `flagsChanged`
//     events, on press and on release; every other key as `keyDown`/`keyUp`;
//   - the portable key code (`kNoKey` for keys without one, which still arrive);
//   - `isAutorepeat` on the repeated downs of a held key;
//   - `flags`: the family bits of the modifiers held after this event (Alt = Option,
//     Super = Command, Ctrl = Control, Shift, Fn) plus one side bit per held modifier
//     key (`kLeftOptionSide`, ...), so that Left and Right Alt can be told apart;
//   - `time`: a monotonic time stamp, taken as close to the key as the backend can.
// A backend also keeps the keys of the current `SwallowSet` from every other
// application, down, repeats and up, and nothing else.
// A backend that can only ask the desktop for chosen keys (sway's bindings) delivers
// the events of the shortcut given by `setShortcut` and Escape while it is swallowed,
// and nothing else; other keys typed meanwhile stay unseen.
//
// Thread contract: create, call and destroy a hook on the main thread; its handlers
// run there, from the event loop, never from inside `start()`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace pellucast::platform {

enum class KeyEventType : std::uint8_t { keyDown, keyUp, flagsChanged };

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    int keyCode = -1;
    bool isAutorepeat = false;
    std::uint64_t flags = 0;
    std::chrono::nanoseconds time{0};
};

/// The key code of keys the portable table does not know.
inline constexpr int kNoKey = -1;

// Side bits of the flag word (the values the portable format has for them).
inline constexpr std::uint64_t kLeftControlSide = 0x1;
inline constexpr std::uint64_t kLeftShiftSide = 0x2;
inline constexpr std::uint64_t kRightShiftSide = 0x4;
inline constexpr std::uint64_t kLeftCommandSide = 0x8;
inline constexpr std::uint64_t kRightCommandSide = 0x10;
inline constexpr std::uint64_t kLeftOptionSide = 0x20;
inline constexpr std::uint64_t kRightOptionSide = 0x40;
inline constexpr std::uint64_t kRightControlSide = 0x2000;

/// The side bit of a modifier key code; 0 for Fn and every other code.
constexpr std::uint64_t sideFlag(int keyCode) {
    switch (keyCode) {
    case 54:
        return kRightCommandSide;
    case 55:
        return kLeftCommandSide;
    case 56:
        return kLeftShiftSide;
    case 58:
        return kLeftOptionSide;
    case 59:
        return kLeftControlSide;
    case 60:
        return kRightShiftSide;
    case 61:
        return kRightOptionSide;
    case 62:
        return kRightControlSide;
    default:
        return 0;
    }
}

/// The family bit of a modifier key code (the portable flag word's values: Command
/// 0x100000, Shift 0x20000, Option 0x80000, Control 0x40000, Fn 0x800000); 0 otherwise.
constexpr std::uint64_t familyFlag(int keyCode) {
    switch (keyCode) {
    case 54:
    case 55:
        return 0x100000;
    case 56:
    case 60:
        return 0x20000;
    case 58:
    case 61:
        return 0x80000;
    case 59:
    case 62:
        return 0x40000;
    case 63:
        return 0x800000;
    default:
        return 0;
    }
}

/// What other applications must not receive right now.
struct SwallowSet {
    /// A regular key, taken only while exactly `keyFamilies` (family bits) are held.
    std::optional<int> key;
    std::uint64_t keyFamilies = 0;
    /// Escape, with any modifiers.
    bool escape = false;

    friend bool operator==(const SwallowSet&, const SwallowSet&) = default;
};

/// The voice shortcut, for backends that see only the keys they ask the desktop for.
struct WatchedShortcut {
    enum class Shape : std::uint8_t { singleModifier, modifierChord, modifierKey };
    Shape shape = Shape::modifierChord;
    /// The modifier key (single modifier) or the regular key (modifiers + key).
    int targetCode = kNoKey;
    /// The family bits of the modifiers (see `familyFlag`).
    std::uint64_t required = 0;
    friend bool operator==(const WatchedShortcut&, const WatchedShortcut&) = default;
};

/// The portable key code of Fn (Globe).
inline constexpr int kFnKeyCode = 63;

/// Which shortcuts a backend can bind, and what a user must know about the ones it
/// binds, known without starting it, so that the interface offers and records only
/// shortcuts that can work in this session. Every text is English and a key of the
/// translation tables. What a desktop decides only when asked (a portal that refuses a
/// key) is not predicted here: the backend reports it when it answers.
struct KeyboardCapabilities {
    /// Whether the Fn key reaches the backend. Most keyboards handle Fn themselves; where
    /// the kernel does report it (code 464), only a backend below the display server
    /// sees it.
    bool fnKey = false;
    /// Why Fn does not arrive. Shown whenever a shortcut needs Fn and `fnKey` is false.
    const char* fnKeyMissing = "This desktop does not report the Fn key to applications, so a voice "
                               "shortcut with Fn cannot work here. Choose another shortcut.";
    /// Whether a chord of modifier keys without a regular key can be bound (a portal
    /// trigger names one key, so two modifiers alone have no form there).
    bool modifierChords = true;
    /// Whether the backend binds shortcuts at all. Where nothing may watch the keyboard,
    /// the desktop's own shortcut settings run `pellucast begin|end|toggle`; the shortcut
    /// chosen here only shapes the lines `pellucast doctor` prints for them.
    bool bindsShortcuts = true;
    /// Whether Escape reaches the backend from every window while a dictation runs;
    /// where it does not, a cancel shortcut of the user's choice takes its place.
    bool escapeCancels = true;
    /// A limit, worth saying, of shortcuts made of modifier keys only; null when none.
    const char* modifierOnlyCaveat = nullptr;
    /// A limit, worth saying, of shortcuts with a regular key; null when none.
    const char* regularKeyCaveat = nullptr;

    static constexpr const char* kModifierChordMissing =
        "The desktop's shortcut portal binds one key, not two modifier keys alone. Choose a single "
        "modifier key or a key with modifiers.";
    static constexpr const char* kNothingBound =
        "Pellucast cannot watch the keyboard on this desktop. Bind the shortcut in your desktop's "
        "shortcut settings with the lines “pellucast doctor” prints.";

    /// Why a shortcut (portable codes) cannot work with this backend; null when it can.
    constexpr const char* whyUndeliverable(std::span<const int> modifierKeyCodes,
                                           std::optional<int> keyCode) const {
        if (!fnKey) {
            for (int code : modifierKeyCodes)
                if (code == kFnKeyCode)
                    return fnKeyMissing;
            if (keyCode == kFnKeyCode)
                return fnKeyMissing;
        }
        if (!modifierChords && !keyCode && modifierKeyCodes.size() > 1)
            return kModifierChordMissing;
        return nullptr;
    }
    constexpr bool canDeliver(std::span<const int> modifierKeyCodes, std::optional<int> keyCode) const {
        return whyUndeliverable(modifierKeyCodes, keyCode) == nullptr;
    }
    /// What the user must know about a shortcut this backend accepts: that nothing binds
    /// it here, or a limit of its shape; null when there is nothing to say.
    constexpr const char* notice(std::span<const int> modifierKeyCodes, std::optional<int> keyCode) const {
        if (!bindsShortcuts)
            return kNothingBound;
        if (modifierKeyCodes.empty())
            return nullptr;
        return keyCode ? regularKeyCaveat : modifierOnlyCaveat;
    }
};

class KeyboardHook {
  public:
    /// Returns whether the event was swallowed (informative for backends that decide
    /// ahead of time through the `SwallowSet`).
    using EventHandler = std::function<bool(const KeyEvent&)>;
    /// The hook stopped on its own (the display went away, a grab was refused); the
    /// message is for the user. The hook is stopped when this runs.
    using FailureHandler = std::function<void(const std::string& message)>;

    virtual ~KeyboardHook() = default;

    /// Starts delivering events. False, with `lastError()`, when the desktop refuses
    /// (no display, a missing extension, a key of the swallow set held by another
    /// program); the hook then stays stopped and may be started again later.
    /// Starting a running hook returns true and changes nothing.
    virtual bool start(EventHandler onEvent, FailureHandler onFailure) = 0;
    /// Stops delivering events and releases every swallowed key. Safe when stopped.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    /// Delivers, now, the events that have already arrived but wait in the event loop.
    /// Called before a timer of the caller acts, so that a busy loop cannot order a key
    /// that happened earlier after it.
    virtual void deliverPending() = 0;
    /// Replaces the swallow set; applied at once while running, else at `start()`.
    /// False, with `lastError()`, when a key cannot be taken (the hook keeps running,
    /// the key then passes through).
    virtual bool setSwallowSet(const SwallowSet& set) = 0;
    /// The shortcut to deliver, or none while nothing may be taken from the focused window
    /// (the shortcut recorder captures keys). Backends that see every key ignore it; the
    /// others bind exactly its presses and releases (and Escape per the swallow set).
    /// False, with `lastError()`, when the desktop cannot bind it.
    virtual bool setShortcut(const std::optional<WatchedShortcut>& shortcut) {
        (void)shortcut;
        return true;
    }
    /// Why the last `start()` or `setSwallowSet()` failed, or why the hook stopped.
    virtual std::string lastError() const = 0;
    /// The keys this backend can deliver; the same before, during and after `start()`.
    /// Fn is the exception, not the rule: a backend that receives it says so.
    virtual KeyboardCapabilities capabilities() const { return {}; }
};

} // namespace pellucast::platform
