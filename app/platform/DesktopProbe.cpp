// The facts behind the desktop integration, gathered without deciding anything.
#include "platform/DesktopIntegration.h"
#include "platform/PortalAppId.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/x11/X11KeyAccess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <X11/Xlib.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellucast::platform {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool unixSocketAccepts(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool x11DisplayAnswers() {
    if (env("DISPLAY").empty())
        return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

unsigned portalVersion(const QString& interface) {
    // The portal service may be activated by this call, which took 0.5-1.5 s here (it
    // starts its desktop backends first). Giving up sooner would settle on the command
    // fallback for the whole run whenever Pellucast starts with the session.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << QStringLiteral("version");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

int readableInputDevices() {
    int count = 0;
    DIR* dir = opendir("/dev/input");
    if (!dir)
        return 0;
    while (dirent* entry = readdir(dir)) {
        if (std::string_view(entry->d_name).substr(0, 5) != "event")
            continue;
        const std::string path = std::string("/dev/input/") + entry->d_name;
        if (access(path.c_str(), R_OK) == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

} // namespace

DesktopFacts probeDesktopFacts(bool evdevEnabled) {
    DesktopFacts f;
    f.forcedBackend = env("PELLUCAST_BACKEND");
    f.sessionType = env("XDG_SESSION_TYPE");
    f.currentDesktop = env("XDG_CURRENT_DESKTOP");
    f.hyprland = !env("HYPRLAND_INSTANCE_SIGNATURE").empty();
    f.swayIpc = unixSocketAccepts(env("SWAYSOCK"));
    if (!env("WAYLAND_DISPLAY").empty()) {
        if (auto globals = wayland::listGlobals()) {
            f.waylandDisplay = true;
            f.globals = std::move(*globals);
        }
    }
    f.x11Display = x11DisplayAnswers();
    f.x11Keys = f.x11Display ? x11::probeKeyAccess() : KeyAccess::noDisplay;
    // QtDBus wants an application object; the launch probes once before it exists (to
    // pick the display protocol) and again after.
    if (QCoreApplication::instance() && QDBusConnection::sessionBus().isConnected()) {
        f.portals.globalShortcuts = portalVersion(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
        f.portals.remoteDesktop = portalVersion(QStringLiteral("org.freedesktop.portal.RemoteDesktop"));
        f.portals.clipboard = portalVersion(QStringLiteral("org.freedesktop.portal.Clipboard"));
    }
    f.readableInputDevices = readableInputDevices();
    f.evdevEnabled = evdevEnabled;
    f.portalAppId = currentPortalAppId();
    return f;
}

} // namespace pellucast::platform
