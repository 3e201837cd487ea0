#pragma once

// The "General" tab: appearance, interface and speech language, when the speech model
// is unloaded, the voice shortcut (and, where Escape cannot be taken from other windows,
// the cancel shortcut), hands-free mode, speech cleaning, the sampling scope of the
// prompt, auto-paste, the recording indicator and starting at login. Every control reads
// and writes the settings store and follows it when a value changes elsewhere.

#include "windows/WindowServices.h"

#include <QWidget>

namespace pellucast {

class CancelShortcutRow;
class ShortcutRecorderRow;

class GeneralSettingsPane : public QWidget {
    Q_OBJECT

  public:
    explicit GeneralSettingsPane(const WindowServices& services, QWidget* parent = nullptr);
    ShortcutRecorderRow* shortcutRow() const { return m_shortcutRow; }
    /// The cancel shortcut's row; null where Escape cancels from every window.
    CancelShortcutRow* cancelRow() const { return m_cancelRow; }

  private:
    ShortcutRecorderRow* m_shortcutRow = nullptr;
    CancelShortcutRow* m_cancelRow = nullptr;
};

} // namespace pellucast
