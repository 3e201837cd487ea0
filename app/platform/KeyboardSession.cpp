#include "platform/KeyboardSession.h"

#include "platform/UnavailableKeyboardHook.h"
#include "platform/evdev/EvdevKeyboardHook.h"
#include "platform/portal/PortalKeyboardHook.h"
#include "platform/wayland/SwayKeyboardHook.h"
#include "platform/x11/X11KeyboardHook.h"

namespace pellucast::platform {

KeyboardCapabilities keyboardCapabilities(KeyboardBackend backend) {
    switch (backend) {
    case KeyboardBackend::x11:
        return x11::X11KeyboardHook::kCapabilities;
    case KeyboardBackend::swayIpc:
        return sway::SwayKeyboardHook::kCapabilities;
    case KeyboardBackend::globalShortcutsPortal:
        return portal::PortalKeyboardHook::kCapabilities;
    case KeyboardBackend::evdev:
        return evdev::EvdevKeyboardHook::kCapabilities;
    case KeyboardBackend::commands:
        return UnavailableKeyboardHook::kCapabilities;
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
