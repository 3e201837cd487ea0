#pragma once

// The keyboard hook that reads the keyboards' device files (/dev/input/event*) itself:
// it sees every key whatever the desktop, modifier-only shortcuts included, and needs
// the user in the `input` group. Read-only: it never grabs a device (an exclusive grab
// takes the keyboard from the whole session) and so never keeps a key from other
// programs — the shortcut's regular key and Escape also reach the focused window.
// Keyboards plugged in later are picked up; time stamps are the kernel's, on the
// monotonic clock.
//
// Thread contract: the main thread only (the devices are watched by the event loop).
// Failures: `start()` returns false when no keyboard can be opened, naming the reason
// (none found, or permission denied and how to get it); a device that goes away is
// dropped, and the hook stops with the failure handler when the last one is gone.

#include "platform/KeyboardHook.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pellucast::evdev {

class EvdevKeyboardHook final : public platform::KeyboardHook {
  public:
    /// Empty `devices`: every keyboard under /dev/input, also those plugged in later.
    /// Given paths are opened as they are, keyboard or not (a pipe of recorded records
    /// reads the same), and the folder is not watched.
    explicit EvdevKeyboardHook(std::vector<std::string> devices = {});
    ~EvdevKeyboardHook() override;
    EvdevKeyboardHook(const EvdevKeyboardHook&) = delete;
    EvdevKeyboardHook& operator=(const EvdevKeyboardHook&) = delete;

    bool start(EventHandler onEvent, FailureHandler onFailure) override;
    void stop() override;
    bool isRunning() const override;
    void deliverPending() override;
    /// Always true: reading never takes keys away, so there is nothing to take.
    bool setSwallowSet(const platform::SwallowSet& set) override;
    std::string lastError() const override;
    platform::KeyboardCapabilities capabilities() const override { return kCapabilities; }

    /// The kernel reports Fn on few keyboards (not offered yet); reading never takes a
    /// key away, so a shortcut's regular key also types in the window in front.
    static constexpr platform::KeyboardCapabilities kCapabilities{
        .regularKeyCaveat = "The keyboards are read directly, so the shortcut's keys also reach the window "
                            "in front."};

    /// Paths of the keyboards being read.
    std::vector<std::string> devicePaths() const;

    struct Failure {
        static constexpr const char* noKeyboard = "No keyboard device was found under /dev/input.";
        static constexpr const char* noPermission =
            "Pellucast may not read the keyboard devices under /dev/input. Add yourself to the "
            "\"input\" group (sudo usermod -aG input $USER), then log out and in again.";
        static constexpr const char* cannotOpen = "Cannot read the keyboard device %@.";
        static constexpr const char* allGone = "The keyboard devices went away.";
    };
    static std::span<const char* const> failureTexts();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pellucast::evdev
