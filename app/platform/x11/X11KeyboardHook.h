#pragma once

// The keyboard hook of an X11 session. It opens its own connection to the display,
// watches every key through XInput 2.2 raw events on the root window (raw events see
// keys whatever window has the focus, modifier-only presses included) and keeps the
// keys of the swallow set from other applications with passive key grabs on the root
// window. Raw events carry no modifier state: the flag word is built from the modifier
// keys seen going down and up (and the keyboard's state when the hook starts). While a
// grab of ours holds the keyboard the server sends its core key events instead.
//
// Limits of X: a grabbed key, while it is held, takes the whole keyboard, so keys typed
// during that time do not reach the focused window either; the Fn key never reaches X
// clients.
//
// Thread contract: the main thread only (its socket is watched by the Qt event loop,
// no timer polls it). Failures: `start()` returns false with a message when there is no
// display, no XInput 2.2, no XTEST, or when a key to swallow is grabbed by another
// client; a lost connection stops the hook and calls the failure handler, never exits.

#include "platform/KeyboardHook.h"

#include <memory>
#include <span>
#include <string>

namespace pellucast::x11 {

class X11KeyboardHook final : public platform::KeyboardHook {
  public:
    /// `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11KeyboardHook(std::string displayName = {});
    ~X11KeyboardHook() override;
    X11KeyboardHook(const X11KeyboardHook&) = delete;
    X11KeyboardHook& operator=(const X11KeyboardHook&) = delete;

    bool start(EventHandler onEvent, FailureHandler onFailure) override;
    void stop() override;
    bool isRunning() const override;
    void deliverPending() override;
    bool setSwallowSet(const platform::SwallowSet& set) override;
    std::string lastError() const override;
    platform::KeyboardCapabilities capabilities() const override { return kCapabilities; }

    /// X clients never see Fn: most keyboards keep it to themselves, and the kernel's
    /// code for it (464) lies beyond the 255 keycodes of the X protocol.
    static constexpr platform::KeyboardCapabilities kCapabilities{
        .fnKey = false,
        .fnKeyMissing = "X11 never delivers the Fn key to applications, so a voice shortcut with Fn "
                        "cannot work in an X11 session. Choose another shortcut."};

    /// What `lastError()` and the failure handler say, in English with "%@" where the
    /// display's name or the XInput version goes. The interface shows them translated:
    /// each is also a key of its translation table.
    struct Failure {
        static constexpr const char* noDisplaySet =
            "No X display: DISPLAY is not set. The voice shortcut needs an X11 session.";
        static constexpr const char* cannotOpenDisplay =
            "Cannot open the X display \"%@\". The voice shortcut needs a running X11 session.";
        static constexpr const char* noXInput =
            "The X display has no XInput extension; the voice shortcut cannot watch the keyboard.";
        static constexpr const char* oldXInput =
            "The X display offers XInput %@; the voice shortcut needs 2.2 or later.";
        static constexpr const char* noXTest =
            "The X display has no XTEST extension; Pellucast cannot type into other windows.";
        static constexpr const char* rawEventsRefused = "The X display refused to report raw key events.";
        static constexpr const char* keyTaken =
            "Another program already uses the key combination of the voice shortcut. Choose another "
            "shortcut or free it in that program.";
        static constexpr const char* grabRefused =
            "The X display refused to reserve the key of the voice shortcut.";
        static constexpr const char* connectionLost = "The connection to the X display was lost.";
    };
    /// Every text of `Failure`.
    static std::span<const char* const> failureTexts();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pellucast::x11
