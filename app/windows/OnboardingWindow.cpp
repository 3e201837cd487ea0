#include "windows/OnboardingWindow.h"

#include "dictation/PermissionManager.h"
#include "dictation/VoiceMeterModel.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "windows/OnboardingFlowState.h"
#include "windows/UiKit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pellucast {

namespace {

QPointer<OnboardingWindow>& sharedWindow() {
    static QPointer<OnboardingWindow> window;
    return window;
}

using MicrophoneStatus = platform::MicrophoneStatus;

// Three marks, the current one a wide capsule in the accent colour.
class PageMarks : public QWidget {
  public:
    explicit PageMarks(const OnboardingFlowState& flow) : m_flow(flow) { setFixedSize(18 + 6 + 6 + 14, 8); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        for (int i = 0; i < 3; ++i) {
            const bool current = i == m_flow.step();
            QColor c = current ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
            if (!current)
                c.setAlphaF(0.18f);
            p.setBrush(c);
            const qreal w = current ? 18 : 6;
            p.drawRoundedRect(QRectF(x, 1, w, 6), 3, 3);
            x += w + 7;
        }
    }

  private:
    const OnboardingFlowState& m_flow;
};

// The voice meter's five bars in green.
class LevelBars : public QWidget {
  public:
    explicit LevelBars(VoiceMeterModel* meter) : m_meter(meter) {
        setFixedSize(5 * 4 + 4 * 3, 22);
        if (meter)
            connect(meter, &VoiceMeterModel::barsChanged, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::color(ui::Tint::green, palette()));
        const QList<double> bars = m_meter ? m_meter->bars() : QList<double>();
        for (int i = 0; i < 5; ++i) {
            const double level = i < bars.size() ? std::clamp(bars[i], 0.0, 1.0) : 0.0;
            const qreal h = 4 + level * (height() - 4);
            p.drawRoundedRect(QRectF(i * 7.0, (height() - h) / 2, 4, h), 2, 2);
        }
    }

  private:
    QPointer<VoiceMeterModel> m_meter;
};

QPushButton* roundButton(const QString& symbol, const QString& tooltip, const char* name) {
    auto* b = new QPushButton;
    b->setObjectName(QString::fromUtf8(name));
    b->setFixedSize(34, 34);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setIconSize(QSize(14, 14));
    b->setProperty("pellucastSymbol", symbol);
    return b;
}

// Prominent: accent fill and a white symbol; otherwise a light fill. Disabled: faded.
void styleRound(QPushButton* b, bool prominent) {
    const QPalette pal = QApplication::palette();
    QColor fill = prominent ? pal.color(QPalette::Highlight) : pal.color(QPalette::WindowText);
    if (!prominent)
        fill.setAlphaF(0.08f);
    QColor symbol = prominent ? QColor(Qt::white) : pal.color(QPalette::WindowText);
    if (!b->isEnabled())
        symbol.setAlphaF(0.35f);
    if (!b->isEnabled())
        fill.setAlphaF(prominent ? 0.35f : 0.05f);
    b->setIcon(ui::symbolIcon(b->property("pellucastSymbol").toString(), symbol, 14));
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(%1,%2,%3,%4); border: none; border-radius: 17px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha()));
}

} // namespace

OnboardingWindow::OnboardingWindow(WindowServices services, OnboardingFlowState& flow, VoiceMeterModel* meter,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), m_services(std::move(services)), m_flow(flow), m_meter(meter) {
    m_services.fillDefaults();
    setObjectName(QStringLiteral("onboardingWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setFixedSize(540, 436);

    m_poll.setInterval(kRefreshIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &OnboardingWindow::pollPermissions);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            pollPermissions();
    });
    if (m_services.permissions)
        connect(m_services.permissions, &PermissionManager::refreshed, this, [this] {
            refresh();
            if (m_services.permissions->accessibilityGranted() && onPermissionsReady)
                onPermissionsReady();
        });
    connect(&m_flow, &OnboardingFlowState::stepChanged, this, [this] {
        refresh();
        focusTestBoxSoon();
    });
    connect(&m_flow, &OnboardingFlowState::sampleTextChanged, this, [this](const QString& text) {
        if (m_testBox && m_testBox->toPlainText() != text)
            m_testBox->setPlainText(text);
        refresh();
    });
    connect(&LocState::shared(), &LocState::revisionChanged, this,
            [this] { QTimer::singleShot(0, this, &OnboardingWindow::rebuild); });
    connect(m_services.settings, &SettingsStore::appearanceModeChanged, this,
            [this] { QTimer::singleShot(0, this, &OnboardingWindow::rebuild); });
    connect(m_services.settings, &SettingsStore::speechAssetStateChanged, this, [this] { refresh(); });
    connect(m_services.settings, &SettingsStore::shortcutChanged, this,
            [this] { QTimer::singleShot(0, this, &OnboardingWindow::rebuild); });
    rebuild();
}

OnboardingWindow::~OnboardingWindow() = default;

void OnboardingWindow::rebuild() {
    setWindowTitle(Loc::lookup("Pellucast"));
    delete layout();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_steps = new QStackedWidget;
    for (QWidget* page : {buildPermissionsStep(), buildTryStep(), buildDoneStep()}) {
        auto* holder = new ui::WrapHost;
        auto* hv = new QVBoxLayout(holder);
        hv->setContentsMargins(36, 34, 36, 12);
        hv->addWidget(page);
        m_steps->addWidget(holder);
    }
    v->addWidget(m_steps, 1);
    v->addWidget(buildNavigation());
    refresh();
    focusTestBoxSoon(); // the rebuilt box replaces the one that had the focus
}

QWidget* OnboardingWindow::buildPermissionsStep() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(22);
    const QPalette& pal = palette();

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    const QIcon appIcon = QApplication::windowIcon();
    QLabel* icon;
    if (!appIcon.isNull() && !appIcon.availableSizes().isEmpty()) {
        icon = new QLabel;
        icon->setPixmap(appIcon.pixmap(QSize(56, 56), devicePixelRatioF()));
    } else {
        icon = ui::symbolLabel(QStringLiteral("waveform.circle.fill"), ui::color(ui::Tint::accent, pal), 56);
    }
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addWidget(ui::label(Loc::lookup("Pellucast"), ui::TextStyle::title2, false), 0, Qt::AlignHCenter);
    auto* sub =
        ui::label(Loc::lookup("Allow Microphone and Accessibility to get started."), ui::TextStyle::callout);
    sub->setAlignment(Qt::AlignHCenter);
    header->addWidget(sub);
    v->addLayout(header);

    auto row = [&](const char* name, const char* symbol, const char* title, const char* subtitle,
                   QLabel*& iconOut, QLabel*& stateOut, QPushButton*& buttonOut, QVBoxLayout*& textsOut) {
        auto* card = new ui::Card(14, 10);
        card->setObjectName(QString::fromUtf8(name) + QStringLiteral("Row"));
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(card->contentsMargins());
        h->setSpacing(10);
        iconOut = new QLabel;
        iconOut->setFixedSize(24, 24);
        iconOut->setProperty("pellucastSymbol", QString::fromUtf8(symbol));
        h->addWidget(iconOut);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(ui::label(Loc::lookup(title), ui::TextStyle::bodySemibold));
        auto* st = ui::label(Loc::lookup(subtitle), ui::TextStyle::caption);
        ui::setTextColor(st, ui::secondaryText(pal));
        texts->addWidget(st);
        h->addLayout(texts, 1);
        textsOut = texts;
        stateOut = ui::label(Loc::lookup("Granted"), ui::TextStyle::callout, false);
        ui::setTextColor(stateOut, ui::color(ui::Tint::green, pal));
        h->addWidget(stateOut);
        buttonOut = new QPushButton;
        buttonOut->setObjectName(QString::fromUtf8(name) + QStringLiteral("GrantButton"));
        ui::makeProminent(buttonOut);
        h->addWidget(buttonOut);
        v->addWidget(card);
    };
    QVBoxLayout* texts = nullptr;
    row("microphone", "mic.fill", "Microphone", "Capture your voice locally", m_micIcon, m_micState,
        m_micButton, texts);
    // Under the row's own texts, so that it reads as the microphone's.
    m_micMessage = ui::label({}, ui::TextStyle::caption);
    m_micMessage->setObjectName(QStringLiteral("microphoneMessage"));
    ui::setTextColor(m_micMessage, ui::color(ui::Tint::orange, pal));
    m_micMessage->hide();
    texts->addWidget(m_micMessage);
    row("accessibility", "hand.raised.fill", "Accessibility", "Global shortcut & auto-paste", m_keysIcon,
        m_keysState, m_keysButton, texts);
    m_keysMessage = ui::label({}, ui::TextStyle::caption);
    ui::setTextColor(m_keysMessage, ui::color(ui::Tint::orange, pal));
    m_keysMessage->hide();
    v->addWidget(m_keysMessage);
    v->addStretch(1);

    connect(m_micButton, &QPushButton::clicked, this, [this] {
        if (PermissionManager* pm = m_services.permissions) {
            QPointer<OnboardingWindow> self(this);
            pm->grantMicrophoneAccess([self](bool granted, const QString& advice) {
                if (!self || !self->m_micMessage)
                    return;
                self->m_micMessage->setText(advice);
                self->m_micMessage->setVisible(!granted && !advice.isEmpty());
                self->refresh();
            });
        }
    });
    connect(m_keysButton, &QPushButton::clicked, this, [this] {
        if (PermissionManager* pm = m_services.permissions) {
            const QString message = pm->openAccessibilitySettings().message;
            m_keysMessage->setText(message);
            m_keysMessage->setVisible(!message.isEmpty() && !pm->accessibilityGranted());
        }
    });
    return page;
}

QWidget* OnboardingWindow::buildTryStep() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    const QPalette& pal = palette();
    const VoiceShortcut shortcut = m_services.settings->shortcut();

    // Where the desktop's own shortcut settings run `pellucast toggle`, no key can be
    // held: the step explains the toggle, and its dictation lands here all the same.
    const bool toggleOnly = !m_services.recorderPlatform.keyboard.bindsShortcuts;
    const QString trigger = toggleOnly ? QStringLiteral("pellucast toggle") : shortcut.displayName();

    auto* title = ui::label(Loc::lookup("Try Speaking"), ui::TextStyle::title2, false);
    v->addWidget(title);
    auto* line =
        ui::label(toggleOnly ? Loc::lookup("Press the key you bound to “pellucast toggle” once to start "
                                           "speaking, and again to insert")
                             : Loc::fill(Loc::lookup("Hold “%@” to speak, release to insert"), trigger),
                  ui::TextStyle::callout);
    line->setObjectName(QStringLiteral("tryStepInstruction"));
    ui::setTextColor(line, ui::secondaryText(pal));
    v->addWidget(line);

    QColor capsuleFill = pal.color(QPalette::Highlight);
    capsuleFill.setAlphaF(0.14f);
    auto* capsule = new ui::Capsule(trigger, pal.color(QPalette::Highlight), capsuleFill);
    capsule->setObjectName(QStringLiteral("shortcutCapsule"));
    capsule->setFont(ui::font(ui::TextStyle::bodySemibold));
    capsule->setContentsMargins(12, 4, 12, 4);
    v->addWidget(ui::hbox({capsule, new LevelBars(m_meter)}, 12));

    m_testBox = new QPlainTextEdit;
    m_testBox->setObjectName(QStringLiteral("testBox"));
    m_testBox->setFixedHeight(124);
    m_testBox->setPlaceholderText(
        toggleOnly ? Loc::lookup("Press your shortcut and say anything…")
                   : Loc::fill(Loc::lookup("Hold %@ and say anything…"), shortcut.shortLabel()));
    m_testBox->setPlainText(m_flow.sampleText());
    m_testBox->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid rgba(%1,%2,%3,31); border-radius: 8px;"
                       " padding: 6px; }"
                       "QPlainTextEdit:focus { border: 1px solid rgba(%4,%5,%6,128); }")
            .arg(pal.color(QPalette::WindowText).red())
            .arg(pal.color(QPalette::WindowText).green())
            .arg(pal.color(QPalette::WindowText).blue())
            .arg(pal.color(QPalette::Highlight).red())
            .arg(pal.color(QPalette::Highlight).green())
            .arg(pal.color(QPalette::Highlight).blue()));
    connect(m_testBox, &QPlainTextEdit::textChanged, this,
            [this] { m_flow.setSampleText(m_testBox->toPlainText()); });
    v->addWidget(m_testBox);

    // Status: "Great!" with Clear once there is text, else the speech pack's state.
    const QColor green = ui::color(ui::Tint::green, pal);
    auto* clear = new QPushButton(Loc::lookup("Clear"));
    clear->setObjectName(QStringLiteral("clearTestBoxButton"));
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, this, [this] { m_flow.setSampleText({}); });
    auto* great = ui::label(Loc::lookup("Great! Voice input is working."), ui::TextStyle::callout, false);
    ui::setTextColor(great, green);
    m_working =
        ui::hbox({ui::symbolLabel(QStringLiteral("checkmark.circle.fill"), green, 14), great, clear}, 6);
    m_working->setObjectName(QStringLiteral("workingStatus"));
    auto* localeName =
        ui::label(ui::qs(m_services.settings->localeOption().displayName()) + QStringLiteral(" ·"),
                  ui::TextStyle::caption, false);
    ui::setTextColor(localeName, ui::secondaryText(pal));
    m_packState = ui::label({}, ui::TextStyle::caption, false);
    m_packStatus = ui::hbox({localeName, m_packState}, 4);
    m_packStatus->setObjectName(QStringLiteral("speechPackStatus"));
    auto* status = new QStackedWidget;
    status->setFixedHeight(24);
    status->addWidget(m_working);
    status->addWidget(m_packStatus);
    v->addWidget(status);
    v->addStretch(1);
    return page;
}

QWidget* OnboardingWindow::buildDoneStep() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(20);
    v->addStretch(1);
    v->addWidget(
        ui::symbolLabel(QStringLiteral("checkmark.circle.fill"), ui::color(ui::Tint::green, palette()), 54),
        0, Qt::AlignHCenter);
    v->addWidget(ui::label(Loc::lookup("You're All Set!"), ui::TextStyle::title, false), 0, Qt::AlignHCenter);
    auto* text = ui::label(
        Loc::lookup("Click the Pellucast icon in the panel anytime. More tips live in Settings → Guide."),
        ui::TextStyle::callout);
    text->setAlignment(Qt::AlignHCenter);
    text->setContentsMargins(39, 0, 39, 0); // at most 390 pixels of text in the 468 of the page
    ui::setTextColor(text, ui::secondaryText(palette()));
    v->addWidget(text);
    auto* start = new QPushButton(Loc::lookup("Get Started"));
    start->setObjectName(QStringLiteral("getStartedButton"));
    start->setFont(ui::font(ui::TextStyle::bodySemibold));
    start->setMinimumWidth(168);
    start->setMinimumHeight(32);
    ui::makeProminent(start);
    connect(start, &QPushButton::clicked, this, &OnboardingWindow::finish);
    v->addWidget(start, 0, Qt::AlignHCenter);
    v->addStretch(2);
    return page;
}

QWidget* OnboardingWindow::buildNavigation() {
    auto* bar = new QWidget;
    bar->setFixedHeight(36 + 22);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(28, 0, 28, 22);
    m_skip = new QPushButton(Loc::lookup("Skip for now"));
    m_skip->setObjectName(QStringLiteral("skipButton"));
    m_skip->setFlat(true);
    m_skip->setFont(ui::font(ui::TextStyle::caption));
    ui::setTextColor(m_skip, ui::secondaryText(palette()));
    connect(m_skip, &QPushButton::clicked, this, &OnboardingWindow::finish);
    m_back = roundButton(QStringLiteral("chevron.left"), Loc::lookup("Back"), "backButton");
    connect(m_back, &QPushButton::clicked, this, [this] { m_flow.setStep(std::max(0, m_flow.step() - 1)); });
    m_next = roundButton(QStringLiteral("chevron.right"), Loc::lookup("Next"), "nextButton");
    connect(m_next, &QPushButton::clicked, this, [this] { m_flow.setStep(m_flow.step() + 1); });
    m_pageMarks = new PageMarks(m_flow);

    auto* left = new QWidget;
    auto* lh = new QHBoxLayout(left);
    lh->setContentsMargins(0, 0, 0, 0);
    lh->addWidget(m_skip);
    lh->addWidget(m_back);
    lh->addStretch(1);
    auto* right = new QWidget;
    auto* rh = new QHBoxLayout(right);
    rh->setContentsMargins(0, 0, 0, 0);
    rh->addStretch(1);
    rh->addWidget(m_next);
    h->addWidget(left, 1);
    h->addWidget(m_pageMarks, 0, Qt::AlignVCenter);
    h->addWidget(right, 1);
    return bar;
}

void OnboardingWindow::refresh() {
    if (!m_steps)
        return;
    const int step = m_flow.step();
    m_steps->setCurrentIndex(std::clamp(step, 0, 2));
    const PermissionManager* pm = m_services.permissions;
    const bool mic = pm && pm->microphoneGranted();
    const bool keys = pm && pm->accessibilityGranted();
    const QPalette& pal = palette();
    const QColor green = ui::color(ui::Tint::green, pal), accent = ui::color(ui::Tint::accent, pal);

    auto showRow = [&](QLabel* icon, QLabel* state, QPushButton* button, bool granted,
                       const QString& buttonText) {
        icon->setPixmap(
            ui::symbolIcon(icon->property("pellucastSymbol").toString(), granted ? green : accent, 22)
                .pixmap(QSize(22, 22), devicePixelRatioF()));
        state->setVisible(granted);
        button->setVisible(!granted);
        button->setText(buttonText);
        button->setEnabled(pm != nullptr);
    };
    const bool decided = pm && (pm->microphoneStatus() == MicrophoneStatus::denied ||
                                pm->microphoneStatus() == MicrophoneStatus::restricted);
    showRow(m_micIcon, m_micState, m_micButton, mic,
            decided ? Loc::lookup("Open System Settings") : Loc::lookup("Grant Access"));
    showRow(m_keysIcon, m_keysState, m_keysButton, keys, Loc::lookup("Grant Access"));
    if (keys)
        m_keysMessage->hide();
    if (mic)
        m_micMessage->hide();

    m_skip->setVisible(step == 0 && !(mic && keys));
    m_back->setVisible(step == 1 || step == 2);
    m_next->setVisible(step == 0 || step == 1);
    m_next->setEnabled(step != 0 || (mic && keys));
    styleRound(m_back, false);
    styleRound(m_next, m_next->isEnabled());
    m_pageMarks->update();

    const bool hasText = !m_flow.sampleText().trimmed().isEmpty();
    m_working->setVisible(hasText);
    m_packStatus->setVisible(!hasText);
    if (auto* stack = qobject_cast<QStackedWidget*>(m_working->parentWidget()))
        stack->setCurrentWidget(hasText ? m_working : m_packStatus);
    QString stateText;
    QColor stateColor = ui::color(ui::Tint::orange, pal);
    QFont stateFont = ui::font(ui::TextStyle::caption);
    switch (m_services.settings->speechAssetState()) {
    case SpeechAssetState::checking:
        stateText = Loc::lookup("Checking…");
        stateColor = ui::secondaryText(pal);
        break;
    case SpeechAssetState::ready:
        stateText = Loc::lookup("Offline Ready");
        stateColor = green;
        stateFont.setWeight(QFont::Medium);
        break;
    case SpeechAssetState::downloading:
        stateText = Loc::lookup("Downloading pack…");
        stateColor = ui::secondaryText(pal);
        break;
    case SpeechAssetState::unsupported:
        stateText = Loc::lookup("Not Supported");
        break;
    case SpeechAssetState::failed:
        stateText = Loc::lookup("Download Pending");
        break;
    }
    m_packState->setText(stateText);
    m_packState->setFont(stateFont);
    ui::setTextColor(m_packState, stateColor);
}

void OnboardingWindow::pollPermissions() {
    // The answer arrives through `refreshed`, which also reports key access.
    if (m_services.permissions)
        m_services.permissions->refresh();
}

void OnboardingWindow::focusTestBoxSoon() {
    if (m_flow.step() != OnboardingFlowState::kTryStep)
        return;
    // Typing right after the step appears must land in the box, not nowhere; the delay
    // lets the window become active and the page settle first.
    QTimer::singleShot(kTestBoxFocusDelayMs, this, [this] {
        if (m_testBox && isVisible() && m_flow.step() == OnboardingFlowState::kTryStep)
            m_testBox->setFocus(Qt::OtherFocusReason);
    });
}

void OnboardingWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusTestBoxSoon();
    pollPermissions();
    m_poll.start();
}

void OnboardingWindow::hideEvent(QHideEvent* event) {
    m_poll.stop();
    QWidget::hideEvent(event);
}

bool OnboardingWindow::deliverIfActive(const QString& text) {
    if (!isVisible() || !isActiveWindow() || m_flow.step() != OnboardingFlowState::kTryStep)
        return false;
    m_flow.appendTestText(text, m_services.settings->localeOption().profile());
    return true;
}

void OnboardingWindow::finish() {
    m_services.settings->setHasCompletedOnboarding(true);
    m_finished = true;
    close();
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    // The close button counts as finishing, exactly like Get Started.
    if (!m_finished)
        m_services.settings->setHasCompletedOnboarding(true);
    m_finished = true;
    QWidget::closeEvent(event);
}

OnboardingWindow* OnboardingWindow::instance() {
    return sharedWindow();
}

bool OnboardingWindow::deliverLiveTestTextIfActive(const QString& text) {
    OnboardingWindow* window = instance();
    return window && window->deliverIfActive(text);
}

void OnboardingWindow::open(bool resetToFirstStep) {
    OnboardingFlowState& flow = OnboardingFlowState::shared();
    if (resetToFirstStep) {
        flow.setStep(OnboardingFlowState::kPermissionsStep);
        flow.setSampleText({});
    }
    QPointer<OnboardingWindow>& window = sharedWindow();
    if (!window)
        window = new OnboardingWindow(WindowServices::shared(), flow, &VoiceMeterModel::shared());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->QWidget::show();
    window->raise();
    window->activateWindow();
}

} // namespace pellucast
