#include "desktop/WaylandBackends.h"

#include "dictation/OverlayHUDController.h"
#include "dictation/PasteInjector.h"
#include "platform/kwin/KwinFakeInput.h"
#include "platform/portal/RemoteDesktopChannel.h"
#include "platform/portal/RemoteDesktopPaste.h"
#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/InputMethodInserter.h"
#include "platform/wayland/LayerShellSurface.h"
#include "platform/wayland/VirtualKeyboardInjector.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11ClipboardOwner.h"
#include "platform/x11/X11Selection.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace pellucast {

namespace {

using namespace platform;

/// Nothing can type: the clipboard alone carries the text.
class NoKeyInjector final : public KeyInjector {
  public:
    bool available() override { return false; }
    std::optional<PasteKeystroke> keystrokeForFocus() override { return std::nullopt; }
    std::optional<DisplayClient> focusedClient() override { return std::nullopt; }
    bool postPaste(PasteKeystroke) override { return false; }
};

/// A selection the compositor does not offer (the primary one before wlr data-control v2),
/// or no clipboard at all: writes fail, so nothing is reported as copied.
class AbsentClipboard final : public Clipboard {
  public:
    ClipboardEntries read() override { return {}; }
    bool write(const ClipboardEntries&, std::function<void(const ClipboardFetch&)>) override { return false; }
    std::uint64_t changeCount() const override { return 0; }
};

void notify(const QString& message) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("transient"), true);
    call << Loc::lookup("Pellucast") << 0u << QStringLiteral("io.pellucast.Pellucast") << Loc::lookup("Pellucast")
         << message << QStringList() << hints << 4000;
    QDBusConnection::sessionBus().send(call);
}

// The notification that stands in for the indicator while a dictation runs, where
// neither an overlay nor a tray icon can show it. Notify answers with the id that a
// later Notify replaces and CloseNotification withdraws; calls made before that answer
// wait for it, so nothing is left on screen.
class StatusNotification {
  public:
    void show(const QString& text) {
        m_wanted = text;
        m_withdraw = false;
        send();
    }
    void withdraw() {
        m_wanted.clear();
        m_withdraw = true;
        send();
    }

  private:
    void send() {
        if (m_waiting)
            return;
        if (m_withdraw) {
            m_withdraw = false;
            if (m_id == 0)
                return;
            QDBusMessage close = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"));
            close << m_id;
            m_id = 0;
            QDBusConnection::sessionBus().send(close);
            return;
        }
        if (m_wanted.isEmpty())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(0));
        hints.insert(QStringLiteral("transient"), true);
        // No timeout: it stays until the dictation ends and withdraws it.
        call << Loc::lookup("Pellucast") << m_id << QStringLiteral("io.pellucast.Pellucast")
             << Loc::lookup("Pellucast") << m_wanted << QStringList() << hints << 0;
        m_wanted.clear();
        m_waiting = true;
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, watcher] {
            const QDBusPendingReply<uint> reply = *watcher;
            watcher->deleteLater();
            m_waiting = false;
            if (reply.isValid())
                m_id = reply.value();
            send();
        });
    }

    uint m_id = 0;
    bool m_waiting = false;
    bool m_withdraw = false;
    QString m_wanted;
};

// The portal's session, its restore token kept in the settings file (never logged).
std::shared_ptr<portal::RemoteDesktopChannel> remoteDesktopSession() {
    portal::RestoreTokenStore tokens{
        [] { return SettingsStore::shared().remoteDesktopRestoreToken().toStdString(); },
        [](const std::string& token) { SettingsStore::shared().setRemoteDesktopRestoreToken(QString::fromStdString(token)); }};
    return portal::makePortalRemoteDesktop(std::move(tokens));
}

// The clipboard's formats as XWayland's CLIPBOARD lists them: mutter keeps it in step
// with the Wayland owner, so a clipboard owned before the session began is saved whole.
portal::RemoteDesktopClipboard::FormatLister xwaylandFormats() {
    auto selection = std::make_shared<x11::X11Selection>("CLIPBOARD");
    return [selection]() -> std::optional<QStringList> {
        const auto targets = selection->targets(portal::RemoteDesktopClipboard::kReadTimeout);
        if (!targets)
            return std::nullopt;
        QStringList names;
        for (const std::string& t : *targets)
            names << QString::fromStdString(t);
        return names;
    };
}

} // namespace

void installWaylandBackends(const DesktopIntegration& integration, OverlayHUDController& hud) {
    if (integration.session != SessionKind::wayland)
        return;
    wayland::WaylandDisplay* display = wayland::sharedDisplay();

    switch (integration.indicator.backend) {
    case IndicatorBackend::layerShell:
        if (display)
            if (auto surface = wayland::LayerShellSurface::create(*display, OverlayHUDController::bottomGap)) {
                hud.setSurface(std::move(surface));
                break;
            }
        [[fallthrough]];
    case IndicatorBackend::trayAndNotify:
        hud.setNotifyOnly(notify);
        // Without a tray host nothing else would show that Pellucast is listening.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            static StatusNotification status; // lives as long as the application
            hud.setStatusNotifier(
                {[](const QString& text) { status.show(text); }, [] { status.withdraw(); }});
        }
        break;
    case IndicatorBackend::x11Window:
        break;
    }
    installWaylandPaste(integration);
}

void installWaylandPaste(const DesktopIntegration& integration) {
    if (integration.session != SessionKind::wayland)
        return;
    wayland::WaylandDisplay* display = wayland::sharedDisplay();
    const bool remoteDesktop = integration.paste.backend == PasteBackend::remoteDesktopPortal;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<Clipboard> primary;
    if (display && integration.clipboard == ClipboardBackend::dataControl) {
        clipboard = wayland::DataControlClipboard::create(*display);
        primary = wayland::DataControlClipboard::create(*display, wayland::DataControlClipboard::Which::primary);
    }
    // One session for the whole run: the user approves it once.
    std::shared_ptr<portal::RemoteDesktopChannel> session;
    if (remoteDesktop) {
        session = remoteDesktopSession();
        const auto showProblem = [channel = session.get()] { setPasteProblem(channel->problem()); };
        QObject::connect(session.get(), &portal::RemoteDesktopChannel::activeChanged, session.get(),
                         showProblem);
        showProblem();
    }
    if (!clipboard && session && integration.clipboard == ClipboardBackend::remoteDesktop)
        clipboard = std::make_unique<portal::RemoteDesktopClipboard>(session, xwaylandFormats());
    if (!clipboard && integration.clipboard == ClipboardBackend::xwaylandSelection)
        clipboard = std::make_unique<x11::X11ClipboardOwner>();
    // Never Qt's clipboard here: the compositor ignores it from a window without the focus.
    if (!clipboard)
        clipboard = std::make_unique<AbsentClipboard>();
    if (!primary)
        primary = std::make_unique<AbsentClipboard>();
    const bool onSway = integration.keyboard.backend == KeyboardBackend::swayIpc;
    const auto focusedApp = [onSway]() -> std::optional<wayland::FocusedApp> {
        return onSway ? wayland::swayFocusedApp() : std::nullopt;
    };
    std::unique_ptr<KeyInjector> keys;
    if (display && (integration.paste.backend == PasteBackend::inputMethod ||
                    integration.paste.backend == PasteBackend::dataControlVirtualKeyboard))
        keys = std::make_unique<wayland::VirtualKeyboardInjector>(*display, focusedApp);
    else if (integration.paste.backend == PasteBackend::dataControlFakeInput)
        keys = std::make_unique<kwin::KwinFakeInputInjector>();
    else if (session)
        keys = std::make_unique<portal::RemoteDesktopKeyInjector>(session);
    else
        keys = std::make_unique<NoKeyInjector>();
    PasteInjector::configure(std::move(clipboard), std::move(primary), std::move(keys));

    if (integration.paste.backend == PasteBackend::inputMethod) {
        auto im = std::make_shared<wayland::InputMethodInserter>(*display);
        PasteInjector::setDirectInput([im, focusedApp](const QString& text) {
            const auto app = focusedApp();
            return im->commit(text, app ? (app->appId.empty() ? app->className : app->appId) : std::string());
        });
    }
}

} // namespace pellucast
