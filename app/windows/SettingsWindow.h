#pragma once

// The settings window: one instance for the whole run, five tabs in a toolbar (General,
// Permissions, Corpus, Guide, About), each hosting one pane in a scroll area. Closing
// only hides it; the selected tab survives. When the interface language or the
// appearance changes, the panes are rebuilt and every text is shown anew; Escape closes
// the window unless a shortcut is being recorded.
//
// Entry points for the application: `SettingsWindow::open(pane)` and
// `SettingsWindow::refreshLocalizationInPlace()`.
//
// Thread contract: the main thread only.

#include "windows/WindowServices.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>
#include <span>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace pellucast {

enum class SettingsPane { general, permissions, corpus, guide, about };

/// The panes in tab order.
std::span<const SettingsPane> allSettingsPanes();
/// "general", "permissions", ...
QString settingsPaneIdentifier(SettingsPane pane);
std::optional<SettingsPane> settingsPaneFromIdentifier(const QString& identifier);
/// The English key of the tab title ("General").
const char* settingsPaneTitleKey(SettingsPane pane);

class SettingsWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kPaneHeight = 520;

    explicit SettingsWindow(WindowServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    /// Shows the application's settings window (creating it on first use with the
    /// shared services) on `pane`, or on the tab selected last; raises and activates it.
    static void open(std::optional<SettingsPane> pane = std::nullopt);
    /// The application's window, or null before the first `open`.
    static SettingsWindow* instance();
    /// Relabels and resizes the application's window for a new interface language.
    static void refreshLocalizationInPlace();

    /// Brings this window up on `pane` (or the current tab).
    void present(std::optional<SettingsPane> pane = std::nullopt);
    SettingsPane currentPane() const { return m_current; }
    void selectPane(SettingsPane pane);
    /// The pane widget of a tab (rebuilt on a language or appearance change).
    QWidget* paneWidget(SettingsPane pane) const;
    /// Relabels the tabs and the title and rebuilds the panes now.
    void relabel();

    /// The content width for the current interface language: the tab titles' widths
    /// plus margins, never below 640 pixels.
    int windowWidth() const;

    const WindowServices& services() const { return m_services; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildPanes();
    void scheduleRebuild();
    void paneCameOnScreen();
    void resizeKeepingTopAndCentre();

    WindowServices m_services;
    SettingsPane m_current = SettingsPane::general;
    std::array<QToolButton*, 5> m_tabs{};
    QPushButton* m_quit = nullptr;
    std::array<QScrollArea*, 5> m_scrolls{};
    QStackedWidget* m_stack = nullptr;
    bool m_rebuildPending = false;
};

} // namespace pellucast
