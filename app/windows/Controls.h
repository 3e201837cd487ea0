#pragma once

// Controls shared by several panes: an on/off switch, a small spinner, a segmented
// picker, and the speech-language picker bound to the settings store (the general
// pane and the corpus pane show the same one).
//
// Thread contract: the main thread only.

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <QWidget>

#include <functional>

class QButtonGroup;

namespace pellucast {

class SettingsStore;
class VoicePackManager;

namespace ui {

/// An on/off switch drawn as a pill with a knob; checkable, without a label.
class Switch : public QAbstractButton {
  public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A small indeterminate spinner that turns while visible.
class Spinner : public QWidget {
  public:
    explicit Spinner(int size = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int m_size;
    int m_angle = 0;
    QTimer m_timer;
};

/// Buttons side by side of which exactly one is checked.
class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);
    int currentIndex() const;
    void setCurrentIndex(int index);
    QAbstractButton* button(int index) const;

  signals:
    void activated(int index);

  private:
    QButtonGroup* m_group;
};

/// "Follow System (<system option>)", a divider, then the fourteen speech locales by
/// their own names; choosing one assigns `speechLocaleSetting`, and the picker follows
/// the store when the setting changes elsewhere. With `packs`, each language shows the
/// state of its voice pack, and choosing one whose pack is missing offers its download.
QComboBox* speechLanguagePicker(SettingsStore& store, QWidget* parent = nullptr, VoicePackManager* packs = nullptr);
/// The item data role of the speech picker that holds a language's pack state as shown.
inline constexpr int kSpeechStateRole = Qt::UserRole + 1;

/// Selects the entry whose item data equals `value` without emitting `activated`.
void selectData(QComboBox* combo, const QVariant& value);

} // namespace ui
} // namespace pellucast
