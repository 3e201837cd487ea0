#include "dictation/HotkeyStateMachine.h"

namespace pellucast {

using platform::KeyEvent;
using platform::KeyEventType;

namespace {

constexpr std::uint64_t kFamilyMask = VoiceShortcut::kFamilyMask;
// Shift, Control, Option and Command: the families the key shape compares exactly.
constexpr std::uint64_t kExactFamilies = 0x1E0000;

// The side bits of the other keys of a modifier's family (Left Alt for Right Alt).
constexpr std::uint64_t sameFamilyOtherSides(int keyCode) {
    switch (keyCode) {
    case 54:
        return platform::kLeftCommandSide;
    case 55:
        return platform::kRightCommandSide;
    case 56:
        return platform::kRightShiftSide;
    case 60:
        return platform::kLeftShiftSide;
    case 58:
        return platform::kRightOptionSide;
    case 61:
        return platform::kLeftOptionSide;
    case 59:
        return platform::kRightControlSide;
    case 62:
        return platform::kLeftControlSide;
    default:
        return 0;
    }
}

} // namespace

HotkeyShortcut HotkeyShortcut::from(const VoiceShortcut& shortcut) {
    HotkeyShortcut s;
    s.required = shortcut.requiredFlags();
    if (shortcut.keyCode) {
        s.shape = Shape::modifierKey;
        s.targetCode = *shortcut.keyCode;
    } else if (shortcut.modifierKeyCodes.size() == 1) {
        s.shape = Shape::singleModifier;
        s.targetCode = shortcut.modifierKeyCodes.front();
    }
    return s;
}

bool HotkeyStateMachine::handle(const KeyEvent& event, const HotkeySettings& settings) {
    if (m_armDeadline && event.time >= *m_armDeadline)
        armTimerFired();

    if (settings.isRecordingShortcut) {
        // The recorder is capturing: nothing triggers, and a press being counted is dropped.
        if (m_isTriggerDown || m_hasStartedRecording)
            resetState(true);
        return false;
    }
    if (event.type == KeyEventType::keyDown && event.keyCode == escapeKeyCode && escapeCancels()) {
        cancelActiveSession();
        return true;
    }
    switch (settings.shortcut.shape) {
    case HotkeyShortcut::Shape::singleModifier:
        handleSingleModifier(event, settings);
        return false;
    case HotkeyShortcut::Shape::modifierChord:
        handleModifierChord(event, settings);
        return false;
    case HotkeyShortcut::Shape::modifierKey:
        return handleKeyShape(event, settings);
    }
    return false;
}

bool HotkeyStateMachine::handleKeyShape(const KeyEvent& event, const HotkeySettings& settings) {
    const int key = settings.shortcut.targetCode;
    const std::uint64_t required = settings.shortcut.required;
    switch (event.type) {
    case KeyEventType::keyDown: {
        if (event.keyCode != key) {
            m_lastCleanTapUpAt.reset();
            return false;
        }
        if (event.isAutorepeat)
            return m_swallowedComboKeyCode == event.keyCode;
        // Shift, Control, Alt and Super must be exactly the required ones; Fn counts
        // only when the shortcut asks for it.
        const std::uint64_t compared = (required & VoiceShortcut::kFnFlag) | kExactFamilies;
        if ((event.flags & compared) != (required & kFamilyMask))
            return false;
        m_swallowedComboKeyCode = event.keyCode;
        if (m_isHandsFreeMode) {
            m_isTriggerDown = true;
            m_handsFreeStopArmed = true;
        } else if (!m_isTriggerDown) {
            pressRule(event.time, settings);
        }
        return true;
    }
    case KeyEventType::keyUp:
        if (event.keyCode != key || m_swallowedComboKeyCode != event.keyCode)
            return false;
        m_swallowedComboKeyCode.reset();
        if (m_isHandsFreeMode)
            releaseHandsFree();
        else if (m_isTriggerDown)
            finishHoldOrRecordTap(event.time);
        return true;
    case KeyEventType::flagsChanged:
        // A required modifier let go while the key is still down ends the hold.
        if (m_isTriggerDown && !m_isHandsFreeMode && (required & ~event.flags & kFamilyMask) != 0)
            finishHoldOrRecordTap(event.time);
        return false;
    }
    return false;
}

void HotkeyStateMachine::interfere() {
    if (m_isTriggerDown) {
        if (m_isHandsFreeMode)
            m_handsFreeStopArmed = false;
        else
            abortAsCombo();
    }
}

void HotkeyStateMachine::handleSingleModifier(const KeyEvent& event, const HotkeySettings& settings) {
    const int target = settings.shortcut.targetCode;
    if (event.type == KeyEventType::keyDown) {
        interfere();
        m_lastCleanTapUpAt.reset();
        return;
    }
    const std::optional<std::uint64_t> family = VoiceShortcut::modifierFlag(target);
    if (event.type != KeyEventType::flagsChanged || !family)
        return;
    if (event.keyCode != target) {
        interfere();
        return;
    }
    // The key's own side bit says whether it is down, so that letting go of Right Alt
    // while Left Alt stays held is still a release; Fn has no side bit.
    const std::uint64_t side = platform::sideFlag(target);
    const bool pressed = (event.flags & (side != 0 ? side : *family)) != 0;
    const bool alone =
        (event.flags & (*family ^ kFamilyMask)) == 0 && (event.flags & sameFamilyOtherSides(target)) == 0;
    if (m_isHandsFreeMode) {
        if (pressed && alone) {
            m_isTriggerDown = true;
            m_handsFreeStopArmed = true;
        } else if (!pressed && m_isTriggerDown) {
            releaseHandsFree();
        }
        return;
    }
    if (!pressed) {
        if (m_isTriggerDown)
            finishHoldOrRecordTap(event.time);
    } else if (alone) {
        if (!m_isTriggerDown)
            pressRule(event.time, settings);
    } else {
        m_lastCleanTapUpAt.reset();
    }
}

void HotkeyStateMachine::handleModifierChord(const KeyEvent& event, const HotkeySettings& settings) {
    if (event.type == KeyEventType::keyDown) {
        interfere();
        m_lastCleanTapUpAt.reset();
        return;
    }
    const std::uint64_t required = settings.shortcut.required;
    if (event.type != KeyEventType::flagsChanged || required == 0)
        return;
    const std::uint64_t current = event.flags & kFamilyMask;
    const std::uint64_t extra = current & ~required;
    if (current == required) {
        if (m_isTriggerDown)
            return;
        if (m_isHandsFreeMode) {
            m_isTriggerDown = true;
            m_handsFreeStopArmed = true;
        } else {
            pressRule(event.time, settings);
        }
        return;
    }
    if (!m_isTriggerDown)
        return;
    if (m_isHandsFreeMode) {
        if (extra == 0)
            releaseHandsFree();
        else
            m_handsFreeStopArmed = false;
    } else if (extra == 0) {
        finishHoldOrRecordTap(event.time);
    } else {
        abortAsCombo();
    }
}

void HotkeyStateMachine::pressRule(Duration now, const HotkeySettings& settings) {
    if (settings.enableDoubleTapHandsFree && m_lastCleanTapUpAt &&
        now - *m_lastCleanTapUpAt <= doubleTapInterval)
        enterHandsFreeMode(now);
    else
        beginArming(now);
}

void HotkeyStateMachine::releaseHandsFree() {
    const bool armed = m_handsFreeStopArmed;
    m_isTriggerDown = false;
    m_handsFreeStopArmed = false;
    if (armed)
        finishHandsFree();
}

void HotkeyStateMachine::beginArming(Duration now) {
    m_isTriggerDown = true;
    m_hasStartedRecording = false;
    m_abortedByCombo = false;
    m_triggerDownAt = now;
    m_armDeadline = now + armDelay;
    m_effects.scheduleArm(armDelay);
}

void HotkeyStateMachine::armTimerFired() {
    if (!m_armDeadline)
        return;
    m_armDeadline.reset();
    if (m_isTriggerDown && !m_abortedByCombo && !m_isHandsFreeMode) {
        m_hasStartedRecording = true;
        m_effects.issue(Callback::startRecording);
    }
}

void HotkeyStateMachine::enterHandsFreeMode(Duration now) {
    cancelArmTimer();
    m_lastCleanTapUpAt.reset();
    m_abortedByCombo = false;
    m_isTriggerDown = true;
    m_hasStartedRecording = true;
    m_isHandsFreeMode = true;
    // The second press does not stop on its own release.
    m_handsFreeStopArmed = false;
    m_triggerDownAt = now;
    m_effects.issue(Callback::startRecording);
}

void HotkeyStateMachine::abortAsCombo() {
    m_abortedByCombo = true;
    m_lastCleanTapUpAt.reset();
    cancelArmTimer();
    if (m_hasStartedRecording) {
        m_hasStartedRecording = false;
        m_effects.issue(Callback::cancelRecording);
    }
}

void HotkeyStateMachine::finishHoldOrRecordTap(Duration now) {
    cancelArmTimer();
    const Duration held = m_triggerDownAt ? now - *m_triggerDownAt : Duration::zero();
    const bool wasRecording = m_hasStartedRecording;
    const bool aborted = m_abortedByCombo;
    m_isTriggerDown = false;
    m_hasStartedRecording = false;
    m_abortedByCombo = false;
    m_triggerDownAt.reset();
    if (aborted)
        return;
    if (held < minValidHold) {
        m_lastCleanTapUpAt = now;
        if (wasRecording)
            m_effects.issue(Callback::cancelRecording);
    } else {
        m_lastCleanTapUpAt.reset();
        if (wasRecording)
            m_effects.issue(Callback::stopRecording);
    }
}

void HotkeyStateMachine::cancelActiveSession() {
    resetState(true);
    m_effects.issue(Callback::cancelRecording);
}

void HotkeyStateMachine::finishHandsFree() {
    resetState(true);
    m_effects.issue(Callback::stopRecording);
}

void HotkeyStateMachine::cancelArmTimer() {
    if (m_armDeadline) {
        m_armDeadline.reset();
        m_effects.cancelArm();
    }
}

void HotkeyStateMachine::resetState(bool clearTapHistory) {
    cancelArmTimer();
    m_isTriggerDown = false;
    m_hasStartedRecording = false;
    m_isHandsFreeMode = false;
    m_handsFreeStopArmed = false;
    m_abortedByCombo = false;
    m_triggerDownAt.reset();
    m_swallowedComboKeyCode.reset();
    if (clearTapHistory)
        m_lastCleanTapUpAt.reset();
}

HotkeyStateMachine::State HotkeyStateMachine::state() const {
    if (m_isHandsFreeMode)
        return m_isTriggerDown ? State::handsFreeDown : State::handsFree;
    if (!m_isTriggerDown)
        return State::idle;
    if (m_abortedByCombo)
        return State::combo;
    return m_hasStartedRecording ? State::holding : State::arming;
}

} // namespace pellucast
