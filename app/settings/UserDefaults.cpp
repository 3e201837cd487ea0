#include "settings/UserDefaults.h"

#include "pellucast/support/JsonLimits.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace pellucast {

using nlohmann::json;

namespace {

enum class FileStatus { missing, ok, corrupt };

struct ReadResult {
    FileStatus status;
    json values; // an object when status is ok
    QString problem;
};

ReadResult readFile(const QString& path) {
    if (path.isEmpty())
        return {FileStatus::missing, json::object(), {}};
    QFile file(path);
    if (!file.exists())
        return {FileStatus::missing, json::object(), {}};
    if (!file.open(QIODevice::ReadOnly))
        return {FileStatus::corrupt, json::object(), file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {FileStatus::corrupt, json::object(), file.errorString()};
    // An empty file holds nothing that could be lost.
    if (bytes.trimmed().isEmpty())
        return {FileStatus::ok, json::object(), {}};
    // Nesting is bounded before parsing: walking or writing a deeper value would overflow the stack.
    if (jsonNestsDeeperThan(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return {FileStatus::corrupt, json::object(),
                QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth)};
    json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded())
        return {FileStatus::corrupt, json::object(), QStringLiteral("not valid JSON")};
    if (!parsed.is_object())
        return {FileStatus::corrupt, json::object(), QStringLiteral("not a JSON object")};
    return {FileStatus::ok, std::move(parsed), {}};
}

std::string key8(const QString& key) {
    return key.toStdString();
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Replaces the file only once the new content is completely on disk: every write, the
// flush and the close must succeed before the rename (a full disk must never leave an
// empty or cut settings file). A symbolic link is written through to its target.
bool replaceFile(const QString& requested, std::string_view text, QString& error) {
    const QString target =
        QFileInfo(requested).isSymLink() ? QFileInfo(requested).symLinkTarget() : requested;
    const QByteArray path = QFile::encodeName(target);
    QByteArray temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = QStringLiteral("cannot write '%1': %2")
                    .arg(requested, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat existing {};
    const bool keepMode = ::stat(path.constData(), &existing) == 0;
    ::fchmod(fd, keepMode ? (existing.st_mode & 07777) : 0600);
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temporary.constData(), path.constData()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        error = QStringLiteral("cannot write '%1': %2")
                    .arg(requested, QString::fromLocal8Bit(std::strerror(savedErrno)));
    }
    return ok;
}

} // namespace

struct UserDefaults::State {
    mutable std::mutex mutex;
    QString path;
    json values = json::object();
    bool loadedCorrupt = false;
    QString lastError;

    const json* find(const QString& key) const {
        auto it = values.find(key8(key));
        return it == values.end() ? nullptr : &*it;
    }

    // Moves an unusable settings file aside so that writing never destroys it.
    bool preserveCorruptFile() {
        const QString aside = path + QStringLiteral(".corrupt");
        QFile::remove(aside);
        if (QFile::rename(path, aside))
            return true;
        if (QFile::copy(path, aside))
            return true;
        lastError = QStringLiteral("cannot keep a copy of the unreadable settings file '%1' as '%2'")
                        .arg(path, aside);
        return false;
    }

    // Applies `change` to the current file contents and writes the result atomically.
    template <typename Change> bool write(Change change) {
        std::lock_guard lock(mutex);
        if (path.isEmpty()) {
            lastError = QStringLiteral("no settings file: neither XDG_CONFIG_HOME nor HOME is set");
            return false;
        }
        ReadResult current = readFile(path);
        json base = json::object();
        if (current.status == FileStatus::ok) {
            base = std::move(current.values);
        } else if (current.status == FileStatus::corrupt) {
            if (!preserveCorruptFile())
                return false;
            base = values; // the last values that were readable
        }
        change(base);

        const QFileInfo info(path);
        if (!QDir().mkpath(info.absolutePath())) {
            lastError = QStringLiteral("cannot create the folder '%1'").arg(info.absolutePath());
            return false;
        }
        const std::string text = base.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        if (!replaceFile(path, text, lastError))
            return false;
        values = std::move(base);
        loadedCorrupt = false;
        lastError.clear();
        return true;
    }
};

UserDefaults::UserDefaults(const QString& path) : m(std::make_unique<State>()) {
    open(path);
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(defaultPath());
    return instance;
}

QString UserDefaults::defaultPath() {
    QString base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        base = QString::fromLocal8Bit(xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = QString::fromLocal8Bit(home) + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/Pellucast/settings.json");
}

void UserDefaults::open(const QString& path) {
    ReadResult r = readFile(path);
    std::lock_guard lock(m->mutex);
    m->path = path;
    m->values = r.status == FileStatus::ok ? std::move(r.values) : json::object();
    m->loadedCorrupt = r.status == FileStatus::corrupt;
    m->lastError.clear();
}

bool UserDefaults::reload() {
    ReadResult r = readFile(path());
    if (r.status == FileStatus::corrupt)
        return false;
    std::lock_guard lock(m->mutex);
    m->values = std::move(r.values);
    m->loadedCorrupt = false;
    return true;
}

QString UserDefaults::path() const {
    std::lock_guard lock(m->mutex);
    return m->path;
}

bool UserDefaults::loadedCorruptFile() const {
    std::lock_guard lock(m->mutex);
    return m->loadedCorrupt;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    std::lock_guard lock(m->mutex);
    const json* v = m->find(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    std::lock_guard lock(m->mutex);
    const json* v = m->find(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    std::lock_guard lock(m->mutex);
    const json* v = m->find(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QByteArray::fromStdString(v->get_ref<const std::string&>());
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const {
    std::lock_guard lock(m->mutex);
    const json* v = m->find(key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList list;
    for (const json& e : *v) {
        if (!e.is_string())
            return std::nullopt;
        list << QString::fromStdString(e.get_ref<const std::string&>());
    }
    return list;
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(m->mutex);
    return m->find(key) != nullptr;
}

QStringList UserDefaults::keys() const {
    std::lock_guard lock(m->mutex);
    QStringList list;
    for (auto it = m->values.begin(); it != m->values.end(); ++it)
        list << QString::fromStdString(it.key());
    return list; // nlohmann's object keeps its keys sorted
}

std::optional<QString> UserDefaults::jsonText(const QString& key) const {
    std::lock_guard lock(m->mutex);
    const json* v = m->find(key);
    if (!v)
        return std::nullopt;
    return QString::fromStdString(v->dump(-1, ' ', false, json::error_handler_t::replace));
}

bool UserDefaults::setBool(const QString& key, bool value) {
    return m->write([&](json& o) { o[key8(key)] = value; });
}

bool UserDefaults::setString(const QString& key, const QString& value) {
    return m->write([&](json& o) { o[key8(key)] = value.toStdString(); });
}

bool UserDefaults::setData(const QString& key, const QByteArray& value) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(value);
    if (utf8.hasError() || decoded.contains(QChar(0))) {
        std::lock_guard lock(m->mutex);
        m->lastError = QStringLiteral("the value of '%1' is not UTF-8 text").arg(key);
        return false;
    }
    return m->write([&](json& o) { o[key8(key)] = value.toStdString(); });
}

bool UserDefaults::setStringList(const QString& key, const QStringList& value) {
    return m->write([&](json& o) {
        json array = json::array();
        for (const QString& s : value)
            array.push_back(s.toStdString());
        o[key8(key)] = std::move(array);
    });
}

bool UserDefaults::remove(const QString& key) {
    return m->write([&](json& o) { o.erase(key8(key)); });
}

QString UserDefaults::lastError() const {
    std::lock_guard lock(m->mutex);
    return m->lastError;
}

} // namespace pellucast
