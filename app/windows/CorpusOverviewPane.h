#pragma once

// The "Corpus" tab: for the active speech language, the three corpus files with their
// size, the rule version and last update, and the three actions around the external AI
// agent: copy the optimisation prompt, undo the last rule update, open the folder.
// Below them, the command that registers `pellucast mcp` with an AI agent, so that the
// agent edits the rules through checked tool calls instead of by hand.
// It reads the corpus store and the settings store and redraws when either changes.

#include "pellucast/support/Subscription.h"
#include "windows/WindowServices.h"

#include <QWidget>

#include <QList>
#include <QPair>

class QComboBox;
class QLabel;
class QPushButton;

namespace pellucast {

class CorpusOverviewPane : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kCopiedNoticeMs = 2200;
    static constexpr int kRolledBackNoticeMs = 2500;

    explicit CorpusOverviewPane(const WindowServices& services, QWidget* parent = nullptr);

    /// The badge of the raw log: "120 lines · +7 new" or "120 lines".
    static QString rawBadge(long long rawUtteranceCount, long long pendingIncrementalCount);

    /// The agents whose registration command the pane offers, in its list's order.
    enum class AgentClient { claudeCode, codexCli, geminiCli, cursor, vsCode };
    /// The one line that registers `program mcp` with `agent` (for Cursor, the entry of
    /// ~/.cursor/mcp.json), passing `environment` to the server.
    static QString agentRegistrationLine(AgentClient agent, const QString& program,
                                         const QList<QPair<QString, QString>>& environment);

    /// The actions, as the buttons run them.
    void copyPrompt();
    void copyAgentCommand();
    void undoLastUpdate();
    void openFolder();

  private:
    void refresh();

    WindowServices m_services;
    Subscription m_corpusSubscription;
    bool m_copiedPrompt = false;
    bool m_copiedAgentCommand = false;
    bool m_rolledBackNotice = false;
    bool m_rollbackFailedNotice = false;

    QLabel* m_folderCaption = nullptr;
    QLabel* m_rawBadge = nullptr;
    QLabel* m_negativeBadge = nullptr;
    QLabel* m_positiveBadge = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_open = nullptr;
    QComboBox* m_agent = nullptr;
    QLabel* m_agentCommand = nullptr;
    QPushButton* m_copyAgentCommand = nullptr;
};

} // namespace pellucast
