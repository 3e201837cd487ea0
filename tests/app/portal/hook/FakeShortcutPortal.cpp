// A stand-in for the desktop portal's GlobalShortcuts interface on a private session
// bus, for the portal keyboard hook's tests: it binds what it is asked for, leaves out
// the shortcut ids it was told to refuse (or binds them without a key), and counts the
// sessions it was asked for. Control: the object /control, interface
// io.pellucast.FakePortal (Refuse, Keyless, Sessions).
//
// Usage: pellucast_fake_shortcut_portal   (DBUS_SESSION_BUS_ADDRESS names the bus)

#include "platform/portal/PortalBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTimer>

#include <cstdio>

using namespace pellucast::portal;

namespace {

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.pellucast.FakePortal")

  public:
    QStringList refused;
    QStringList keyless;
    int sessions = 0;

  public slots:
    void Refuse(const QStringList& ids) { refused = ids; }
    /// Bound, but without a key (the user dismissed the desktop's key choice).
    void Keyless(const QStringList& ids) { keyless = ids; }
    int Sessions() { return sessions; }
};

class GlobalShortcuts : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

  public:
    explicit GlobalShortcuts(Control& control) : m_control(control) {}
    uint version() const { return 1; }

  public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        ++m_control.sessions;
        const QString request = requestPath(options);
        const QString session =
            QStringLiteral("/org/freedesktop/portal/desktop/session/fake/s%1").arg(m_control.sessions);
        respond(request, {{QStringLiteral("session_handle"), session}});
        return QDBusObjectPath(request);
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const DBusShortcuts& shortcuts, const QString&,
                                  const QVariantMap& options) {
        DBusShortcuts bound;
        for (const DBusShortcut& s : shortcuts) {
            if (m_control.refused.contains(s.id))
                continue;
            const QString trigger = m_control.keyless.contains(s.id)
                                        ? QString()
                                        : s.properties.value(QStringLiteral("preferred_trigger")).toString();
            bound.append({s.id,
                          {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                           {QStringLiteral("trigger_description"), trigger}}});
        }
        const QString request = requestPath(options);
        respond(request, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        return QDBusObjectPath(request);
    }

  private:
    // Where the portal puts a request: after the caller's unique name and its token.
    QString requestPath(const QVariantMap& options) const {
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
            .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    }

    // The Response follows the method's reply, as a real portal's does.
    void respond(const QString& request, const QVariantMap& results) {
        QTimer::singleShot(0, this, [request, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << 0u << results;
            QDBusConnection::sessionBus().send(signal);
        });
    }

    Control& m_control;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<DBusShortcut>();
    qDBusRegisterMetaType<DBusShortcuts>();
    // Slots are matched by the parameter's name as written.
    qRegisterMetaType<DBusShortcuts>("DBusShortcuts");
    QDBusConnection bus = QDBusConnection::sessionBus();
    Control control;
    GlobalShortcuts shortcuts(control);
    if (!bus.registerObject(QString::fromLatin1(kPortalPath), &shortcuts,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QString::fromLatin1(kPortalService))) {
        std::fprintf(stderr, "fake portal: cannot serve on the bus: %s\n",
                     bus.lastError().message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeShortcutPortal.moc"
