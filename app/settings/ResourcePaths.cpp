#include "settings/ResourcePaths.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace pellucast {

namespace {

QString executableDirectory() {
    // No QCoreApplication is needed: the command-line tools also load translations.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.canonicalFilePath();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}

bool hasLangFolder(const QString& dir) {
    return QFileInfo(dir + QStringLiteral("/lang")).isDir();
}

} // namespace

QString resourceDirectory() {
    if (const char* env = std::getenv("PELLUCAST_RESOURCE_DIR"); env && *env)
        return QString::fromLocal8Bit(env);
    const QString exeDir = executableDirectory();
    if (exeDir.isEmpty())
        return {};
    const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/pellucast"));
    if (hasLangFolder(installed))
        return installed;
    QDir dir(exeDir);
    for (int up = 0; up <= 3; ++up) {
        const QString candidate = dir.absoluteFilePath(QStringLiteral("share/pellucast"));
        if (hasLangFolder(candidate))
            return candidate;
        if (!dir.cdUp())
            break;
    }
    return {};
}

} // namespace pellucast
