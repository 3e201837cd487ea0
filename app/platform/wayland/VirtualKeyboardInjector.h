#pragma once

// The paste keystroke through a virtual keyboard (zwp_virtual_keyboard_v1): one device,
// created on first use and kept (compositors have lost the modifiers of short-lived
// devices), with a keymap of its own that holds exactly the keys it sends, so Ctrl+V is
// Ctrl+V whatever layout the user types with. Its modifier state is its own: keys the
// user still holds do not mix in.
//
// Which keystroke pastes is chosen from the focused window's app id (terminals take
// Ctrl+Shift+V), asked through `focusedApp` (sway's IPC where it runs).
//
// Thread contract: the main thread only.

#include "platform/KeyInjector.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace pellucast::platform::wayland {

class WaylandDisplay;

/// The focused window's app id and, for X11 windows, its WM_CLASS instance and class.
struct FocusedApp {
    std::string appId;
    std::string instance;
    std::string className;
};

class VirtualKeyboardInjector final : public KeyInjector {
  public:
    using FocusQuery = std::function<std::optional<FocusedApp>()>;

    /// `display` must outlive the injector.
    VirtualKeyboardInjector(WaylandDisplay& display, FocusQuery focusedApp);
    ~VirtualKeyboardInjector() override;

    bool available() override;
    std::optional<PasteKeystroke> keystrokeForFocus() override;
    std::optional<DisplayClient> focusedClient() override { return std::nullopt; }
    bool postPaste(PasteKeystroke keystroke) override;

    /// The keymap the device carries (xkb text format).
    static std::string keymap();

  private:
    bool ensureKeyboard();

    WaylandDisplay& m_display;
    FocusQuery m_focusedApp;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};

/// The app running in the focused window of sway (through its IPC socket), none when sway
/// cannot be asked.
std::optional<FocusedApp> swayFocusedApp();

} // namespace pellucast::platform::wayland
