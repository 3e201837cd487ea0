#include "platform/portal/ShortcutEvents.h"

namespace pellucast::portal {

using platform::KeyEvent;
using platform::KeyEventType;

std::vector<KeyEvent> keyEventsForEdge(const VoiceShortcut& voice, ShortcutEdge edge, std::chrono::nanoseconds time) {
    constexpr int kEscape = 53;
    if (edge == ShortcutEdge::cancelPressed)
        return {{KeyEventType::keyDown, kEscape, false, 0, time}, {KeyEventType::keyUp, kEscape, false, 0, time}};

    const bool pressed = edge == ShortcutEdge::voicePressed;
    std::uint64_t held = 0;
    for (int code : voice.modifierKeyCodes)
        held |= platform::familyFlag(code) | platform::sideFlag(code);
    if (voice.keyCode)
        return {{pressed ? KeyEventType::keyDown : KeyEventType::keyUp, *voice.keyCode, false, held, time}};
    const int code = voice.modifierKeyCodes.empty() ? platform::kNoKey : voice.modifierKeyCodes.back();
    return {{KeyEventType::flagsChanged, code, false, pressed ? held : 0, time}};
}

} // namespace pellucast::portal
