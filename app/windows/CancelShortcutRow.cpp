#include "windows/CancelShortcutRow.h"

#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "windows/ShortcutRecorderRow.h"
#include "windows/UiKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace pellucast {

CancelShortcutRow::CancelShortcutRow(SettingsStore& store, RecorderPlatform platform, QWidget* parent)
    : QWidget(parent), m_store(store), m_keyboard(platform.keyboard),
      m_recorder(new ShortcutRecorderSession(store, std::move(platform), this)),
      m_value(ui::label({}, ui::TextStyle::body, false)), m_record(new QPushButton), m_reset(new QToolButton),
      m_suggestion(new QPushButton) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    m_value->setObjectName(QStringLiteral("cancelShortcutValue"));
    m_value->setMinimumWidth(64);
    m_record->setObjectName(QStringLiteral("recordCancelShortcutButton"));
    m_reset->setObjectName(QStringLiteral("resetCancelShortcutButton"));
    m_reset->setAutoRaise(true);
    m_reset->setToolTip(Loc::lookup("Reset to Default"));
    m_reset->setIcon(
        ui::symbolIcon(QStringLiteral("arrow.counterclockwise"), palette().color(QPalette::WindowText), 16));
    h->addWidget(m_value);
    h->addWidget(m_record);
    h->addWidget(m_reset);
    m_suggestion->setObjectName(QStringLiteral("suggestedCancelShortcutButton"));
    h->addWidget(m_suggestion);
    connect(m_suggestion, &QPushButton::clicked, this, [this] {
        m_recorder->stopRecording();
        m_store.setCancelShortcut(suggested());
    });

    m_recorder->setCaptureCheck([this](const VoiceShortcut& shortcut) { return refusal(shortcut); });
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (m_recorder->isRecording())
            m_recorder->stopRecording();
        else
            startRecording();
    });
    connect(m_reset, &QToolButton::clicked, this, [this] { m_store.setCancelShortcut(std::nullopt); });
    connect(m_recorder, &ShortcutRecorderSession::changed, this, &CancelShortcutRow::refresh);
    connect(&m_store, &SettingsStore::cancelShortcutChanged, this, &CancelShortcutRow::refresh);
    connect(&m_store, &SettingsStore::cancelShortcutProblemChanged, this, &CancelShortcutRow::refresh);
    refresh();
}

CancelShortcutRow::~CancelShortcutRow() {
    // The recorder (a child) stops after this part of the row is gone.
    disconnect(m_recorder, nullptr, this, nullptr);
}

void CancelShortcutRow::startRecording() {
    if (m_peer)
        m_peer->stopRecording();
    m_recorder->startRecording(
        [this](const VoiceShortcut& shortcut) { m_store.setCancelShortcut(shortcut); });
}

const char* CancelShortcutRow::refusal(const VoiceShortcut& shortcut) const {
    if (const char* why = m_keyboard.whyUndeliverable(shortcut.modifierKeyCodes, shortcut.keyCode))
        return why;
    if (shortcut == m_store.shortcut())
        return "This is the voice shortcut. Choose another cancel shortcut.";
    return nullptr;
}

QString CancelShortcutRow::descriptionText() const {
    if (auto hint = m_recorder->errorHint())
        return *hint;
    if (m_recorder->isRecording())
        return Loc::lookup(recordingHelp(m_keyboard));
    if (const QString problem = m_store.cancelShortcutProblem(); !problem.isEmpty())
        return Loc::reverse(problem);
    if (m_store.cancelShortcut())
        return Loc::lookup(
            "Cancels a running dictation from any window; Escape stays with the window in front.");
    return Loc::lookup("This desktop keeps Escape for the window in front. Record a shortcut that cancels a "
                       "dictation from any window.");
}

void CancelShortcutRow::setDescriptionLabel(QLabel* label) {
    m_description = label;
    refresh();
}

void CancelShortcutRow::refresh() {
    const bool recording = m_recorder->isRecording();
    const std::optional<VoiceShortcut> cancel = m_store.cancelShortcut();
    m_value->setText(cancel ? cancel->displayName() : Loc::lookup("None"));
    // No key cancels yet: shown as a placeholder.
    ui::setTextColor(m_value, cancel ? palette().color(QPalette::WindowText) : ui::secondaryText(palette()));
    if (recording)
        m_record->setText(QStringLiteral("● ") +
                          m_recorder->livePreview().value_or(Loc::lookup("Press Shortcut…")));
    else
        m_record->setText(Loc::lookup("Record Custom"));
    ui::makeProminent(m_record, recording);
    m_reset->setVisible(!recording && cancel.has_value());
    m_suggestion->setText(Loc::fill(Loc::lookup("Use %@"), suggested().displayName()));
    m_suggestion->setVisible(!recording && !cancel && !refusal(suggested()));
    if (m_description) {
        m_description->setText(descriptionText());
        const bool warning =
            m_recorder->errorHint() || (!recording && !m_store.cancelShortcutProblem().isEmpty());
        ui::setTextColor(m_description,
                         warning ? ui::color(ui::Tint::orange, palette()) : ui::secondaryText(palette()));
    }
}

void CancelShortcutRow::hideEvent(QHideEvent* event) {
    m_recorder->stopRecording();
    QWidget::hideEvent(event);
}

} // namespace pellucast
