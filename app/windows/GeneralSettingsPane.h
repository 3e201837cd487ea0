#pragma once

// The "General" tab: appearance, interface and speech language, when the speech model
// is unloaded, the voice shortcut, hands-free mode, speech cleaning, the sampling scope
// of the prompt, auto-paste, the recording indicator and starting at login. Every control reads and writes
// the settings store and follows it when a value changes elsewhere.

#include "windows/WindowServices.h"

#include <QWidget>

namespace pellucast {

class ShortcutRecorderRow;

class GeneralSettingsPane : public QWidget {
    Q_OBJECT

  public:
    explicit GeneralSettingsPane(const WindowServices& services, QWidget* parent = nullptr);
    ShortcutRecorderRow* shortcutRow() const { return m_shortcutRow; }

  private:
    ShortcutRecorderRow* m_shortcutRow = nullptr;
};

} // namespace pellucast
