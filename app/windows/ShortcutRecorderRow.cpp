#include "windows/ShortcutRecorderRow.h"

#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "windows/Controls.h"
#include "windows/UiKit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace pellucast {

namespace {
const QString kCustom = QStringLiteral("custom");
}

const char* recordingHelp(const platform::KeyboardCapabilities& keyboard) {
    return keyboard.modifierChords
               ? "Press a single modifier (e.g. Left Alt), two modifiers (Ctrl + Alt), or a combo (Alt "
                 "+ Space). Press Esc to cancel."
               : "Press a single modifier (e.g. Right Ctrl) or a combo (Alt + Space). Press Esc to cancel.";
}

bool needsCancelShortcut(const platform::KeyboardCapabilities& keyboard) {
    return keyboard.bindsShortcuts && !keyboard.escapeCancels;
}

ShortcutUse shortcutUse(const platform::KeyboardCapabilities& keyboard, bool cancelShortcutSet) {
    if (!keyboard.bindsShortcuts)
        return ShortcutUse::desktopCommands;
    if (keyboard.escapeCancels)
        return ShortcutUse::escapeCancels;
    return cancelShortcutSet ? ShortcutUse::cancelShortcut : ShortcutUse::noCancelShortcut;
}

QString handsFreeDescription(ShortcutUse use, const QString& cancel) {
    switch (use) {
    case ShortcutUse::escapeCancels:
        break;
    case ShortcutUse::cancelShortcut:
        return Loc::fill(
            Loc::lookup("Hold the shortcut to speak and release to insert. Double-tap for continuous "
                        "dictation, tap again to finish, or press %@ to cancel."),
            cancel);
    case ShortcutUse::noCancelShortcut:
        return Loc::lookup(
            "Hold the shortcut to speak and release to insert. Double-tap for continuous dictation "
            "and tap again to finish. This desktop keeps Escape for the window in front: record a "
            "Cancel Shortcut above to cancel a dictation.");
    case ShortcutUse::desktopCommands:
        return Loc::lookup(
            "Your desktop's own shortcut runs Pellucast here: a key bound to “pellucast toggle” "
            "starts a dictation and inserts it at the next press. Escape does not reach Pellucast: "
            "bind “pellucast cancel” to a key as well to cancel a dictation.");
    }
    return Loc::lookup("Hold the shortcut to speak and release to insert. Double-tap for continuous "
                       "dictation, tap again to finish, or press Esc to cancel.");
}

QString guideStepTitle(ShortcutUse use) {
    return use == ShortcutUse::desktopCommands ? Loc::lookup("1. Press to Speak, Press Again to Insert")
                                               : Loc::lookup("1. Hold to Speak, Release to Insert");
}

QString guideStepText(ShortcutUse use, const QString& voice, const QString& cancel) {
    switch (use) {
    case ShortcutUse::escapeCancels:
        break;
    case ShortcutUse::cancelShortcut:
        return Loc::fill(
            Loc::lookup("Hold “%@” to speak and release to paste directly into any app while keeping "
                        "your clipboard intact. Double-tap for hands-free dictation, tap again to stop, "
                        "or press %@ to cancel."),
            voice, cancel);
    case ShortcutUse::noCancelShortcut:
        return Loc::fill(
            Loc::lookup("Hold “%@” to speak and release to paste directly into any app while keeping "
                        "your clipboard intact. Double-tap for hands-free dictation and tap again to "
                        "stop. To cancel, record a Cancel Shortcut in Settings › General: this desktop "
                        "keeps Escape for the window in front."),
            voice);
    case ShortcutUse::desktopCommands:
        return Loc::lookup(
            "Press the key you bound to “pellucast toggle” in your desktop's shortcut settings to "
            "start speaking, and again to paste into any app while keeping your clipboard intact. To "
            "cancel, bind “pellucast cancel” to a key there as well (“pellucast doctor” prints the "
            "steps).");
    }
    return Loc::fill(
        Loc::lookup("Hold “%@” to speak and release to paste directly into any app while keeping your "
                    "clipboard intact. Double-tap for hands-free dictation, tap again to stop, or press "
                    "Esc to cancel."),
        voice);
}

ShortcutRecorderRow::ShortcutRecorderRow(SettingsStore& store, RecorderPlatform platform, QWidget* parent)
    : QWidget(parent), m_store(store), m_keyboard(platform.keyboard),
      m_recorder(new ShortcutRecorderSession(store, std::move(platform), this)), m_picker(new QComboBox),
      m_record(new QPushButton), m_reset(new QToolButton) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    m_picker->setObjectName(QStringLiteral("shortcutPresetPicker"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_record->setObjectName(QStringLiteral("recordShortcutButton"));
    m_reset->setObjectName(QStringLiteral("resetShortcutButton"));
    m_reset->setAutoRaise(true);
    m_reset->setToolTip(Loc::lookup("Reset to Default"));
    m_reset->setIcon(
        ui::symbolIcon(QStringLiteral("arrow.counterclockwise"), palette().color(QPalette::WindowText), 16));
    h->addWidget(m_picker);
    h->addWidget(m_record);
    h->addWidget(m_reset);

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QString value = m_picker->itemData(index).toString();
        if (value == kCustom) {
            startRecording();
        } else if (auto preset = VoiceShortcutPreset::fromRawValue(value.toStdString())) {
            m_recorder->stopRecording();
            assign(preset->shortcut());
        }
    });
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (m_recorder->isRecording())
            m_recorder->stopRecording();
        else
            startRecording();
    });
    connect(m_reset, &QToolButton::clicked, this, [this] { assign(VoiceShortcut::defaultShortcut()); });
    m_recorder->setCaptureCheck([this](const VoiceShortcut& shortcut) { return refusal(shortcut); });
    connect(m_recorder, &ShortcutRecorderSession::changed, this, &ShortcutRecorderRow::refresh);
    connect(&m_store, &SettingsStore::shortcutChanged, this, [this] {
        rebuildPicker();
        refresh();
    });
    connect(&m_store, &SettingsStore::voiceShortcutProblemChanged, this, &ShortcutRecorderRow::refresh);
    connect(&m_store, &SettingsStore::pendingCustomShortcutFocusChanged, this, [this] {
        if (isVisible())
            consumePendingCustomFocus();
    });
    rebuildPicker();
    refresh();
}

ShortcutRecorderRow::~ShortcutRecorderRow() {
    // The recorder (a child) stops when it is destroyed, after this part of the row is
    // gone: it must not call back into it.
    disconnect(m_recorder, nullptr, this, nullptr);
}

void ShortcutRecorderRow::startRecording() {
    if (m_peer)
        m_peer->stopRecording();
    m_recorder->startRecording([this](const VoiceShortcut& shortcut) { m_store.setShortcut(shortcut); });
}

const char* ShortcutRecorderRow::refusal(const VoiceShortcut& shortcut) const {
    if (const char* why = m_keyboard.whyUndeliverable(shortcut.modifierKeyCodes, shortcut.keyCode))
        return why;
    if (needsCancelShortcut(m_keyboard) && m_store.cancelShortcut() == shortcut)
        return "This is the cancel shortcut. Choose another voice shortcut.";
    return nullptr;
}

void ShortcutRecorderRow::assign(const VoiceShortcut& shortcut) {
    if (const char* why = refusal(shortcut)) {
        m_recorder->showHint(why);
        selectCurrentShortcut();
        return;
    }
    m_store.setShortcut(shortcut);
}

void ShortcutRecorderRow::rebuildPicker() {
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    for (VoiceShortcutPreset preset : VoiceShortcutPreset::allCases())
        if (offered(preset))
            m_picker->addItem(preset.displayName(), ui::qs(preset.rawValue()));
    m_picker->insertSeparator(m_picker->count());
    const auto matching = offeredMatch();
    m_picker->addItem(matching ? Loc::lookup("Custom…")
                               : Loc::fill(Loc::lookup("Custom (%@)"), m_store.shortcut().displayName()),
                      kCustom);
    selectCurrentShortcut();
}

bool ShortcutRecorderRow::offered(VoiceShortcutPreset preset) const {
    const VoiceShortcut shortcut = preset.shortcut();
    return m_keyboard.canDeliver(shortcut.modifierKeyCodes, shortcut.keyCode);
}

std::optional<VoiceShortcutPreset> ShortcutRecorderRow::offeredMatch() const {
    // A stored preset that is not offered here (Fn from another machine) shows as the
    // custom shortcut it is.
    const auto matching = VoiceShortcutPreset::matching(m_store.shortcut());
    return matching && offered(*matching) ? matching : std::nullopt;
}

QString ShortcutRecorderRow::shortcutProblem() const {
    QString problem = Loc::reverse(m_store.voiceShortcutProblem());
    if (problem.isEmpty()) {
        const VoiceShortcut shortcut = m_store.shortcut();
        if (const char* missing = m_keyboard.whyUndeliverable(shortcut.modifierKeyCodes, shortcut.keyCode))
            problem = Loc::lookup(missing);
    }
    // The reason says what is missing; this line says what to do instead.
    if (!m_keyboard.bindsShortcuts) {
        const QString unbound = Loc::lookup(platform::KeyboardCapabilities::kNothingBound);
        return problem.isEmpty() ? unbound : problem + QLatin1Char('\n') + unbound;
    }
    return problem;
}

void ShortcutRecorderRow::selectCurrentShortcut() {
    const auto matching = offeredMatch();
    const QSignalBlocker block(m_picker);
    m_picker->setCurrentIndex(m_picker->findData(matching ? ui::qs(matching->rawValue()) : kCustom));
}

QString ShortcutRecorderRow::descriptionText() const {
    if (auto hint = m_recorder->errorHint())
        return *hint;
    if (const QString problem = shortcutProblem(); !m_recorder->isRecording() && !problem.isEmpty())
        return problem;
    if (m_recorder->isRecording())
        return Loc::lookup(recordingHelp(m_keyboard));
    const VoiceShortcut shortcut = m_store.shortcut();
    if (const char* caveat = m_keyboard.notice(shortcut.modifierKeyCodes, shortcut.keyCode))
        return Loc::lookup(caveat);
    if (!m_keyboard.modifierChords)
        return Loc::lookup(
            "Pick a common preset or click Record Custom to bind a single modifier or a modifier + "
            "key.");
    return Loc::lookup("Pick a common preset or click Record Custom to bind any single modifier, dual "
                       "modifiers, or modifier + "
                       "key.");
}

void ShortcutRecorderRow::setDescriptionLabel(QLabel* label) {
    m_description = label;
    refresh();
}

void ShortcutRecorderRow::refresh() {
    const bool recording = m_recorder->isRecording();
    if (recording)
        m_record->setText(QStringLiteral("● ") +
                          m_recorder->livePreview().value_or(Loc::lookup("Press Shortcut…")));
    else
        m_record->setText(Loc::lookup("Record Custom"));
    ui::makeProminent(m_record, recording);
    m_reset->setVisible(!recording && m_store.shortcut() != VoiceShortcut::defaultShortcut());
    // Picking "Custom…" selects that entry before anything is recorded; a recording
    // that ends without a capture (Esc, Return, another window) must show the
    // shortcut that is still in force.
    if (!recording)
        selectCurrentShortcut();
    if (m_description) {
        m_description->setText(descriptionText());
        const bool warning = m_recorder->errorHint() || (!recording && !shortcutProblem().isEmpty());
        ui::setTextColor(m_description,
                         warning ? ui::color(ui::Tint::orange, palette()) : ui::secondaryText(palette()));
    }
}

void ShortcutRecorderRow::consumePendingCustomFocus() {
    if (!m_store.pendingCustomShortcutFocus())
        return;
    m_store.setPendingCustomShortcutFocus(false);
    QTimer::singleShot(150, this, [this] { startRecording(); });
}

void ShortcutRecorderRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    consumePendingCustomFocus();
}

void ShortcutRecorderRow::hideEvent(QHideEvent* event) {
    m_recorder->stopRecording();
    QWidget::hideEvent(event);
}

} // namespace pellucast
