#pragma once

// The "Guide" tab: the four steps of using Pellucast, the recommended rhythm of
// optimising the corpus, and a button that reopens the first-run guide.

#include "windows/WindowServices.h"

#include <QWidget>

namespace pellucast {

class QuickGuidePane : public QWidget {
    Q_OBJECT

  public:
    explicit QuickGuidePane(const WindowServices& services, QWidget* parent = nullptr);
};

} // namespace pellucast
