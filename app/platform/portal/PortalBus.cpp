#include "platform/portal/PortalBus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRandomGenerator>

namespace pellucast::portal {

namespace {
constexpr int kProbeTimeoutMs = 5000;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QDBusConnection portalConnection() {
    static const bool registered = [] {
        // Qt 6.4 resolves a slot's parameter types by name when it subscribes to a signal,
        // and QDBusObjectPath has no name until registered: every subscription with one
        // would fail, silently.
        qRegisterMetaType<QDBusObjectPath>("QDBusObjectPath");
        qDBusRegisterMetaType<DBusShortcut>();
        qDBusRegisterMetaType<DBusShortcuts>();
        return true;
    }();
    (void)registered;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("pellucast-portal"));
}

RequestHandle nextRequestHandle(const QDBusConnection& connection) {
    // The portal names the Request after our unique name without ':' and with '_' for '.'.
    QString sender = connection.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString token = QStringLiteral("pellucast%1").arg(QRandomGenerator::global()->generate());
    return {token, QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token)};
}

std::optional<unsigned> portalInterfaceVersion(const QString& interfaceName, QString* error) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return std::nullopt;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                      QString::fromLatin1(kPortalPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interfaceName << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error)
            *error = reply.errorMessage();
        return std::nullopt;
    }
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned version = value.toUInt(&ok);
    if (!ok) {
        if (error)
            *error = QStringLiteral("no version");
        return std::nullopt;
    }
    return version;
}

bool portalHasInterface(const QString& interfaceName) {
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(introspect, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().toString().contains(QStringLiteral("<interface name=\"%1\"").arg(interfaceName));
}

QStringList stringList(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        QStringList list;
        // mutter wraps the list in a structure: "(as)".
        if (argument.currentSignature() == QLatin1String("(as)")) {
            argument.beginStructure();
            argument >> list;
            argument.endStructure();
        } else if (argument.currentSignature() == QLatin1String("as")) {
            argument >> list;
        }
        return list;
    }
    return value.toStringList();
}

DBusShortcuts toDBus(const std::vector<RequestedShortcut>& shortcuts) {
    DBusShortcuts out;
    for (const auto& s : shortcuts)
        out.append({QString::fromStdString(s.id),
                    {{QStringLiteral("description"), QString::fromStdString(s.description)},
                     {QStringLiteral("preferred_trigger"), QString::fromStdString(s.preferredTrigger)}}});
    return out;
}

std::vector<BoundShortcut> boundShortcutsFrom(const QVariant& value) {
    std::vector<BoundShortcut> out;
    DBusShortcuts list;
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
            return out;
        argument >> list;
    } else if (value.canConvert<DBusShortcuts>()) {
        list = value.value<DBusShortcuts>();
    }
    for (const auto& s : list)
        out.push_back({s.id.toStdString(), s.properties.value(QStringLiteral("trigger_description")).toString().toStdString()});
    return out;
}

} // namespace pellucast::portal
