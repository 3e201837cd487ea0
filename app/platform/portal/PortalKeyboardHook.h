#pragma once

// The keyboard hook of a desktop that offers the GlobalShortcuts portal (Plasma, GNOME
// 48+, Hyprland): the voice shortcut and the user's cancel shortcut are bound through
// the portal, and its Activated/Deactivated signals come back as the key events of that
// shortcut, timed by our clock when they arrive (the portal's time stamps are 0). The
// portal owns the keys for as long as they are bound, so there is no swallow set: the
// shortcut's keys never reach other programs, Escape always does, and the cancel
// shortcut takes Escape's place.
//
// Thread contract: the main thread only. Failures: `start()` returns false when the
// session bus or the portal interface is missing or the shortcut has no portal form;
// what the portal refuses later stops the hook through the failure handler, and a start
// with the same shortcuts then fails at once until the user chooses again. Problems
// that leave the hook running (no key assigned, the cancel shortcut refused) are in
// `warnings()` and in the settings store, under the shortcut they concern.

#include "platform/KeyboardHook.h"
#include "platform/portal/GlobalShortcutsFlow.h"
#include "settings/VoiceShortcut.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pellucast {
class SettingsStore;
}

namespace pellucast::portal {

class GlobalShortcutsClient;

class PortalKeyboardHook final : public platform::KeyboardHook {
  public:
    /// Follows the voice and cancel shortcuts of `settings` (which outlives the hook).
    explicit PortalKeyboardHook(SettingsStore& settings);
    ~PortalKeyboardHook() override;
    PortalKeyboardHook(const PortalKeyboardHook&) = delete;
    PortalKeyboardHook& operator=(const PortalKeyboardHook&) = delete;

    bool start(EventHandler onEvent, FailureHandler onFailure) override;
    void stop() override;
    bool isRunning() const override;
    void deliverPending() override;
    bool setSwallowSet(const platform::SwallowSet& set) override;
    std::string lastError() const override;
    platform::KeyboardCapabilities capabilities() const override { return kCapabilities; }

    /// A portal trigger names one key (`canBind`), and Escape stays with the focused
    /// window: the user's cancel shortcut replaces it. Whether the desktop takes a
    /// particular key is known only from its answer.
    static constexpr platform::KeyboardCapabilities kCapabilities{.modifierChords = false,
                                                                  .escapeCancels = false};

    /// Non-fatal problems of the running session, as user texts ("%@" filled).
    std::vector<std::string> warnings() const;
    /// What the portal reported bound: the keys the user presses, as the desktop
    /// writes them ("Alt", "Ctrl+Alt+D"); empty when unknown.
    std::string voiceTrigger() const;

    /// Whether the portal can be asked to bind `shortcut` at all (a modifier chord
    /// without a key, or Fn, cannot be written as a portal trigger).
    static bool canBind(const VoiceShortcut& shortcut);

    /// What the desktop's dialog lists for each shortcut (interface keys).
    static constexpr const char* kVoiceDescription = "Dictate (hold to talk, double-tap for hands-free)";
    static constexpr const char* kCancelDescription = "Cancel the dictation";
    /// The shortcuts asked of the portal, described in the interface language; the
    /// cancel shortcut only when it has a portal form.
    static std::vector<RequestedShortcut> requestedShortcuts(const VoiceShortcut& voice,
                                                             const std::optional<VoiceShortcut>& cancel);

    /// User texts of `lastError()` and `warnings()` (English; each a translation key
    /// once its "%@" is filled).
    struct Failure {
        static constexpr const char* noSessionBus =
            "No D-Bus session bus: the desktop's shortcut portal cannot be reached.";
        static constexpr const char* noInterface =
            "The desktop's portal offers no global shortcuts (xdg-desktop-portal 1.16 or later with "
            "a desktop that implements them is needed).";
        static constexpr const char* cannotBind =
            "The desktop's shortcut portal cannot bind %@. Choose a single modifier key or a key "
            "with modifiers as the voice shortcut.";
        static constexpr const char* requestFailed = "The desktop's shortcut portal refused the request: %@";
        static constexpr const char* declined =
            "The voice shortcut was declined in the desktop's dialog. Choose the shortcut again in "
            "the settings to be asked again.";
        static constexpr const char* portalError = "The desktop's shortcut portal failed to bind the voice shortcut.";
        static constexpr const char* notAccepted =
            "The desktop did not accept %@ as a global shortcut. Choose another voice shortcut.";
        static constexpr const char* noKeyAssigned =
            "The desktop registered the voice shortcut without a key: assign one in the desktop's "
            "shortcut settings under Pellucast.";
        static constexpr const char* cancelNotBound =
            "The desktop did not bind the cancel shortcut %@; cancel a dictation from the tray menu "
            "or choose another cancel shortcut.";
        static constexpr const char* registerFailed = "The desktop's portal did not accept the application id: %@";
        static constexpr const char* sessionClosed = "The desktop closed the global shortcut session.";
        static constexpr const char* keptOwnKey =
            "The desktop kept the key it already had for the voice shortcut; change it in the "
            "desktop's shortcut settings under Pellucast.";
    };
    static std::span<const char* const> failureTexts();

  private:
    friend class GlobalShortcutsClient;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pellucast::portal
