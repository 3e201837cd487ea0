#include "windows/AboutPane.h"

#include "settings/Loc.h"
#include "windows/Controls.h"
#include "windows/UiKit.h"
#include "windows/UpdateChecker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellucast {

namespace {

QWidget* highlightRow(const char* icon, ui::Tint tint, const QString& title, const QString& detail,
                      const QPalette& pal) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->addWidget(ui::symbolLabel(QString::fromUtf8(icon), ui::color(tint, pal), 18));
    iconColumn->addStretch(1);
    h->addLayout(iconColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ui::label(title, ui::TextStyle::bodySemibold));
    auto* d = ui::label(detail, ui::TextStyle::callout);
    ui::setTextColor(d, ui::secondaryText(pal));
    texts->addWidget(d);
    h->addLayout(texts, 1);
    return row;
}

QLabel* linkLabel(const QString& text, const QUrl& url, const WindowServices& services) {
    auto* l = new QLabel(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString().toHtmlEscaped(), text.toHtmlEscaped()));
    l->setTextFormat(Qt::RichText);
    l->setFont(ui::font(ui::TextStyle::caption));
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(l, &QLabel::linkActivated, l, [open = services.openUrl, url] { open(url); });
    return l;
}

} // namespace

AboutPane::AboutPane(const WindowServices& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    const QPalette& pal = palette();
    const BuildInfo& build = services.build;

    QIcon appIcon = QApplication::windowIcon();
    QLabel* icon;
    if (!appIcon.isNull() && !appIcon.availableSizes().isEmpty()) {
        icon = new QLabel;
        icon->setPixmap(appIcon.pixmap(QSize(72, 72), devicePixelRatioF()));
    } else {
        icon = ui::symbolLabel(QStringLiteral("waveform.circle.fill"), ui::color(ui::Tint::accent, pal), 54);
    }
    v->addWidget(icon, 0, Qt::AlignHCenter);
    v->addWidget(ui::label(Loc::lookup("Pellucast"), ui::TextStyle::title2, false), 0, Qt::AlignHCenter);
    auto* version = ui::label(Loc::fill(Loc::lookup("Version %@ (%@)"), build.version, build.build),
                              ui::TextStyle::callout, false);
    version->setObjectName(QStringLiteral("versionLabel"));
    ui::setTextColor(version, ui::secondaryText(pal));
    v->addWidget(version, 0, Qt::AlignHCenter);
    auto* tagline = ui::label(Loc::lookup("Featherlight local voice input that learns the way you speak."),
                              ui::TextStyle::callout);
    tagline->setAlignment(Qt::AlignHCenter);
    v->addWidget(tagline);
    v->addSpacing(4);

    auto* card = new ui::Card(16, 14);
    auto* cv = new QVBoxLayout(card);
    cv->setContentsMargins(card->contentsMargins());
    cv->setSpacing(11);
    cv->addWidget(
        highlightRow("cpu", ui::Tint::accent, Loc::lookup("On-Device Speech Recognition"),
                     Loc::lookup("Offline speech recognition on your own processor with zero bundled LLM "
                                 "weight and zero cloud upload."),
                     pal));
    cv->addWidget(
        highlightRow("point.3.connected.trianglepath.dotted", ui::Tint::orange,
                     Loc::lookup("Biomimetic Slime-Mold Long-Term Memory"),
                     Loc::lookup("Inspired by the open-source Mycelia.md architecture: three plain-text "
                                 "corpora per language with automatic heat decay and zero manual "
                                 "dictionary editing."),
                     pal));
    cv->addWidget(highlightRow(
        "arrow.triangle.2.circlepath", ui::Tint::green, Loc::lookup("Built for Local AI Agent Evolution"),
        Loc::lookup("Pointer-only prompts let local coding agents evolve your rules in place "
                    "with instant hot-reload and 20-version rollback."),
        pal));
    v->addWidget(card);

    // Buttons, each only when its address is configured.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto addButton = [&](const char* key, const char* name, auto action) {
        auto* b = new QPushButton(Loc::lookup(key));
        b->setObjectName(QString::fromUtf8(name));
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    if (!build.website.isEmpty())
        addButton("Official Website", "websiteButton",
                  [this] { m_services.openUrl(m_services.build.website); });
    if (!build.repository.isEmpty())
        addButton("GitHub", "repositoryButton", [this] { m_services.openUrl(m_services.build.repository); });
    if (services.updates && services.updates->isAvailable())
        m_check = addButton("Check for Updates", "checkForUpdatesButton",
                            [this] { m_services.updates->checkForUpdates(); });
    if (!build.supportEmail.isEmpty())
        addButton("Contact Support", "supportButton", [this] {
            m_services.openUrl(QUrl(QStringLiteral("mailto:") + m_services.build.supportEmail));
        });
    m_spinner = new ui::Spinner(14);
    buttons->addWidget(m_spinner);
    buttons->addStretch(1);
    v->addLayout(buttons);

    m_updateMessage = ui::label({}, ui::TextStyle::caption);
    m_updateMessage->setObjectName(QStringLiteral("updateMessage"));
    m_updateMessage->setAlignment(Qt::AlignHCenter);
    ui::setTextColor(m_updateMessage, ui::secondaryText(pal));
    v->addWidget(m_updateMessage);

    if (!build.website.isEmpty()) {
        auto* links = new QHBoxLayout;
        links->setSpacing(6);
        links->addStretch(1);
        QUrl terms = build.website, privacy = build.website;
        terms.setPath(QStringLiteral("/terms"));
        privacy.setPath(QStringLiteral("/privacy"));
        links->addWidget(linkLabel(Loc::lookup("Terms of Service"), terms, services));
        auto* dot = ui::label(QStringLiteral("·"), ui::TextStyle::caption, false);
        ui::setTextColor(dot, ui::secondaryText(pal));
        links->addWidget(dot);
        links->addWidget(linkLabel(Loc::lookup("Privacy Policy"), privacy, services));
        links->addStretch(1);
        v->addLayout(links);
    }
    if (!build.supportEmail.isEmpty()) {
        auto* footer = ui::label(build.supportEmail, ui::TextStyle::caption, false);
        ui::setTextColor(footer, ui::tertiaryText(pal));
        v->addWidget(footer, 0, Qt::AlignHCenter);
    }
    v->addStretch(1);

    if (services.updates)
        connect(services.updates, &UpdateChecker::changed, this, &AboutPane::refreshUpdateState);
    refreshUpdateState();
}

void AboutPane::refreshUpdateState() {
    const bool checking = m_services.updates && m_services.updates->checkingUpdate();
    if (m_check)
        m_check->setEnabled(!checking);
    m_spinner->setVisible(checking);
    const auto message = m_services.updates ? m_services.updates->updateMessage() : std::nullopt;
    m_updateMessage->setVisible(message.has_value());
    m_updateMessage->setText(message.value_or(QString()));
}

} // namespace pellucast
