#pragma once

// The "Voice Shortcut" row of the general settings: the preset picker with its custom
// entry, the record button and the reset button. It owns one recorder and writes every
// captured or picked shortcut into the settings store, which persists and announces it.
//
// Thread contract: the main thread only.

#include "windows/ShortcutRecorderSession.h"

#include <QPointer>

#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace pellucast {

class SettingsStore;

/// The help shown while a shortcut is being recorded (a text key): the shapes the
/// keyboard backend binds.
const char* recordingHelp(const platform::KeyboardCapabilities& keyboard);
/// Whether the user needs a cancel shortcut of their own: the backend binds shortcuts
/// but cannot take Escape from other windows.
bool needsCancelShortcut(const platform::KeyboardCapabilities& keyboard);

/// How the voice shortcut and its cancel work on this desktop, for the texts that
/// explain them: Escape from any window, the user's cancel shortcut in its place (or
/// none set yet), or the desktop's own shortcut settings running `pellucast`, where
/// holding a key cannot be seen.
enum class ShortcutUse { escapeCancels, cancelShortcut, noCancelShortcut, desktopCommands };
ShortcutUse shortcutUse(const platform::KeyboardCapabilities& keyboard, bool cancelShortcutSet);
/// The Hands-Free Mode row's description (translated); `cancel` names the cancel shortcut.
QString handsFreeDescription(ShortcutUse use, const QString& cancel);
/// The guide's first step (translated): its title and its text.
QString guideStepTitle(ShortcutUse use);
QString guideStepText(ShortcutUse use, const QString& voice, const QString& cancel);

class ShortcutRecorderRow : public QWidget {
    Q_OBJECT

  public:
    ShortcutRecorderRow(SettingsStore& store, RecorderPlatform platform, QWidget* parent = nullptr);
    ~ShortcutRecorderRow() override;

    /// The row's description label (under the controls), kept up to date from now on.
    void setDescriptionLabel(QLabel* label);
    /// The description shown right now: the recorder's hint, the recording help, why the
    /// voice shortcut does not work, or the default help.
    QString descriptionText() const;

    /// When the store asks for it ("Custom…" in the status menu), starts recording
    /// shortly after the row came on screen.
    void consumePendingCustomFocus();

    ShortcutRecorderSession& recorder() { return *m_recorder; }
    /// Another row's recorder, stopped before this one starts: one recording at a time.
    void setPeer(ShortcutRecorderSession* peer) { m_peer = peer; }
    QComboBox* presetPicker() const { return m_picker; }
    QPushButton* recordButton() const { return m_record; }
    QToolButton* resetButton() const { return m_reset; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startRecording();
    void refresh();
    void rebuildPicker();
    void selectCurrentShortcut();
    bool offered(VoiceShortcutPreset preset) const;
    std::optional<VoiceShortcutPreset> offeredMatch() const;
    /// Why the voice shortcut does nothing right now (translated), or empty.
    QString shortcutProblem() const;
    /// Why `shortcut` cannot become the voice shortcut here (a text key), or null.
    const char* refusal(const VoiceShortcut& shortcut) const;
    /// Assigns `shortcut` unless it is refused, which the hint then says.
    void assign(const VoiceShortcut& shortcut);

    SettingsStore& m_store;
    platform::KeyboardCapabilities m_keyboard;
    ShortcutRecorderSession* m_recorder;
    QComboBox* m_picker;
    QPushButton* m_record;
    QToolButton* m_reset;
    QPointer<QLabel> m_description;
    QPointer<ShortcutRecorderSession> m_peer;
};

} // namespace pellucast
