#include "platform/KeyboardSession.h"

#include "platform/x11/X11KeyboardHook.h"

namespace pellucast::platform {

KeyboardBackend sessionKeyboardBackend() {
    return KeyboardBackend::x11;
}

KeyboardCapabilities keyboardCapabilities(KeyboardBackend backend) {
    switch (backend) {
    case KeyboardBackend::x11:
        return x11::X11KeyboardHook::kCapabilities;
    }
    return {};
}

KeyboardCapabilities sessionKeyboardCapabilities() {
    return keyboardCapabilities(sessionKeyboardBackend());
}

} // namespace pellucast::platform
