#include "windows/AboutPane.h"

#include "dictation/VoicePackManager.h"

#include "pellucast/store/CorpusStore.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"
#include "windows/Controls.h"
#include "windows/UiKit.h"
#include "windows/UpdateChecker.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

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
    // A build without any address would offer nothing to act on: where the data lives
    // comes first then, above the fold, and the licences close the pane.
    const bool unconfigured =
        build.website.isEmpty() && build.repository.isEmpty() && build.supportEmail.isEmpty();
    if (unconfigured)
        addDataCard(v);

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
    addLicences(v);
    v->addStretch(1);

    if (services.updates)
        connect(services.updates, &UpdateChecker::changed, this, &AboutPane::refreshUpdateState);
    refreshUpdateState();
}

void AboutPane::addDataCard(QVBoxLayout* v) {
    const QPalette& pal = palette();
    auto* card = new ui::Card(16, 12);
    card->setObjectName(QStringLiteral("dataCard"));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(card->contentsMargins());
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    // `where` gives a folder, or a file whose folder the button opens.
    auto addRow = [&](const char* title, const char* name, std::function<QString()> where,
                      bool isFile = false) {
        const int row = grid->rowCount();
        grid->addWidget(ui::label(Loc::lookup(title), ui::TextStyle::bodySemibold, false), row, 0);
        auto* path = ui::label({}, ui::TextStyle::caption);
        path->setObjectName(QString::fromUtf8(name) + QStringLiteral("Path"));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ui::setTextColor(path, ui::secondaryText(pal));
        grid->addWidget(path, row, 1);
        auto* open = new QPushButton(Loc::lookup("Open Folder"));
        open->setObjectName(QString::fromUtf8(name) + QStringLiteral("OpenButton"));
        grid->addWidget(open, row, 2);
        auto show = [path, where] { path->setText(QDir::toNativeSeparators(where())); };
        show();
        connect(open, &QPushButton::clicked, this, [this, where, isFile, show] {
            show();
            const QString place = where();
            openFolder(isFile && !place.isEmpty() ? QFileInfo(place).absolutePath() : place);
        });
        return show;
    };
    if (m_services.corpus) {
        auto showCorpus = addRow("Corpus folder", "corpusFolder", [corpus = m_services.corpus] {
            return QString::fromStdString(corpus->corpusDirectory().string());
        });
        // The folder follows the speech language.
        connect(m_services.settings, &SettingsStore::speechLocaleChanged, this, showCorpus);
    }
    SettingsStore* settings = m_services.settings;
    addRow(
        "Settings file", "settingsFile", [settings] { return settings->defaults().path(); }, true);
    if (m_services.corpus)
        addRow("Speech models", "speechModels", [corpus = m_services.corpus] {
            return QString::fromStdString((corpus->baseDirectory() / "models").string());
        });
    v->addWidget(card);

    m_dataMessage = ui::label({}, ui::TextStyle::caption);
    m_dataMessage->setObjectName(QStringLiteral("dataMessage"));
    m_dataMessage->setAlignment(Qt::AlignHCenter);
    ui::setTextColor(m_dataMessage, ui::color(ui::Tint::orange, pal));
    m_dataMessage->hide();
    v->addWidget(m_dataMessage);
}

void AboutPane::addLicences(QVBoxLayout* v) {
    const QPalette& pal = palette();
    if (!m_services.build.license.isEmpty()) {
        auto* license = ui::label(Loc::fill(Loc::lookup("License: %@"), m_services.build.license),
                                  ui::TextStyle::caption);
        license->setObjectName(QStringLiteral("licenseLabel"));
        license->setAlignment(Qt::AlignHCenter);
        v->addWidget(license);
    }
    auto* components = ui::label(
        Loc::fill(
            Loc::lookup("Uses Qt %@ (LGPL-3.0), ICU (Unicode License), nlohmann/json (MIT), PocketSphinx "
                        "(BSD-2-Clause) and the sherpa-onnx runtime (Apache-2.0) with ONNX Runtime (MIT), "
                        "the Moonshine English models (MIT) and the Silero voice activity model (MIT)."),
            QString::fromLatin1(qVersion())),
        ui::TextStyle::caption);
    components->setObjectName(QStringLiteral("componentsLabel"));
    components->setAlignment(Qt::AlignHCenter);
    ui::setTextColor(components, ui::secondaryText(pal));
    v->addWidget(components);

    m_voicePackLicences = ui::label({}, ui::TextStyle::caption);
    m_voicePackLicences->setObjectName(QStringLiteral("voicePackLicensesLabel"));
    m_voicePackLicences->setAlignment(Qt::AlignHCenter);
    m_voicePackLicences->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::setTextColor(m_voicePackLicences, ui::secondaryText(pal));
    v->addWidget(m_voicePackLicences);
    if (m_services.voicePacks)
        connect(m_services.voicePacks, &VoicePackManager::changed, this,
                &AboutPane::refreshVoicePackLicences);
    refreshVoicePackLicences();
}

void AboutPane::refreshVoicePackLicences() {
    // The attribution is the licensor's own wording and stays as written.
    QStringList lines;
    if (m_services.voicePacks)
        for (const auto* pack : m_services.voicePacks->installedPacks()) {
            lines << Loc::fill(Loc::lookup("Voice pack %@: %@."), QString::fromStdString(pack->name),
                               QString::fromStdString(pack->license.name));
            if (!pack->license.attribution.empty())
                lines << QString::fromStdString(pack->license.attribution);
        }
    m_voicePackLicences->setText(lines.join(QLatin1Char('\n')));
    m_voicePackLicences->setVisible(!lines.isEmpty());
}

void AboutPane::openFolder(const QString& folder) {
    // Folders Pellucast has not needed yet (no voice pack, settings never changed) are
    // created, so that the button always opens something the user can fill.
    const bool exists = !folder.isEmpty() && QDir().mkpath(folder);
    m_dataMessage->setText(exists ? QString()
                                  : Loc::fill(Loc::lookup("Cannot create the folder %@."), folder));
    m_dataMessage->setVisible(!exists);
    if (exists)
        m_services.openUrl(QUrl::fromLocalFile(folder));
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
