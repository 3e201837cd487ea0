#include "windows/SettingsWindow.h"

#include "pellucast/store/CorpusStore.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"
#include "windows/AboutPane.h"
#include "windows/CorpusOverviewPane.h"
#include "windows/GeneralSettingsPane.h"
#include "windows/PermissionsPane.h"
#include "windows/QuickGuidePane.h"
#include "windows/UiKit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace pellucast {

namespace {

constexpr std::array<SettingsPane, 5> kPanes = {SettingsPane::general, SettingsPane::permissions,
                                                SettingsPane::corpus, SettingsPane::guide,
                                                SettingsPane::about};

struct PaneInfo {
    const char* identifier;
    const char* title;
    const char* symbol;
    const char* themeIcon;
};

PaneInfo info(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return {"general", "General", "gearshape", "preferences-system"};
    case SettingsPane::permissions:
        return {"permissions", "Permissions", "checkmark.shield", "security-high"};
    case SettingsPane::corpus:
        return {"corpus", "Corpus", "books.vertical", "accessories-dictionary"};
    case SettingsPane::guide:
        return {"guide", "Guide", "book", "help-contents"};
    case SettingsPane::about:
        return {"about", "About", "info.circle", "help-about"};
    }
    return {"general", "General", "gearshape", "preferences-system"};
}

std::size_t indexOf(SettingsPane pane) {
    return static_cast<std::size_t>(pane);
}

// A toolbar tab whose symbol is tinted with the text colour at paint time, so that it
// follows the light and dark palettes without being rebuilt.
class TabButton : public QToolButton {
  public:
    TabButton(QString themeIcon, QString symbol)
        : m_themeIcon(std::move(themeIcon)), m_symbol(std::move(symbol)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.icon = ui::themedIcon(m_themeIcon, m_symbol, palette());
        p.drawComplexControl(QStyle::CC_ToolButton, option);
    }

  private:
    QString m_themeIcon;
    QString m_symbol;
};

QPointer<SettingsWindow>& sharedWindow() {
    static QPointer<SettingsWindow> window;
    return window;
}

} // namespace

std::span<const SettingsPane> allSettingsPanes() {
    return kPanes;
}

QString settingsPaneIdentifier(SettingsPane pane) {
    return QString::fromUtf8(info(pane).identifier);
}

std::optional<SettingsPane> settingsPaneFromIdentifier(const QString& identifier) {
    for (SettingsPane pane : kPanes)
        if (settingsPaneIdentifier(pane) == identifier)
            return pane;
    return std::nullopt;
}

const char* settingsPaneTitleKey(SettingsPane pane) {
    return info(pane).title;
}

SettingsWindow::SettingsWindow(WindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window), m_services(std::move(services)) {
    m_services.fillDefaults();
    setObjectName(QStringLiteral("settingsWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("settingsToolbar"));
    auto* th = new QHBoxLayout(toolbar);
    th->setContentsMargins(12, 6, 12, 4);
    th->setSpacing(8);
    th->addStretch(1);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (SettingsPane pane : kPanes) {
        auto* b =
            new TabButton(QString::fromUtf8(info(pane).themeIcon), QString::fromUtf8(info(pane).symbol));
        b->setObjectName(settingsPaneIdentifier(pane) + QStringLiteral("Tab"));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(24, 24));
        b->setMinimumWidth(72);
        group->addButton(b, static_cast<int>(indexOf(pane)));
        th->addWidget(b);
        m_tabs[indexOf(pane)] = b;
    }
    th->addStretch(1);
    // Without a tray host there is no menu to quit from: the settings window offers it.
    if (!m_services.trayAvailable()) {
        m_quit = new QPushButton;
        m_quit->setObjectName(QStringLiteral("quitButton"));
        connect(m_quit, &QPushButton::clicked, this, [quit = m_services.quit] { quit(); });
        th->addWidget(m_quit, 0, Qt::AlignVCenter);
    }
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { selectPane(kPanes[static_cast<std::size_t>(id)]); });
    v->addWidget(toolbar);
    v->addWidget(ui::divider());

    m_stack = new QStackedWidget;
    for (SettingsPane pane : kPanes) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(settingsPaneIdentifier(pane) + QStringLiteral("Scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrolls[indexOf(pane)] = scroll;
        m_stack->addWidget(scroll);
    }
    v->addWidget(m_stack, 1);

    connect(&LocState::shared(), &LocState::revisionChanged, this, &SettingsWindow::scheduleRebuild);
    connect(m_services.settings, &SettingsStore::appearanceModeChanged, this,
            &SettingsWindow::scheduleRebuild);
    relabel();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::buildPanes() {
    for (SettingsPane pane : kPanes) {
        QWidget* content = nullptr;
        switch (pane) {
        case SettingsPane::general:
            content = new GeneralSettingsPane(m_services);
            break;
        case SettingsPane::permissions:
            content = new PermissionsPane(m_services);
            break;
        case SettingsPane::corpus:
            content = new CorpusOverviewPane(m_services);
            break;
        case SettingsPane::guide:
            content = new QuickGuidePane(m_services);
            break;
        case SettingsPane::about:
            content = new AboutPane(m_services);
            break;
        }
        content->setObjectName(settingsPaneIdentifier(pane) + QStringLiteral("Pane"));
        auto* margin = new ui::WrapHost;
        auto* mv = new QVBoxLayout(margin);
        mv->setContentsMargins(28, 20, 28, 20);
        mv->addWidget(content);
        // The old pane goes with its holder; a recording in it stops.
        delete m_scrolls[indexOf(pane)]->takeWidget();
        m_scrolls[indexOf(pane)]->setWidget(margin);
    }
}

QWidget* SettingsWindow::paneWidget(SettingsPane pane) const {
    return findChild<QWidget*>(settingsPaneIdentifier(pane) + QStringLiteral("Pane"));
}

int SettingsWindow::windowWidth() const {
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() * 12.0 / 10.0 * 0.9 : 11);
    const QFontMetricsF metrics(m_tabs[0] ? m_tabs[0]->font() : f);
    double sum = 0;
    for (SettingsPane pane : kPanes) {
        const double w = metrics.horizontalAdvance(Loc::lookup(settingsPaneTitleKey(pane)));
        sum += std::max(std::ceil(w) + 30, 72.0) + 8;
    }
    return std::max(static_cast<int>(std::ceil(sum + 96)), 640);
}

void SettingsWindow::relabel() {
    for (SettingsPane pane : kPanes) {
        QToolButton* b = m_tabs[indexOf(pane)];
        const QString title = Loc::lookup(settingsPaneTitleKey(pane));
        b->setText(title);
        b->setToolTip(title);
        b->setAccessibleName(title);
        b->setIcon(ui::themedIcon(QString::fromUtf8(info(pane).themeIcon),
                                  QString::fromUtf8(info(pane).symbol), palette()));
    }
    if (m_quit)
        m_quit->setText(Loc::fill(Loc::lookup("Quit %@"), Loc::lookup("Pellucast")));
    buildPanes();
    selectPane(m_current);
    resizeKeepingTopAndCentre();
}

void SettingsWindow::scheduleRebuild() {
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Leaves the control whose signal caused the change before its pane is replaced.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        relabel();
    });
}

void SettingsWindow::resizeKeepingTopAndCentre() {
    const int width = windowWidth();
    const int height = sizeHint().height() - m_stack->sizeHint().height() + kPaneHeight;
    if (std::abs(this->width() - width) <= 1 && std::abs(this->height() - height) <= 1 && isVisible())
        return;
    const QPoint top = geometry().topLeft();
    const int centreX = geometry().center().x();
    setFixedSize(width, height);
    if (isVisible())
        move(centreX - width / 2 - (geometry().x() - pos().x()), top.y() - (geometry().y() - pos().y()));
}

void SettingsWindow::selectPane(SettingsPane pane) {
    const bool changed = pane != m_current;
    m_current = pane;
    m_tabs[indexOf(pane)]->setChecked(true);
    m_stack->setCurrentIndex(static_cast<int>(indexOf(pane)));
    setWindowTitle(Loc::lookup(settingsPaneTitleKey(pane)) + QStringLiteral(" — ") +
                   Loc::lookup("Pellucast"));
    if (changed && isVisible())
        paneCameOnScreen();
}

void SettingsWindow::paneCameOnScreen() {
    // The agent may have edited the rules while the window was away.
    if (m_services.corpus)
        m_services.corpus->reloadFromDisk(true, true);
}

void SettingsWindow::present(std::optional<SettingsPane> pane) {
    if (pane)
        selectPane(*pane);
    if (!isVisible()) {
        resizeKeepingTopAndCentre();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            QRect frame = frameGeometry();
            frame.moveCenter(area.center());
            move(std::max(area.left(), frame.left()), std::max(area.top(), frame.top()));
        }
    }
    QWidget::show();
    raise();
    activateWindow();
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    paneCameOnScreen();
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // While the shortcut recorder listens, Escape is its cancel key.
        if (!m_services.settings->isRecordingShortcut())
            close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

void SettingsWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange)
        scheduleRebuild();
    QWidget::changeEvent(event);
}

SettingsWindow* SettingsWindow::instance() {
    return sharedWindow();
}

void SettingsWindow::open(std::optional<SettingsPane> pane) {
    QPointer<SettingsWindow>& window = sharedWindow();
    if (!window)
        window = new SettingsWindow(WindowServices::shared()); // kept for the whole run
    window->present(pane);
}

void SettingsWindow::refreshLocalizationInPlace() {
    if (SettingsWindow* window = instance())
        window->relabel();
}

} // namespace pellucast
