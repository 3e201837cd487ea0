#pragma once

// The paste keystroke through the XTest extension on the display named by DISPLAY.
// The keycode is looked up in the current layout, so the keystroke still means "V"
// after a layout switch (Dvorak, AZERTY…). Modifiers the user still holds (the voice
// shortcut's Alt, a Shift) are released for the synthetic press and pressed again
// afterwards, so the target sees exactly Ctrl+V (or its terminal variant).
//
// Threads: one thread at a time. The connection is opened on first use, kept, and
// opened again after it was lost; a lost or refused display makes postPaste() return
// false, never exit the process.

#include "platform/KeyInjector.h"
#include "platform/x11/PasteKeystroke.h"
#include "platform/x11/X11Connection.h"

#include <memory>
#include <optional>
#include <string>

namespace pellucast::platform::x11 {

class XTestKeyInjector final : public KeyInjector {
  public:
    XTestKeyInjector();
    ~XTestKeyInjector() override;

    bool available() override;
    std::optional<PasteKeystroke> keystrokeForFocus() override;
    std::optional<DisplayClient> focusedClient() override;
    std::optional<std::uint64_t> focusedWindow() override;
    bool postPaste(PasteKeystroke keystroke) override;

  private:
    /// The display when it offers XTest.
    Display* display();

    std::unique_ptr<X11Connection> m_connection;
    std::uint64_t m_checkedGeneration = 0;
    bool m_hasXTest = false;
};

} // namespace pellucast::platform::x11
