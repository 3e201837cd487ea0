#include "windows/QuickGuidePane.h"

#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "windows/ShortcutRecorderRow.h"
#include "windows/UiKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellucast {

namespace {

struct GuideStepItem {
    const char* symbol;
    ui::Tint tint;
    QString title;
    QString detail;
};

QWidget* stepRow(const GuideStepItem& item, const QPalette& pal) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(10);
    auto* icon = ui::symbolLabel(QString::fromUtf8(item.symbol), ui::color(item.tint, pal), 20);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->addWidget(icon);
    iconColumn->addStretch(1);
    h->addLayout(iconColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(ui::label(item.title, ui::TextStyle::bodySemibold));
    auto* detail = ui::label(item.detail, ui::TextStyle::callout);
    ui::setTextColor(detail, ui::secondaryText(pal));
    texts->addWidget(detail);
    h->addLayout(texts, 1);
    return row;
}

} // namespace

QuickGuidePane::QuickGuidePane(const WindowServices& services, QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    const QPalette& pal = palette();

    // What the desktop's keyboard backend can do decides how a dictation is held and cancelled.
    const std::optional<VoiceShortcut> cancel = services.settings->cancelShortcut();
    const ShortcutUse use = shortcutUse(services.recorderPlatform.keyboard, cancel.has_value());
    const GuideStepItem steps[] = {
        {"mic.circle", ui::Tint::accent, guideStepTitle(use),
         guideStepText(use, services.settings->shortcut().displayName(),
                       cancel ? cancel->displayName() : QString())},
        {"globe", ui::Tint::blue, Loc::lookup("2. Automatic Per-Language Raw Corpus"),
         Loc::lookup(
             "Every dictation silently appends plain text to raw_corpus.txt inside the active language "
             "folder (zero audio files, zero cloud upload). Switching speech languages automatically "
             "switches to that language's own corpus without touching others.")},
        {"sparkles", ui::Tint::orange, Loc::lookup("3. Boost Accuracy Regularly with a Local AI Agent"),
         Loc::lookup(
             "Because Pellucast stays featherlight without a bundled LLM, accuracy grows by letting an "
             "external local AI agent (Claude Code, Codex, Cursor—not plain web chat) analyze your raw "
             "logs and update your Negative (filler cleanup) and Positive (term correction & smart phrase "
             "hints) corpora. Saved edits hot-reload automatically.")},
        {"arrow.uturn.backward.circle", ui::Tint::green,
         Loc::lookup("4. Automatic 20-Version Backups & Instant Undo"),
         Loc::lookup(
             "Before every external AI update, Pellucast backs up the previous rules into history/ (keeping "
             "up to 20 versions). Click “Undo Last Update” anytime, or ask your AI agent to restore any "
             "specific version.")},
    };
    auto* card = new ui::Card(16, 12);
    auto* cv = new QVBoxLayout(card);
    cv->setContentsMargins(card->contentsMargins());
    cv->setSpacing(8);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (i > 0)
            cv->addWidget(ui::divider());
        cv->addWidget(stepRow(steps[i], pal));
    }
    v->addWidget(card);

    auto* rhythm =
        ui::label(Loc::lookup("Recommended rhythm: Run your first AI corpus optimization after 1–2 days "
                              "of use, then every 10–30 days based on how frequently you dictate—the "
                              "more you refine, the higher your accuracy gets."),
                  ui::TextStyle::callout);
    v->addWidget(rhythm);
    auto* reopen = new QPushButton(
        ui::symbolIcon(QStringLiteral("sparkles.rectangle.stack"), pal.color(QPalette::ButtonText), 16),
        Loc::lookup("Reopen Setup Guide"));
    reopen->setObjectName(QStringLiteral("reopenSetupGuideButton"));
    reopen->setEnabled(static_cast<bool>(services.showOnboarding));
    connect(reopen, &QPushButton::clicked, this, [show = services.showOnboarding] {
        if (show)
            show();
    });
    v->addWidget(reopen, 0, Qt::AlignLeft);
    v->addStretch(1);
}

} // namespace pellucast
