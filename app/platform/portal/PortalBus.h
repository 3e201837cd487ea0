#pragma once

// The D-Bus side shared by the portal backends: one private session-bus connection
// (the portal ties an application id to a connection, and its Registry accepts a name
// only before any other call on it), request handles, and the a(sa{sv}) shortcut list.
//
// Thread contract: the main thread only.

#include "platform/portal/GlobalShortcutsFlow.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace pellucast::portal {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
/// The application id; the desktop file of the same name describes it.
inline constexpr const char* kAppId = "io.pellucast.Pellucast";

/// One entry of an a(sa{sv}) shortcut list.
struct DBusShortcut {
    QString id;
    QVariantMap properties;
};
using DBusShortcuts = QList<DBusShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const DBusShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusShortcut& shortcut);

/// The connection all portal conversations of this process share, opened on first use.
QDBusConnection portalConnection();

/// A fresh handle token and the Request object path the portal will use for it.
struct RequestHandle {
    QString token;
    QString path;
};
RequestHandle nextRequestHandle(const QDBusConnection& connection);

/// The interface version the portal reports for `interfaceName`; none when the portal
/// or the interface is missing. `error` says which.
std::optional<unsigned> portalInterfaceVersion(const QString& interfaceName, QString* error = nullptr);
/// Whether the portal object implements `interfaceName` (from its introspection data).
bool portalHasInterface(const QString& interfaceName);

/// A string list from a message argument, however QtDBus left it (as QStringList or as
/// an unparsed "as"); empty for anything else.
QStringList stringList(const QVariant& value);

DBusShortcuts toDBus(const std::vector<RequestedShortcut>& shortcuts);
/// Parses a "shortcuts" result or signal argument; malformed entries are skipped.
std::vector<BoundShortcut> boundShortcutsFrom(const QVariant& value);

} // namespace pellucast::portal

Q_DECLARE_METATYPE(pellucast::portal::DBusShortcut)
Q_DECLARE_METATYPE(pellucast::portal::DBusShortcuts)
