#pragma once

// The "Corpus" tab: for the active speech language, the three corpus files with their
// size, the rule version and last update, and the three actions around the external AI
// agent: copy the optimisation prompt, undo the last rule update, open the folder.
// It reads the corpus store and the settings store and redraws when either changes.

#include "pellucast/support/Subscription.h"
#include "windows/WindowServices.h"

#include <QWidget>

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

    /// The actions, as the buttons run them.
    void copyPrompt();
    void undoLastUpdate();
    void openFolder();

  private:
    void refresh();

    WindowServices m_services;
    Subscription m_corpusSubscription;
    bool m_copiedPrompt = false;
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
};

} // namespace pellucast
