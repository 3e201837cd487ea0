#include "windows/PermissionsPane.h"

#include "dictation/DesktopReport.h"
#include "dictation/PermissionManager.h"
#include "platform/DesktopIntegration.h"
#include "settings/Loc.h"
#include "windows/UiKit.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellucast {

namespace {

using MicrophoneStatus = platform::MicrophoneStatus;

bool microphoneDecided(MicrophoneStatus status) {
    return status == MicrophoneStatus::denied || status == MicrophoneStatus::restricted;
}

} // namespace

PermissionsPane::PermissionsPane(const WindowServices& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    const QPalette& pal = palette();

    auto* status = new ui::Card(16, 14);
    status->setObjectName(QStringLiteral("permissionStatusCard"));
    auto* sh = new QHBoxLayout(status);
    sh->setContentsMargins(status->contentsMargins());
    sh->setSpacing(12);
    m_statusIcon = new QLabel;
    m_statusIcon->setFixedSize(32, 32);
    m_statusIcon->setAlignment(Qt::AlignCenter);
    sh->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_statusTitle = ui::label({}, ui::TextStyle::bodySemibold);
    m_statusTitle->setObjectName(QStringLiteral("permissionStatusTitle"));
    m_statusText = ui::label({}, ui::TextStyle::callout);
    ui::setTextColor(m_statusText, ui::secondaryText(pal));
    texts->addWidget(m_statusTitle);
    texts->addWidget(m_statusText);
    sh->addLayout(texts, 1);
    m_layout->addWidget(status);

    m_microphone = addCard("microphone", "mic.fill", "Microphone",
                           Loc::lookup("Needed to capture your voice on-device while holding the shortcut."));
    m_accessibility =
        addCard("accessibility", "hand.raised.fill", "Accessibility",
                Loc::lookup("Needed for global voice shortcuts and auto-paste. Click Grant Access to "
                            "add Pellucast to the list and enable it."));

    // How this desktop is reached: the backend of each capability, or what is missing.
    auto* integration = new ui::Card(16, 14);
    integration->setObjectName(QStringLiteral("desktopIntegrationCard"));
    auto* iv = new QVBoxLayout(integration);
    iv->setContentsMargins(integration->contentsMargins());
    m_integration = ui::label({}, ui::TextStyle::callout);
    m_integration->setObjectName(QStringLiteral("desktopIntegration"));
    m_integration->setTextInteractionFlags(Qt::TextSelectableByMouse);
    iv->addWidget(m_integration);
    m_layout->addWidget(integration);
    integration->setVisible(platform::activeIntegration().session != platform::SessionKind::none);

    connect(m_microphone.button, &QPushButton::clicked, this, [this] {
        PermissionManager* pm = m_services.permissions;
        if (!pm)
            return;
        if (pm->microphoneGranted()) {
            showMessage(m_microphone, pm->openMicrophoneSettings().message);
            return;
        }
        QPointer<PermissionsPane> self(this);
        pm->grantMicrophoneAccess([self](bool, const QString& advice) {
            if (!self)
                return;
            self->refresh();
            self->showMessage(self->m_microphone, advice);
        });
    });
    connect(m_accessibility.button, &QPushButton::clicked, this, [this] {
        if (PermissionManager* pm = m_services.permissions)
            showMessage(m_accessibility, pm->openAccessibilitySettings().message);
    });

    auto* note =
        ui::hbox({ui::symbolLabel(QStringLiteral("lock.shield"), ui::secondaryText(pal), 16),
                  ui::label(Loc::lookup("All speech recognition runs 100% locally on your computer. No "
                                        "audio is saved or uploaded."),
                            ui::TextStyle::callout)},
                 8, false);
    m_layout->addWidget(note);
    m_layout->addStretch(1);

    m_poll.setInterval(kRefreshIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (m_services.permissions)
            m_services.permissions->refresh();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_services.permissions)
            m_services.permissions->refresh();
    });
    if (PermissionManager* pm = m_services.permissions)
        connect(pm, &PermissionManager::refreshed, this, &PermissionsPane::refresh);
    refresh();
}

PermissionsPane::Card PermissionsPane::addCard(const char* name, const char* symbol, const char* title,
                                               const QString& text) {
    Card card;
    auto* frame = new ui::Card(16, 14);
    frame->setObjectName(QString::fromUtf8(name) + QStringLiteral("Card"));
    auto* h = new QHBoxLayout(frame);
    h->setContentsMargins(frame->contentsMargins());
    h->setSpacing(12);
    card.icon = new QLabel;
    card.icon->setFixedSize(32, 32);
    card.icon->setAlignment(Qt::AlignCenter);
    card.icon->setProperty("pellucastSymbol", QString::fromUtf8(symbol));
    h->addWidget(card.icon, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(ui::label(Loc::lookup(title), ui::TextStyle::bodySemibold, false));
    card.badge = new QLabel;
    card.badge->setObjectName(QString::fromUtf8(name) + QStringLiteral("Badge"));
    titleRow->addWidget(card.badge);
    titleRow->addStretch(1);
    v->addLayout(titleRow);
    auto* detail = ui::label(text, ui::TextStyle::callout);
    ui::setTextColor(detail, ui::secondaryText(palette()));
    v->addWidget(detail);
    card.message = ui::label({}, ui::TextStyle::callout);
    card.message->setObjectName(QString::fromUtf8(name) + QStringLiteral("Message"));
    ui::setTextColor(card.message, ui::color(ui::Tint::orange, palette()));
    card.message->hide();
    v->addWidget(card.message);
    card.button = new QPushButton;
    card.button->setObjectName(QString::fromUtf8(name) + QStringLiteral("Button"));
    v->addWidget(card.button, 0, Qt::AlignLeft);
    h->addLayout(v, 1);
    m_layout->addWidget(frame);
    return card;
}

void PermissionsPane::showMessage(Card& card, const QString& message) {
    card.message->setText(message);
    card.message->setVisible(!message.isEmpty());
}

void PermissionsPane::refresh() {
    const PermissionManager* pm = m_services.permissions;
    const bool mic = pm && pm->microphoneGranted();
    const bool keys = pm && pm->accessibilityGranted();
    const bool decided = pm && microphoneDecided(pm->microphoneStatus());
    const QPalette& pal = palette();
    const QColor green = ui::color(ui::Tint::green, pal), orange = ui::color(ui::Tint::orange, pal);

    const bool ready = mic && keys;
    m_statusIcon->setPixmap(ui::symbolIcon(ready ? QStringLiteral("checkmark.seal.fill")
                                                 : QStringLiteral("exclamationmark.shield.fill"),
                                           ready ? green : orange, 26)
                                .pixmap(QSize(26, 26), devicePixelRatioF()));
    m_statusTitle->setText(ready ? Loc::lookup("All permissions are ready.")
                                 : Loc::lookup("Permissions Required"));
    m_statusText->setText(ready
                              ? Loc::lookup("Pellucast can capture your voice on-device and insert text into "
                                            "any app.")
                              : Loc::lookup("Grant both permissions below before first use so Pellucast can "
                                            "hear your voice and insert text anywhere."));

    auto show = [&](Card& card, bool granted, const QString& buttonText) {
        const QColor tint = granted ? green : orange;
        card.icon->setPixmap(ui::symbolIcon(card.icon->property("pellucastSymbol").toString(), tint, 24)
                                 .pixmap(QSize(24, 24), devicePixelRatioF()));
        QColor fill = tint;
        fill.setAlphaF(0.14f);
        card.badge->setText(granted ? Loc::lookup("Granted") : Loc::lookup("Not Granted"));
        card.badge->setFont(ui::font(ui::TextStyle::captionSemibold));
        // The text colour belongs in the style sheet: a palette colour set beside it is
        // lost when the sheet is replaced, and the badge kept the colour of its first state.
        card.badge->setStyleSheet(
            QStringLiteral("QLabel { color: rgb(%1,%2,%3); background: rgba(%1,%2,%3,36);"
                           " border-radius: 8px; padding: 1px 8px; }")
                .arg(tint.red())
                .arg(tint.green())
                .arg(tint.blue()));
        card.button->setText(buttonText);
        card.button->setEnabled(pm != nullptr);
        ui::makeProminent(card.button, !granted);
        if (granted)
            showMessage(card, {});
    };
    show(m_microphone, mic,
         mic || decided ? Loc::lookup("Open System Settings") : Loc::lookup("Grant Access"));
    show(m_accessibility, keys, keys ? Loc::lookup("Open System Settings") : Loc::lookup("Grant Access"));
    // On X11 there is nothing to switch on for key access: once it works, no button.
    m_accessibility.button->setVisible(!keys);
    const platform::DesktopIntegration& desktop = platform::activeIntegration();
    QStringList lines = QStringList{sessionLine(desktop)} + capabilityLines(desktop);
    // The card for typing into other windows says what stops it now, not only what the
    // desktop offers.
    const QString pasteProblem = pasteProblemLine(platform::pasteProblem());
    if (!pasteProblem.isEmpty()) {
        lines << QStringLiteral("⚠ ") + pasteProblem;
        showMessage(m_accessibility, pasteProblem);
    }
    m_integration->setText(lines.join(QLatin1Char('\n')));
}

void PermissionsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_services.permissions)
        m_services.permissions->refresh();
    m_poll.start();
}

void PermissionsPane::hideEvent(QHideEvent* event) {
    m_poll.stop();
    QWidget::hideEvent(event);
}

} // namespace pellucast
