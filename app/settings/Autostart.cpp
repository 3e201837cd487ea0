#include "settings/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdlib>

namespace pellucast::Autostart {

namespace {

// An Exec argument in double quotes with its reserved characters escaped, then escaped
// once more as a desktop entry string; a literal "%" is written "%%" so that the path
// can never turn into a field code.
QString quotedExec(const QString& path) {
    QString quoted;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return quoted;
}

} // namespace

QString entryPath() {
    QString base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        base = QString::fromLocal8Bit(xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/')
            return {};
        base = QString::fromLocal8Bit(home) + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/autostart/") + QString::fromLatin1(desktopId) + QStringLiteral(".desktop");
}

QString entryText(const QString& executable) {
    // A path with a line break cannot be written as one desktop entry value.
    QString exec = executable;
    exec.remove(u'\n').remove(u'\r');
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Pellucast\n"
                          "Comment=Local voice input\n"
                          "Exec=%1\n"
                          "Icon=pellucast\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExec(exec));
}

bool apply(bool enabled, const QString& executable, QString* error) {
    const QString path = entryPath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
        return false;
    }
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            if (error)
                *error = QStringLiteral("cannot remove %1").arg(path);
            return false;
        }
        return true;
    }
    if (executable.isEmpty() || executable.contains(u'\n') || executable.contains(u'\r')) {
        if (error)
            *error = QStringLiteral("the program's own path is not known");
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(executable).toUtf8()) < 0 ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace pellucast::Autostart
