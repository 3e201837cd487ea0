#pragma once

// The first-run guide: a small three-step window — grant the two permissions, try a
// dictation into a test box, done. Finishing it in any way (Get Started, Skip for now,
// the close button) sets the store's `hasCompletedOnboarding`. While it is the active
// window on its second step, finished dictations land in its test box instead of being
// pasted (`deliverLiveTestTextIfActive`). It also tells the application when key access
// is there (`onPermissionsReady`), so the hotkey monitor can start without a relaunch.
//
// Entry points for the application: `OnboardingWindow::open(reset)`,
// `OnboardingWindow::deliverLiveTestTextIfActive(text)` and the hook
// `OnboardingWindow::onPermissionsReady`.
//
// Thread contract: the main thread only.

#include "windows/WindowServices.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pellucast {

class OnboardingFlowState;
class VoiceMeterModel;

class OnboardingWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRefreshIntervalMs = 500;
    /// How long after the try-speaking step appears its test box takes the keyboard.
    static constexpr int kTestBoxFocusDelayMs = 100;

    /// Called (repeatedly, while the guide is open) once key access is granted.
    static inline std::function<void()> onPermissionsReady;

    /// Opens the guide with the shared services, or brings the open one to the front;
    /// `resetToFirstStep` starts it over with an empty test box.
    static void open(bool resetToFirstStep);
    /// The open guide, or null.
    static OnboardingWindow* instance();
    /// True when the guide is open, visible, active and on the try-speaking step; the
    /// text was then added to its test box.
    static bool deliverLiveTestTextIfActive(const QString& text);

    /// `meter` may be null (no level bars).
    OnboardingWindow(WindowServices services, OnboardingFlowState& flow, VoiceMeterModel* meter,
                     QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    /// What `deliverLiveTestTextIfActive` does for this window.
    bool deliverIfActive(const QString& text);
    /// "Get Started" and "Skip for now": completes the guide and closes it.
    void finish();

    QPushButton* nextButton() const { return m_next; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* skipButton() const { return m_skip; }
    QPlainTextEdit* testBox() const { return m_testBox; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildPermissionsStep();
    QWidget* buildTryStep();
    QWidget* buildDoneStep();
    QWidget* buildNavigation();
    void rebuild();
    void refresh();
    void pollPermissions();
    void focusTestBoxSoon();

    WindowServices m_services;
    OnboardingFlowState& m_flow;
    QPointer<VoiceMeterModel> m_meter;
    QTimer m_poll;
    bool m_finished = false;

    QStackedWidget* m_steps = nullptr;
    QWidget* m_pageMarks = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_micButton = nullptr;
    QLabel* m_micState = nullptr;
    QLabel* m_micIcon = nullptr;
    QLabel* m_micMessage = nullptr;
    QPushButton* m_keysButton = nullptr;
    QLabel* m_keysState = nullptr;
    QLabel* m_keysIcon = nullptr;
    QLabel* m_keysMessage = nullptr;
    QPlainTextEdit* m_testBox = nullptr;
    QWidget* m_working = nullptr;
    QWidget* m_packStatus = nullptr;
    QLabel* m_packState = nullptr;
};

} // namespace pellucast
