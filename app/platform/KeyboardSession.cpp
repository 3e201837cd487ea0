#include "platform/KeyboardSession.h"

#include "platform/x11/X11KeyboardHook.h"

namespace pellucast::platform {

KeyboardCapabilities keyboardCapabilities(KeyboardBackend backend) {
    switch (backend) {
    case KeyboardBackend::x11:
        return x11::X11KeyboardHook::kCapabilities;
    case KeyboardBackend::swayIpc: // sway's bindings never see Fn
    case KeyboardBackend::globalShortcutsPortal:
    case KeyboardBackend::evdev:    // the kernel reports Fn on few keyboards; not offered yet
    case KeyboardBackend::commands: // the desktop's own shortcut settings bind the keys
        break;
    }
    return {};
}

KeyboardCapabilities sessionKeyboardCapabilities() {
    const DesktopIntegration& active = activeIntegration();
    if (active.session != SessionKind::none)
        return keyboardCapabilities(active.keyboard.backend);
    return keyboardCapabilities(decideIntegration(probeDesktopFacts()).keyboard.backend);
}

} // namespace pellucast::platform
