#pragma once

// Records a custom dictation shortcut from the keys pressed inside the application's
// own windows: follows which modifier keys go down and up, previews the chord pressed
// so far, rejects chords that cannot work as a trigger with a short hint, and hands the
// finished shortcut to the completion callback. While it records, the settings store's
// `isRecordingShortcut` is true so that the global hotkey monitor stays quiet.
//
// The session decides from portable key events (key code, modifier flag word); where
// those events come from is the platform's part (`RecorderPlatform`), so the whole
// behaviour is testable by feeding events.
//
// Thread contract: the main thread only.

#include "pellucast/support/Subscription.h"
#include "platform/KeyboardHook.h"
#include "settings/VoiceShortcut.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pellucast {

class SettingsStore;

/// The hint for a regular key pressed alone (a text key): the modifiers this backend
/// delivers, Fn only where it arrives.
const char* noModifierHint(const platform::KeyboardCapabilities& keyboard);

/// One key event of the application's windows in the portable key-code space.
struct RecorderKeyEvent {
    enum class Type { keyDown, flagsChanged, other };
    Type type = Type::other;
    int keyCode = -1;
    /// The modifier families held after the event (VoiceShortcut::k*Flag bits).
    std::uint64_t flags = 0;
};

/// How the session listens. The handler returns true to swallow the event.
struct RecorderPlatform {
    using Handler = std::function<bool(const RecorderKeyEvent&)>;
    std::function<Subscription(Handler)> installKeyMonitor;
    /// Calls back when any window of the application stops being the active window.
    std::function<Subscription(std::function<void()>)> observeWindowResign;
    /// What the voice shortcut's keyboard backend delivers: the picker offers only
    /// presets it can deliver.
    platform::KeyboardCapabilities keyboard;
};

class ShortcutRecorderSession : public QObject {
    Q_OBJECT

  public:
    static constexpr int kReturn = 36;
    static constexpr int kKeypadEnter = 76;
    static constexpr int kEscape = 53;
    static constexpr std::chrono::milliseconds kHintDuration{2400};

    ShortcutRecorderSession(SettingsStore& store, RecorderPlatform platform, QObject* parent = nullptr);
    /// Stops any recording.
    ~ShortcutRecorderSession() override;

    using CaptureHandler = std::function<void(const VoiceShortcut&)>;
    /// Ends any earlier recording and starts listening; `onCapture` gets the result.
    void startRecording(CaptureHandler onCapture);
    /// Ends the recording without capturing; safe when nothing records.
    void stopRecording();

    /// Why a finished chord cannot be taken here (an interface text key), or null to take
    /// it. A refused chord is shown as a hint and the recording goes on.
    using CaptureCheck = std::function<const char*(const VoiceShortcut&)>;
    void setCaptureCheck(CaptureCheck check) { m_captureCheck = std::move(check); }
    /// Shows `key`, looked up in the interface language, as the hint for a while.
    void showHint(const char* key);

    bool isRecording() const { return m_isRecording; }
    std::optional<QString> livePreview() const { return m_livePreview; }
    std::optional<QString> errorHint() const { return m_errorHint; }

    /// For tests: how long a hint stays.
    void setHintDuration(std::chrono::milliseconds duration) { m_hintTimer.setInterval(duration); }

  signals:
    /// Any of isRecording, livePreview, errorHint changed.
    void changed();

  private:
    bool handle(const RecorderKeyEvent& event, const CaptureHandler& onCapture);
    void capture(const VoiceShortcut& shortcut, const CaptureHandler& onCapture);
    void setLivePreview(std::optional<QString> preview);

    SettingsStore& m_store;
    RecorderPlatform m_platform;
    CaptureCheck m_captureCheck;
    bool m_isRecording = false;
    std::optional<QString> m_livePreview;
    std::optional<QString> m_errorHint;
    Subscription m_eventMonitor;
    Subscription m_resignObserver;
    std::vector<int> m_pressedModifiers;
    std::vector<int> m_peakModifiers;
    QTimer m_hintTimer;
};

} // namespace pellucast
