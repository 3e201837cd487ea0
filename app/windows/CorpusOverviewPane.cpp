#include "windows/CorpusOverviewPane.h"

#include "pellucast/store/CorpusStore.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "windows/Controls.h"
#include "windows/UiKit.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace pellucast {

namespace {

QString toQString(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// One corpus file: tinted icon, title over subtitle, the count badge and the file name.
QWidget* statusRow(const QString& icon, const QColor& tint, const QString& title, const QString& subtitle,
                   QLabel* badge, const QString& fileName) {
    auto* card = new ui::Card(14, 10);
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(card->contentsMargins());
    h->setSpacing(12);
    h->addWidget(ui::symbolLabel(icon, tint, 20), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ui::label(title, ui::TextStyle::bodySemibold));
    auto* sub = ui::label(subtitle, ui::TextStyle::caption);
    ui::setTextColor(sub, ui::secondaryText(sub->palette()));
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    right->addWidget(badge, 0, Qt::AlignRight);
    auto* file = ui::label(fileName, ui::TextStyle::monospaceSmall, false);
    ui::setTextColor(file, ui::secondaryText(file->palette()));
    right->addWidget(file, 0, Qt::AlignRight);
    h->addLayout(right);
    return card;
}

QLabel* badgeLabel(const char* name) {
    QColor fill = qApp->palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08f);
    auto* badge = new ui::Capsule({}, qApp->palette().color(QPalette::WindowText), fill);
    badge->setObjectName(QString::fromUtf8(name));
    return badge;
}

// A word the shell takes as it stands, else the word in single quotes.
QString shellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The program an agent should start: the bare name when the search path finds this very
// executable, else its full path (a build tree, a prefix off the path).
QString agentProgram() {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString found = QStandardPaths::findExecutable(QStringLiteral("pellucast"));
    if (self.isEmpty() || (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == self))
        return QStringLiteral("pellucast");
    return self;
}

// Custom data and settings folders the agent's server must see, since agents pass few
// variables on.
QList<QPair<QString, QString>> agentEnvironment() {
    QList<QPair<QString, QString>> environment;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            environment.append({QString::fromLatin1(name), value});
    }
    return environment;
}

} // namespace

QString CorpusOverviewPane::agentRegistrationLine(AgentClient agent, const QString& program,
                                                  const QList<QPair<QString, QString>>& environment) {
    const QString server = shellWord(program) + QStringLiteral(" mcp");
    QStringList envFlags;
    QJsonObject envObject;
    for (const auto& [name, value] : environment) {
        envFlags << shellWord(name + QLatin1Char('=') + value);
        envObject.insert(name, value);
    }
    auto flags = [&](const QString& flag) {
        QString out;
        for (const QString& pair : envFlags)
            out += QLatin1Char(' ') + flag + QLatin1Char(' ') + pair;
        return out;
    };
    QJsonObject entry{{QStringLiteral("command"), program},
                      {QStringLiteral("args"), QJsonArray{QStringLiteral("mcp")}}};
    if (!envObject.isEmpty())
        entry.insert(QStringLiteral("env"), envObject);
    switch (agent) {
    case AgentClient::claudeCode:
        return QStringLiteral("claude mcp add --scope user pellucast") + flags(QStringLiteral("--env")) +
               QStringLiteral(" -- ") + server;
    case AgentClient::codexCli:
        return QStringLiteral("codex mcp add pellucast") + flags(QStringLiteral("--env")) +
               QStringLiteral(" -- ") + server;
    case AgentClient::geminiCli:
        // Its --env takes every word after it, so it comes last.
        return QStringLiteral("gemini mcp add --scope user pellucast ") + server +
               flags(QStringLiteral("--env"));
    case AgentClient::cursor: {
        const QJsonObject servers{{QStringLiteral("pellucast"), entry}};
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("mcpServers"), servers}})
                                     .toJson(QJsonDocument::Compact));
    }
    case AgentClient::vsCode: {
        QJsonObject named = entry;
        named.insert(QStringLiteral("name"), QStringLiteral("pellucast"));
        return QStringLiteral("code --add-mcp ") +
               shellWord(QString::fromUtf8(QJsonDocument(named).toJson(QJsonDocument::Compact)));
    }
    }
    return {};
}

QString CorpusOverviewPane::rawBadge(long long raw, long long pending) {
    if (pending > 0 && pending < raw)
        return Loc::fill(Loc::lookup("%@ lines · +%@ new"), raw, pending);
    return Loc::fill(Loc::lookup("%@ lines"), raw);
}

CorpusOverviewPane::CorpusOverviewPane(const WindowServices& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    // Header: title, speech language picker, folder caption.
    auto* header = new QGridLayout;
    header->setHorizontalSpacing(12);
    header->addWidget(ui::label(Loc::lookup("Speech Corpus"), ui::TextStyle::title2, false), 0, 0);
    header->addWidget(ui::speechLanguagePicker(*services.settings, nullptr, services.voicePacks), 0, 1, Qt::AlignRight);
    m_folderCaption = ui::label({}, ui::TextStyle::monospaceSmall, false);
    m_folderCaption->setObjectName(QStringLiteral("corpusFolderCaption"));
    ui::setTextColor(m_folderCaption, ui::secondaryText(palette()));
    header->addWidget(m_folderCaption, 1, 0, 1, 2);
    header->setColumnStretch(0, 1);
    v->addLayout(header);

    if (!services.corpus) {
        auto* error = ui::label(services.corpusError, ui::TextStyle::body);
        error->setObjectName(QStringLiteral("corpusError"));
        ui::setTextColor(error, ui::color(ui::Tint::orange, palette()));
        v->addWidget(error);
        v->addStretch(1);
        return;
    }

    m_rawBadge = badgeLabel("rawBadge");
    m_negativeBadge = badgeLabel("negativeBadge");
    m_positiveBadge = badgeLabel("positiveBadge");
    const QPalette& pal = palette();
    v->addWidget(statusRow(QStringLiteral("text.alignleft"), ui::secondaryText(pal),
                           Loc::lookup("Raw Corpus"),
                           Loc::lookup("Local plain-text speech log (auto-archives after 1 year)"),
                           m_rawBadge, QStringLiteral("raw_corpus.txt")));
    v->addWidget(statusRow(QStringLiteral("minus.circle"), ui::color(ui::Tint::orange, pal),
                           Loc::lookup("Negative Corpus"),
                           Loc::lookup("Filler removal, stutter collapse & personal verbal tics"),
                           m_negativeBadge, QStringLiteral("negative_corpus.json")));
    v->addWidget(statusRow(QStringLiteral("plus.circle"), ui::color(ui::Tint::accent, pal),
                           Loc::lookup("Positive Corpus"),
                           Loc::lookup("Many-to-one term mapping with automatic heat decay"), m_positiveBadge,
                           QStringLiteral("positive_corpus.json")));

    // Status line and undo.
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_statusIcon = new QLabel;
    m_statusIcon->setFixedSize(16, 16);
    m_statusText = ui::label({}, ui::TextStyle::callout);
    m_statusText->setObjectName(QStringLiteral("corpusStatusText"));
    m_undo = new QPushButton(
        ui::symbolIcon(QStringLiteral("arrow.uturn.backward"), pal.color(QPalette::ButtonText), 14),
        Loc::lookup("Undo Last Update"));
    m_undo->setObjectName(QStringLiteral("undoLastUpdateButton"));
    status->addWidget(m_statusIcon);
    status->addWidget(m_statusText, 1);
    status->addWidget(m_undo);
    v->addLayout(status);

    v->addWidget(ui::divider());
    auto* why = ui::label(
        Loc::lookup(
            "Why copy to an external AI? It reads your raw speech logs, adds verbal fillers to the Negative "
            "Corpus, and maps misheard technical terms to the Positive Corpus—making recognition and "
            "auto-correction more accurate over time. Paste into a local file-capable AI agent (Claude Code, "
            "Codex, Cursor). Run once after your first 1–2 days, then every 10–30 days depending on how "
            "often you dictate."),
        ui::TextStyle::callout);
    ui::setTextColor(why, ui::secondaryText(pal));
    v->addWidget(why);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_copy = new QPushButton;
    m_copy->setObjectName(QStringLiteral("copyPromptButton"));
    m_copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_copy->setMinimumHeight(30);
    ui::makeProminent(m_copy);
    m_open = new QPushButton(ui::symbolIcon(QStringLiteral("folder"), pal.color(QPalette::ButtonText), 14),
                             Loc::lookup("Open Folder"));
    m_open->setObjectName(QStringLiteral("openFolderButton"));
    m_open->setMinimumHeight(30);
    actions->addWidget(m_copy, 1);
    actions->addWidget(m_open);
    v->addLayout(actions);

    // Connecting an agent over the tool protocol.
    v->addWidget(ui::divider());
    auto* agentTitle = ui::label(Loc::lookup("Connect an AI agent"), ui::TextStyle::bodySemibold);
    agentTitle->setObjectName(QStringLiteral("connectAgentTitle"));
    v->addWidget(agentTitle);
    auto* agentWhy = ui::label(
        Loc::lookup(
            "Or let the agent edit the rules itself through checked tool calls: every change is "
            "validated, saved as a new version and can be undone. Run this once to register Pellucast:"),
        ui::TextStyle::callout);
    ui::setTextColor(agentWhy, ui::secondaryText(pal));
    v->addWidget(agentWhy);
    auto* agentRow = new QHBoxLayout;
    agentRow->setSpacing(8);
    m_agent = new QComboBox;
    m_agent->setObjectName(QStringLiteral("agentPicker"));
    const std::pair<const char*, AgentClient> agents[] = {
        {"Claude Code", AgentClient::claudeCode}, {"Codex CLI", AgentClient::codexCli},
        {"Gemini CLI", AgentClient::geminiCli},   {"Cursor (~/.cursor/mcp.json)", AgentClient::cursor},
        {"VS Code", AgentClient::vsCode},
    };
    for (const auto& [name, agent] : agents)
        m_agent->addItem(QString::fromUtf8(name), static_cast<int>(agent));
    m_copyAgentCommand = new QPushButton;
    m_copyAgentCommand->setObjectName(QStringLiteral("copyAgentCommandButton"));
    agentRow->addWidget(m_agent, 1);
    agentRow->addWidget(m_copyAgentCommand);
    v->addLayout(agentRow);
    m_agentCommand = ui::label({}, ui::TextStyle::monospaceSmall);
    m_agentCommand->setObjectName(QStringLiteral("agentCommand"));
    m_agentCommand->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(m_agentCommand);
    v->addStretch(1);

    connect(m_agent, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_copyAgentCommand, &QPushButton::clicked, this, &CorpusOverviewPane::copyAgentCommand);

    connect(m_copy, &QPushButton::clicked, this, &CorpusOverviewPane::copyPrompt);
    connect(m_undo, &QPushButton::clicked, this, &CorpusOverviewPane::undoLastUpdate);
    connect(m_open, &QPushButton::clicked, this, &CorpusOverviewPane::openFolder);

    QPointer<CorpusOverviewPane> self(this);
    m_corpusSubscription = services.corpus->onChange([self](CorpusStoreChanges) {
        if (self)
            self->refresh();
    });
    refresh();
}

void CorpusOverviewPane::refresh() {
    if (!m_services.corpus)
        return;
    const CorpusStoreState s = m_services.corpus->state();
    const QPalette& pal = palette();
    m_folderCaption->setText(QStringLiteral("corpus/%1/").arg(ui::qs(s.activeProfile.rawValue())));
    m_rawBadge->setText(rawBadge(s.rawUtteranceCount, s.pendingIncrementalCount));
    m_negativeBadge->setText(Loc::fill(Loc::lookup("%@ rules"), s.negativeCorpus.activeRuleCount()));
    m_positiveBadge->setText(Loc::fill(Loc::lookup("%@ terms · %@ mappings"),
                                       static_cast<long long>(s.positiveCorpus.entries.size()),
                                       s.positiveCorpus.totalVariantCount()));

    QString symbol;
    QColor tint = ui::secondaryText(pal);
    QString text;
    if (s.syncWarning) {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        tint = ui::color(ui::Tint::orange, pal);
        text = Loc::reverse(QString::fromStdString(*s.syncWarning));
    } else if (m_rollbackFailedNotice) {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        tint = ui::color(ui::Tint::orange, pal);
        text = Loc::lookup("Unable to restore the previous rules.");
    } else if (m_rolledBackNotice) {
        symbol = QStringLiteral("arrow.uturn.backward.circle.fill");
        tint = ui::color(ui::Tint::accent, pal);
        text = Loc::fill(Loc::lookup("Reverted to v%@"), s.corpusVersion);
    } else if (!s.corpusUpdatedAt) {
        text = Loc::fill(Loc::lookup("Corpus v%@ · Default"), s.corpusVersion);
    } else {
        const auto secs =
            std::chrono::duration_cast<std::chrono::seconds>(s.corpusUpdatedAt->time_since_epoch()).count();
        const QString when = QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        text = Loc::fill(Loc::lookup("Corpus v%@ · Updated %@"), s.corpusVersion, when);
    }
    m_statusText->setText(text);
    ui::setTextColor(m_statusText, symbol.isEmpty() ? ui::secondaryText(pal) : tint);
    m_statusIcon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        m_statusIcon->setPixmap(ui::symbolIcon(symbol, tint, 16).pixmap(QSize(16, 16), devicePixelRatioF()));
    m_undo->setVisible(!s.availableSnapshots.empty());

    const QColor onAccent(Qt::white);
    m_copy->setText(m_copiedPrompt ? Loc::lookup("Prompt Copied")
                                   : Loc::lookup("Copy AI Optimization Prompt"));
    m_copy->setIcon(ui::symbolIcon(m_copiedPrompt ? QStringLiteral("checkmark") : QStringLiteral("sparkles"),
                                   onAccent, 14));

    m_agentCommand->setText(agentRegistrationLine(static_cast<AgentClient>(m_agent->currentData().toInt()),
                                                  agentProgram(), agentEnvironment()));
    m_copyAgentCommand->setText(m_copiedAgentCommand ? Loc::lookup("Command Copied")
                                                     : Loc::lookup("Copy Command"));
    m_copyAgentCommand->setIcon(ui::symbolIcon(m_copiedAgentCommand
                                                   ? QStringLiteral("checkmark")
                                                   : QStringLiteral("point.3.connected.trianglepath.dotted"),
                                               pal.color(QPalette::ButtonText), 14));
}

void CorpusOverviewPane::copyAgentCommand() {
    if (!m_agentCommand)
        return;
    m_services.copyText(m_agentCommand->text());
    m_copiedAgentCommand = true;
    refresh();
    QTimer::singleShot(kCopiedNoticeMs, this, [this] {
        m_copiedAgentCommand = false;
        refresh();
    });
}

void CorpusOverviewPane::copyPrompt() {
    if (!m_services.corpus)
        return;
    const SettingsStore& settings = *m_services.settings;
    const std::string prompt = m_services.corpus->buildOptimizationPrompt(
        settings.optimizationWindow(), false, Loc::code().toStdString(),
        std::string(settings.localeOption().displayName()), m_services.corpus->clock()->now());
    m_services.copyText(QString::fromStdString(prompt));
    m_copiedPrompt = true;
    refresh();
    // An earlier reset still runs, as with the notice of the undo button.
    QTimer::singleShot(kCopiedNoticeMs, this, [this] {
        m_copiedPrompt = false;
        refresh();
    });
}

void CorpusOverviewPane::undoLastUpdate() {
    if (!m_services.corpus)
        return;
    const bool restored = m_services.corpus->rollbackToPreviousSnapshot();
    m_rolledBackNotice = restored;
    m_rollbackFailedNotice = !restored;
    refresh();
    QTimer::singleShot(kRolledBackNoticeMs, this, [this] {
        m_rolledBackNotice = false;
        m_rollbackFailedNotice = false;
        refresh();
    });
}

void CorpusOverviewPane::openFolder() {
    if (!m_services.corpus)
        return;
    const std::filesystem::path dir = m_services.corpus->corpusDirectory();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        // Removed while the window was open: bring the folder back with its files
        // rather than asking the file manager for a folder that is not there.
        std::filesystem::create_directories(dir, ec);
        m_services.corpus->reloadFromDisk(true, true);
    }
    m_services.openUrl(QUrl::fromLocalFile(toQString(dir)));
}

} // namespace pellucast
