#pragma once

// The decisions of the hotkey monitor, free of I/O: key events in (with their time
// stamps), three callbacks, an arm timer and a swallow decision out. The shortcut
// can be a single modifier (its side counts), a chord of modifier families, or
// modifiers plus a regular key. Hold it to talk; double-tap it for hands-free
// dictation and tap again to finish; Escape cancels a recording, also one the
// shortcut did not start (the remote control's), while the owner says one runs.
//
// Time is only what the events say: a press at t arms the timer for t + 0.15 s, and
// an event stamped at or after a pending arm's deadline first lets the arm fire, so
// the decisions do not depend on how late the event loop runs.
//
// Thread contract: one thread (the main thread); `handle` never blocks and allocates
// nothing.

#include "platform/KeyboardHook.h"
#include "settings/VoiceShortcut.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace pellucast {

/// A voice shortcut prepared for matching: its shape, target key and required families.
struct HotkeyShortcut {
    enum class Shape : std::uint8_t { singleModifier, modifierChord, modifierKey };

    Shape shape = Shape::modifierChord;
    /// The modifier key (single modifier) or the regular key (modifiers + key).
    int targetCode = -1;
    /// The OR of the family bits of the modifier codes (codes without a family add nothing).
    std::uint64_t required = 0;

    static HotkeyShortcut from(const VoiceShortcut& shortcut);
    friend bool operator==(const HotkeyShortcut&, const HotkeyShortcut&) = default;
};

/// The settings a decision depends on, current at the moment of the event.
struct HotkeySettings {
    HotkeyShortcut shortcut;
    bool enableDoubleTapHandsFree = true;
    bool isRecordingShortcut = false;
};

class HotkeyStateMachine {
  public:
    using Duration = std::chrono::nanoseconds;

    enum class Callback : std::uint8_t { startRecording, stopRecording, cancelRecording };
    enum class State : std::uint8_t { idle, arming, holding, combo, handsFree, handsFreeDown };

    static constexpr Duration armDelay = std::chrono::milliseconds(150);
    static constexpr Duration minValidHold = std::chrono::milliseconds(220);
    static constexpr Duration doubleTapInterval = std::chrono::milliseconds(360);
    static constexpr int escapeKeyCode = 53;

    /// What the machine asks of its owner. `issue` must deliver the callback later
    /// (never from inside `handle`), `scheduleArm` replaces any pending arm.
    class Effects {
      public:
        virtual ~Effects() = default;
        virtual void scheduleArm(Duration delay) = 0;
        virtual void cancelArm() = 0;
        virtual void issue(Callback callback) = 0;
    };

    explicit HotkeyStateMachine(Effects& effects) : m_effects(effects) {}

    /// One key event; true when it must not reach other applications.
    bool handle(const platform::KeyEvent& event, const HotkeySettings& settings);
    /// The arm timer ran out.
    void armTimerFired();
    /// Cancels a pending arm and forgets the press (and the tap history when asked).
    /// No callback is issued.
    void resetState(bool clearTapHistory);
    /// Whether a dictation is listening, however it was started; while it is, Escape
    /// cancels it even though no press of the shortcut started it.
    void setDictationRunning(bool running) { m_dictationRunning = running; }

    State state() const;
    /// A recording was started and not yet stopped or cancelled.
    bool hasStartedRecording() const { return m_hasStartedRecording; }
    /// Escape would cancel a recording now, so it must be kept from other applications.
    bool escapeCancels() const { return m_hasStartedRecording || m_dictationRunning; }
    bool isArmPending() const { return m_armDeadline.has_value(); }

  private:
    bool handleKeyShape(const platform::KeyEvent& event, const HotkeySettings& settings);
    void handleSingleModifier(const platform::KeyEvent& event, const HotkeySettings& settings);
    void handleModifierChord(const platform::KeyEvent& event, const HotkeySettings& settings);
    void interfere();
    void pressRule(Duration now, const HotkeySettings& settings);
    void releaseHandsFree();
    void beginArming(Duration now);
    void enterHandsFreeMode(Duration now);
    void abortAsCombo();
    void finishHoldOrRecordTap(Duration now);
    void cancelActiveSession();
    void finishHandsFree();
    void cancelArmTimer();

    Effects& m_effects;
    bool m_isTriggerDown = false;
    bool m_hasStartedRecording = false;
    bool m_isHandsFreeMode = false;
    bool m_handsFreeStopArmed = false;
    bool m_abortedByCombo = false;
    bool m_dictationRunning = false;
    std::optional<Duration> m_triggerDownAt;
    std::optional<Duration> m_lastCleanTapUpAt;
    std::optional<Duration> m_armDeadline;
    std::optional<int> m_swallowedComboKeyCode;
};

} // namespace pellucast
