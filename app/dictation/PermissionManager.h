#pragma once

// The observable picture of what the desktop allows Pellucast: recording from a
// microphone (a sound server with a capture source) and global key access (an X display
// with XInput2 and XTest, for the shortcut and the synthetic paste). The state changes
// only through refresh(); polling every 2 s makes a newly connected microphone or a
// restarted sound server show within one interval.
//
// Threads: the object lives on the main thread and its observable fields are written
// there only. refresh() may be called from any thread; it runs the probes on the
// manager's own worker thread (a sound server that hangs never blocks the interface)
// and applies their answer on the main thread. Construction reads the state once,
// synchronously, so the first window shows real values.
//
// Failures: nothing is reported as an error; an unreachable service reads as "not
// granted", and the open…Settings actions return a message that says what is missing.

#include "platform/PermissionProbe.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellucast {

class PermissionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY microphoneGrantedChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)

  public:
    using MicrophoneStatus = platform::MicrophoneStatus;
    using KeyAccess = platform::KeyAccess;

    /// What the manager is built on; `shared()` uses systemEnvironment().
    struct Environment {
        std::shared_ptr<platform::PermissionProbe> probe; ///< required
        /// The full path of a program on PATH, or empty.
        std::function<QString(const QString& program)> findExecutable;
        /// Starts a program detached (no shell); true when it started.
        std::function<bool(const QString& program, const QStringList& arguments)> launch;
        /// The desktop's names as in XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE"…).
        QString currentDesktop;
    };
    static Environment systemEnvironment();

    /// The single manager of the application, created on first use on the main thread.
    static PermissionManager& shared();
    /// What `shared()` is built on instead of the system's (a program embedding the
    /// application, a test); takes effect only before the first `shared()`.
    static void setSharedEnvironment(Environment environment);

    explicit PermissionManager(Environment environment, QObject* parent = nullptr);
    ~PermissionManager() override;

    bool microphoneGranted() const { return m_microphoneGranted; }
    MicrophoneStatus microphoneStatus() const { return m_microphoneStatus; }
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    /// Why accessibility is not granted (or `available` when it is).
    KeyAccess keyAccess() const { return m_keyAccess; }

    /// Re-reads both permissions; any thread. Requests made while a probe runs are
    /// answered together by the next probe.
    void refresh();

    /// Refreshes every `intervalSeconds` on the main loop; replaces an earlier polling.
    void startPolling(double intervalSeconds);
    void stopPolling();

    /// Linux shows no prompt for the microphone: the answer is whether a capture source
    /// exists. With a server but no source (denied) the sound settings open first.
    /// `completion` runs on the main thread with the fresh answer.
    void requestMicrophone(std::function<void(bool granted)> completion = {});

    /// What an "open settings" action did, and what to tell the user (localised; empty
    /// when there is nothing to say).
    struct SettingsResult {
        bool opened = false;
        QString message;
    };
    /// The microphone's "Grant Access" button: reads the microphone again; when it is
    /// still not usable, opens the sound settings if a sound server runs (choosing or
    /// connecting an input happens there). `completion` runs on the main thread with the
    /// answer and what is missing and what to do (localised; empty once granted).
    void grantMicrophoneAccess(std::function<void(bool granted, const QString& advice)> completion);
    /// What is missing for the microphone and what to do about it (localised), or empty
    /// when it is usable.
    QString microphoneAdvice() const;
    /// Opens the desktop's sound settings (its own panel, or pavucontrol).
    SettingsResult openMicrophoneSettings();
    /// X11 has no permission to grant: explains what the display lacks instead.
    SettingsResult openAccessibilitySettings();

    /// The sound-settings programs to try for a desktop, best first, each as program
    /// and arguments.
    static QList<QStringList> soundSettingsCommands(const QString& currentDesktop);
    /// The English key of the text that explains a key-access state.
    static QString keyAccessExplanationKey(KeyAccess access);

  signals:
    void microphoneGrantedChanged(bool granted);
    void microphoneStatusChanged(pellucast::platform::MicrophoneStatus status);
    void accessibilityGrantedChanged(bool granted);
    void keyAccessChanged(pellucast::platform::KeyAccess access);
    /// After every applied refresh, changed or not.
    void refreshed();

  private:
    struct Reading {
        MicrophoneStatus microphone = MicrophoneStatus::notDetermined;
        KeyAccess keys = KeyAccess::noDisplay;
    };
    Reading probe() const;
    void apply(const Reading& reading, std::uint64_t generation);
    void workerLoop();

    Environment m_env;
    bool m_microphoneGranted = false;
    MicrophoneStatus m_microphoneStatus = MicrophoneStatus::notDetermined;
    bool m_accessibilityGranted = false;
    KeyAccess m_keyAccess = KeyAccess::noDisplay;
    QTimer m_timer;

    // Main thread: completions waiting for a probe that started after their request.
    std::vector<std::pair<std::uint64_t, std::function<void(bool)>>> m_waiting;
    std::uint64_t m_applied = 0;

    std::mutex m_lock; // guards the three fields below
    std::condition_variable m_wake;
    std::uint64_t m_requested = 0;
    bool m_stopping = false;
    std::thread m_worker; // started last, joined first
};

} // namespace pellucast
