#pragma once

// The "About" tab: name, version and tagline, three highlights, the website, source
// repository and support buttons with the update check (each shown only when its
// address was configured), and the legal links.

#include "windows/WindowServices.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace pellucast {

namespace ui {
class Spinner;
}

class AboutPane : public QWidget {
    Q_OBJECT

  public:
    explicit AboutPane(const WindowServices& services, QWidget* parent = nullptr);

  private:
    void refreshUpdateState();

    WindowServices m_services;
    QPushButton* m_check = nullptr;
    ui::Spinner* m_spinner = nullptr;
    QLabel* m_updateMessage = nullptr;
};

} // namespace pellucast
