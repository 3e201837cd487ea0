#pragma once

// The global voice shortcut: turns the key events of a keyboard hook into the three
// dictation callbacks, following the shortcut, the double-tap setting and the
// shortcut recorder of the settings store (its change signals are followed at once).
// Hold the shortcut to talk, double-tap it for hands-free dictation and tap it again
// to finish; Escape cancels a recording and is then kept from the focused window.
// The controller tells the monitor whether a dictation listens (`setDictationRunning`),
// so that Escape also cancels one started elsewhere, and resets it when a dictation
// ends in a way the monitor did not see (`resetState`).
//
// Thread contract: the main thread only. The callbacks are always called later on the
// main loop, never from inside the event handling, and are read at that moment; a
// callback that is not set is skipped, and none runs once the monitor is destroyed.
// Failures: `start()` returns false and `lastError()` says why (no display, no
// XInput2/XTEST, the shortcut's key taken by another program); the caller retries.
// When the hook dies later (the X server went away) the monitor stops, cancels a
// running recording and emits `stopped`.

#include "dictation/HotkeyStateMachine.h"
#include "platform/KeyboardHook.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pellucast {

class SettingsStore;

class HotkeyMonitor : public QObject, private HotkeyStateMachine::Effects {
    Q_OBJECT

  public:
    /// `settings` must outlive the monitor.
    HotkeyMonitor(std::unique_ptr<platform::KeyboardHook> hook, SettingsStore& settings,
                  QObject* parent = nullptr);
    ~HotkeyMonitor() override;

    /// The monitor on the X11 keyboard hook of $DISPLAY.
    static std::unique_ptr<HotkeyMonitor> createForX11(SettingsStore& settings, QObject* parent = nullptr);
    /// The monitor on the keyboard backend the desktop integration chose.
    static std::unique_ptr<HotkeyMonitor> createForDesktop(SettingsStore& settings,
                                                           QObject* parent = nullptr);

    std::function<void()> onStartRecording;
    std::function<void()> onStopRecording;
    std::function<void()> onCancelRecording;

    /// Starts watching the keyboard. True when running afterwards (also when it already
    /// ran); false with `lastError()` otherwise.
    bool start();
    /// Stops watching, releases every key it kept and forgets any press, without callbacks.
    void stop();
    bool isRunning() const;
    /// Cancels a pending arm and forgets the current press (and the tap history when
    /// asked): what the controller does when a dictation fails to start.
    void resetState(bool clearTapHistory = true);
    /// Whether a dictation listens, however it was started: Escape is taken from the
    /// focused window and cancels it exactly while this is true (or while a recording
    /// the monitor started runs).
    void setDictationRunning(bool running);
    /// Why the last `start()` failed or why the monitor stopped, in the interface
    /// language of the moment; empty otherwise.
    QString lastError() const;
    /// The same in English, as the keyboard hook gave it (a translation key once its
    /// "%@" are filled: see `Loc::reverse`).
    QString lastErrorText() const { return m_lastError; }

    /// The keys its keyboard backend can deliver.
    platform::KeyboardCapabilities keyboardCapabilities() const { return m_hook->capabilities(); }

    /// The decisions so far, for the status display and tests.
    HotkeyStateMachine::State state() const { return m_machine.state(); }

  signals:
    /// The keyboard hook stopped on its own; `message` is `lastError()`.
    void stopped(const QString& message);
    /// A key that types went down in whatever window has the focus (not a modifier, not
    /// a key the monitor kept, not a Ctrl combination or Shift+Insert, which a paste
    /// sends). Only backends that see every key report it.
    void keyTyped();

  private:
    void scheduleArm(HotkeyStateMachine::Duration delay) override;
    void cancelArm() override;
    void issue(HotkeyStateMachine::Callback callback) override;

    bool onKeyEvent(const platform::KeyEvent& event);
    void onHookFailed(const std::string& message);
    void syncSwallowSet();
    platform::SwallowSet wantedSwallowSet() const;
    std::optional<platform::WatchedShortcut> watchedShortcut() const;

    std::unique_ptr<platform::KeyboardHook> m_hook;
    HotkeySettings m_settings;
    HotkeyStateMachine m_machine{*this};
    QTimer m_armTimer;
    QString m_lastError;
};

} // namespace pellucast
