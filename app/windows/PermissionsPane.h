#pragma once

// The "Permissions" tab: whether Pellucast can hear the microphone (a sound server with
// a capture source) and reach the keyboard (an X display with XInput2 and XTest), with
// a button for each that asks for it or opens the desktop's settings; below, how the
// desktop is reached (the backend chosen for each capability, or what is missing). The state is
// refreshed twice a second while the tab is on screen and whenever the application
// becomes active.

#include "windows/WindowServices.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pellucast {

class PermissionsPane : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRefreshIntervalMs = 500;

    explicit PermissionsPane(const WindowServices& services, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Card {
        QLabel* icon = nullptr;
        QLabel* badge = nullptr;
        QPushButton* button = nullptr;
        QLabel* message = nullptr;
    };
    Card addCard(const char* name, const char* symbol, const char* title, const QString& text);
    void refresh();
    void showMessage(Card& card, const QString& message);

    WindowServices m_services;
    QTimer m_poll;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusTitle = nullptr;
    QLabel* m_statusText = nullptr;
    Card m_microphone;
    Card m_accessibility;
    QLabel* m_integration = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace pellucast
