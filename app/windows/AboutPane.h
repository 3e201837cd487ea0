#pragma once

// The "About" tab: name, version and tagline, three highlights, the website, source
// repository and support buttons with the update check (each shown only when its
// address was configured), and the legal links. A build without any address shows
// instead where the user's data lives (corpus folder, settings file, speech models,
// each with a button that opens its folder). The licences close the pane: Pellucast's
// own, every component and model it ships, and each installed voice pack's with the
// attribution that licence asks for.

#include "windows/WindowServices.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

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
    void addDataCard(QVBoxLayout* layout);
    void addLicences(QVBoxLayout* layout);
    void refreshVoicePackLicences();
    void openFolder(const QString& folder);

    WindowServices m_services;
    QPushButton* m_check = nullptr;
    ui::Spinner* m_spinner = nullptr;
    QLabel* m_updateMessage = nullptr;
    QLabel* m_dataMessage = nullptr;
    QLabel* m_voicePackLicences = nullptr;
};

} // namespace pellucast
