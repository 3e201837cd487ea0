#pragma once

// The recording indicator: a small dark capsule near the bottom centre of the screen
// under the pointer while a dictation runs — "Speak" with live level bars, the growing
// live transcript, "Transcribing" with a spinner, and short warnings that hide
// themselves. The window never takes focus, lets every click through and floats above
// other windows on all desktops, so typing in the front window goes on undisturbed.
//
// Threads: the main thread only. The panel is created on the first show and kept for
// the life of the process; no timer runs while it is hidden.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace pellucast {

class VoiceMeterModel;
class OverlayPanel;

namespace platform {
class IndicatorSurface;
}

enum class HUDPhase { hidden, listening, processing, warning };

/// What the capsule shows; every change emits `changed`.
class HUDState : public QObject {
    Q_OBJECT

  public:
    HUDPhase phase() const { return m_phase; }
    /// The warning's text while the phase is `warning`.
    const QString& message() const { return m_message; }
    const QString& livePreviewText() const { return m_livePreviewText; }
    /// Bumped when the interface language changes, so the capsule re-reads its texts.
    int locRevision() const { return m_locRevision; }

    void set(HUDPhase phase, const QString& message = QString());
    void setLivePreviewText(const QString& text);
    void bumpLocRevision();

  signals:
    void changed();

  private:
    HUDPhase m_phase = HUDPhase::hidden;
    QString m_message;
    QString m_livePreviewText;
    int m_locRevision = 0;
};

class OverlayHUDController : public QObject {
    Q_OBJECT

  public:
    static constexpr int minWidth = 142;
    static constexpr int maxWidth = 440;
    static constexpr int minHeight = 68;
    static constexpr int bottomGap = 6;

    /// `showOverlay` is read at every listening and processing show (the setting
    /// "pl.showOverlayHUD"); warnings are shown whatever it says.
    OverlayHUDController(VoiceMeterModel& meter, std::function<bool()> showOverlay,
                         QObject* parent = nullptr);
    ~OverlayHUDController() override;

    HUDState& state() { return m_state; }

    /// Draws the capsule on `surface` instead of a window of its own (a layer-shell
    /// surface on Wayland, where a window would take the focus). Set before the first show.
    void setSurface(std::unique_ptr<platform::IndicatorSurface> surface);
    /// Where the desktop has no place for the capsule at all: nothing is drawn (the tray
    /// icon's bars show the listening), and warnings go to `notify` instead.
    void setNotifyOnly(std::function<void(const QString& message)> notify);
    /// Where no tray icon shows the listening either (GNOME without a tray host): one
    /// notification says "Listening…", then "Transcribing…" in its place, and is
    /// withdrawn when the dictation ends. Only with `setNotifyOnly`.
    struct StatusNotifier {
        std::function<void(const QString& text)> show; ///< shows, or replaces what is shown
        std::function<void()> withdraw;                ///< nothing shown: nothing to do
    };
    void setStatusNotifier(StatusNotifier notifier) { m_status = std::move(notifier); }

    void showListening();
    void showProcessing();
    void showWarning(const QString& message, double autoHideSeconds);
    /// Ignored unless listening; surrounding white space does not count as a change.
    void updateLivePreview(const QString& text);
    void hideImmediately();

    /// The panel, once shown (for tests and screenshots).
    QWidget* panel() const;
    bool isShowing() const;

    /// The panel size for a content size: width + 4 within [142, 440], height + 2 at least 68.
    static QSize panelSize(QSize fitting);

  private:
    void show(HUDPhase phase, const QString& message);
    OverlayPanel& ensurePanel();
    void recenter();

    HUDState m_state;
    VoiceMeterModel& m_meter;
    std::function<bool()> m_showOverlay;
    QPointer<OverlayPanel> m_panel;
    std::unique_ptr<platform::IndicatorSurface> m_surface;
    std::function<void(const QString&)> m_notify;
    StatusNotifier m_status;
    QTimer m_hideTimer;
};

} // namespace pellucast
