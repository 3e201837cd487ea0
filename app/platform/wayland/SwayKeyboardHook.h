#pragma once

// The voice shortcut on sway: bindings added over sway's IPC for the shortcut's presses
// and releases (and Escape while a dictation runs), their binding events subscribed on
// a second connection. sway keeps the bound keys from the focused window; nothing else
// is seen or taken. A config reload drops bindings added at run time, so they are added
// again when sway announces the reload; `stop()` removes them. Should the process die
// first, they stay until the next reload and run only a `nop`.
//
// Thread contract: as KeyboardHook (main thread; events from the Qt event loop).

#include "platform/KeyboardHook.h"
#include "platform/wayland/SwayBindings.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pellucast::platform::sway {

class SwayIpc;

class SwayKeyboardHook final : public KeyboardHook {
  public:
    /// `socketPath` empty: $SWAYSOCK.
    explicit SwayKeyboardHook(std::string socketPath = {});
    ~SwayKeyboardHook() override;

    bool start(EventHandler onEvent, FailureHandler onFailure) override;
    void stop() override;
    bool isRunning() const override { return m_events != nullptr; }
    void deliverPending() override;
    bool setSwallowSet(const platform::SwallowSet& set) override;
    bool setShortcut(const std::optional<WatchedShortcut>& shortcut) override;
    std::string lastError() const override { return m_lastError; }
    KeyboardCapabilities capabilities() const override { return kCapabilities; }

    /// sway's bindings never see Fn, and a `--release` binding stays silent when another
    /// key went down while its key was held (measured on sway 1.7).
    static constexpr KeyboardCapabilities kCapabilities{
        .fnKey = false,
        .fnKeyMissing = "sway's key bindings never see the Fn key, so a voice shortcut with Fn cannot work "
                        "here. Choose another shortcut.",
        .modifierOnlyCaveat = "sway does not report the release of a modifier key when another key was "
                              "pressed while it was held: a dictation started that way ends when you next "
                              "press the shortcut, or with Escape."};

    /// What `lastError()` and the failure handler say, in English with "%@" where sway's
    /// own reason goes; each is also a key of the translation tables.
    struct Failure {
        static constexpr const char* cannotConnect = "Cannot reach sway's IPC socket: %@";
        static constexpr const char* subscriptionRefused =
            "sway refused the subscription to key binding events.";
        static constexpr const char* cannotBind =
            "sway cannot bind this shortcut (the Fn key never reaches it); choose another.";
        static constexpr const char* bindingRefused =
            "sway refused the key binding of the voice shortcut: %@";
        static constexpr const char* connectionLost = "The connection to sway was lost.";
        static constexpr const char* shuttingDown = "sway is shutting down.";
    };
    static std::span<const char* const> failureTexts();

  private:
    /// Brings sway's bindings in line with `wanted()`.
    bool apply();
    std::vector<Binding> wanted() const;
    void onEvent(std::uint32_t type, const std::string& payload);
    void deliver(const KeyEvent& event);
    void fail(const std::string& message);

    std::string m_socketPath;
    std::unique_ptr<SwayIpc> m_commands;
    std::unique_ptr<SwayIpc> m_events;
    EventHandler m_onEvent;
    FailureHandler m_onFailure;
    std::optional<WatchedShortcut> m_shortcut;
    bool m_escape = false;
    /// The press of the shortcut whose release has not come yet.
    std::optional<KeyEvent> m_held;
    std::vector<Binding> m_bound;
    std::string m_lastError;
};

} // namespace pellucast::platform::sway
