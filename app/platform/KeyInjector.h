#pragma once

// Synthetic key input into the focused application.
//
// Threads: one thread at a time (the main thread in the application).

#include "platform/DisplayClient.h"

#include <cstdint>
#include <optional>

namespace pellucast::platform {

/// The keystrokes that paste: Ctrl+V in most applications; terminal emulators keep
/// Ctrl+V for the shell and paste the clipboard with Ctrl+Shift+V, and xterm and rxvt
/// paste the primary selection with Shift+Insert.
enum class PasteKeystroke { ctrlV, ctrlShiftV, shiftInsert };

class KeyInjector {
  public:
    virtual ~KeyInjector() = default;

    /// Whether keys can be injected at all (a display that accepts synthetic input).
    virtual bool available() = 0;

    /// The keystroke that pastes in the window that has the focus now; nullopt when the
    /// display cannot be asked.
    virtual std::optional<PasteKeystroke> keystrokeForFocus() = 0;

    /// The program whose window has the focus now, so that its fetch of a pasted text
    /// can be told from anybody else's; nullopt where the display does not say (Wayland
    /// clients never learn who has the focus) or nothing has it.
    virtual std::optional<DisplayClient> focusedClient() = 0;

    /// The window that has the focus now, only compared for equality; nullopt where the
    /// display does not say.
    virtual std::optional<std::uint64_t> focusedWindow() { return std::nullopt; }

    /// Posts `keystroke` with only its own modifiers held. False when nothing could be sent.
    virtual bool postPaste(PasteKeystroke keystroke) = 0;
};

} // namespace pellucast::platform
