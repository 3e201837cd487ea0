// Any bytes (or a small input amplified to a huge or deeply nested one) as the settings
// file: reading never crashes, every stored value can be read back, and one write keeps
// every other key unchanged, or, for an unusable file, first keeps it aside byte for byte.
#include "Amplify.h"
#include "settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <map>

using namespace pellucast;

namespace {

// Every run rewrites the file, so it lives in memory where the file system allows it.
const QString& settingsPath() {
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/pellucast-fuzz-XXXXXX")
                                                       : QDir::tempPath() + "/pellucast-fuzz-XXXXXX");
    static const QString path = dir.filePath("settings.json");
    return path;
}

std::map<QString, QString> snapshot(const UserDefaults& defaults) {
    std::map<QString, QString> values;
    for (const QString& key : defaults.keys()) {
        auto text = defaults.jsonText(key);
        if (!text)
            std::abort();
        // The typed readers must agree with the stored JSON type.
        if (defaults.boolValue(key).has_value() != (*text == "true" || *text == "false"))
            std::abort();
        if (defaults.string(key).has_value() != text->startsWith('"'))
            std::abort();
        (void)defaults.data(key);
        (void)defaults.stringList(key);
        values[key] = *text;
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document = fuzz::amplify(data, size);
    const QString& path = settingsPath();
    QFile::remove(path + ".corrupt");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(document.data(), static_cast<qint64>(document.size())) !=
                static_cast<qint64>(document.size()))
            std::abort();
    }

    UserDefaults defaults(path);
    const bool corrupt = defaults.loadedCorruptFile();
    std::map<QString, QString> before = snapshot(defaults);
    if (corrupt && !before.empty())
        std::abort();

    const QString marker = QStringLiteral("\x01fuzz-marker");
    if (!defaults.setBool(marker, true))
        std::abort();
    if (corrupt) {
        QFile aside(path + ".corrupt");
        if (!aside.open(QIODevice::ReadOnly) || aside.readAll() != QByteArray::fromStdString(document))
            std::abort();
    }

    UserDefaults reread(path);
    if (reread.loadedCorruptFile())
        std::abort();
    std::map<QString, QString> after = snapshot(reread);
    before[marker] = QStringLiteral("true");
    if (after != before)
        std::abort();
    return 0;
}
