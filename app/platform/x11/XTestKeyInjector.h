#pragma once

// The paste keystroke through the XTest extension on the display named by DISPLAY.
// The keycode is looked up in the current layout, so the keystroke still means "V"
// after a layout switch (Dvorak, AZERTY…). Modifiers the user still holds (the voice
// shortcut's Alt, a Shift) are released for the synthetic press and pressed again
// afterwards, so the target sees exactly Ctrl+V (or its terminal variant).
//
// Threads: one thread at a time. The connection is opened on first use and opened
// again after it was lost; a lost or refused display makes postPaste() return false,
// never exit the process.

#include "platform/KeyInjector.h"
#include "platform/x11/PasteKeystroke.h"

#include <memory>
#include <optional>
#include <string>

namespace pellucast::platform::x11 {

class XTestKeyInjector final : public KeyInjector {
  public:
    XTestKeyInjector();
    ~XTestKeyInjector() override;

    bool available() override;
    bool postPaste() override;

    /// The keystroke postPaste() would send to the window that has the focus now.
    std::optional<PasteKeystroke> keystrokeForFocus();

  private:
    struct Connection;
    Connection* connection();
    std::unique_ptr<Connection> m_connection;
};

} // namespace pellucast::platform::x11
