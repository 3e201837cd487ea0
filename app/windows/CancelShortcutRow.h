#pragma once

// The "Cancel Shortcut" row of the general settings, for desktops where Escape cannot be
// taken from other windows (a shortcut portal binds keys for good): it shows the key
// that cancels a dictation ("None" while none is set, with the suggested one offered in
// a single click: Escape itself ends a recording, so Ctrl+Alt+Escape cannot be recorded
// by pressing it), records one like the voice shortcut's row and clears it again. What it records is stored
// in the settings store, which persists it and hands it to the keyboard backend.
//
// Thread contract: the main thread only.

#include "windows/ShortcutRecorderSession.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace pellucast {

class SettingsStore;

class CancelShortcutRow : public QWidget {
    Q_OBJECT

  public:
    CancelShortcutRow(SettingsStore& store, RecorderPlatform platform, QWidget* parent = nullptr);
    ~CancelShortcutRow() override;

    /// The row's description label (under the controls), kept up to date from now on.
    void setDescriptionLabel(QLabel* label);
    /// The description shown right now: the recorder's hint, the recording help, why
    /// the desktop did not bind the shortcut, or what the shortcut does.
    QString descriptionText() const;
    /// Another row's recorder, stopped before this one starts: one recording at a time.
    void setPeer(ShortcutRecorderSession* peer) { m_peer = peer; }

    ShortcutRecorderSession& recorder() { return *m_recorder; }
    QLabel* valueLabel() const { return m_value; }
    QPushButton* recordButton() const { return m_record; }
    QToolButton* resetButton() const { return m_reset; }
    QPushButton* suggestionButton() const { return m_suggestion; }

    /// The cancel shortcut offered where none is set: Ctrl+Alt+Escape, which the
    /// portals take and no application uses.
    static VoiceShortcut suggested() { return VoiceShortcut{{59, 58}, 53}; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void startRecording();
    void refresh();
    /// Why `shortcut` cannot cancel here (a text key), or null.
    const char* refusal(const VoiceShortcut& shortcut) const;

    SettingsStore& m_store;
    platform::KeyboardCapabilities m_keyboard;
    ShortcutRecorderSession* m_recorder;
    QLabel* m_value;
    QPushButton* m_record;
    QToolButton* m_reset;
    QPushButton* m_suggestion;
    QPointer<QLabel> m_description;
    QPointer<ShortcutRecorderSession> m_peer;
};

} // namespace pellucast
