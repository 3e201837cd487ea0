#include "platform/kwin/FakeInputGrant.h"

#include "platform/wayland/WaylandDisplay.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pellucast::kwin {

namespace {

using platform::Message;

Message msg(std::string key, std::vector<std::string> args = {}) {
    return Message{std::move(key), std::move(args)};
}

GrantPlan refused(std::string key, std::vector<std::string> args = {}) {
    return {GrantStep::refused, msg(std::move(key), std::move(args))};
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

GrantPlan planFakeInputGrant(const GrantFacts& f) {
    if (!f.kwin)
        return {};
    if (f.offered)
        return {GrantStep::nothing, msg("Fake input granted by KWin to %@", {f.executable})};
    const auto listing = std::find_if(f.namingEntries.begin(), f.namingEntries.end(),
                                      [](const NamingEntry& e) { return e.listsFakeInput; });
    if (f.attempted) {
        if (!f.attemptFailure.empty())
            return refused("Fake input refused by KWin: registering Pellucast failed (%@)",
                           {f.attemptFailure});
        return refused("Fake input refused by KWin even after %@ was registered",
                       {listing != f.namingEntries.end() ? listing->path : f.localEntryPath});
    }
    if (f.executable.empty())
        return refused("Fake input refused by KWin: Pellucast cannot tell which program file it runs from");
    if (!execValueFor(f.executable))
        return refused(
            "Fake input refused by KWin: no desktop file can name %@ (special characters in the path)",
            {f.executable});
    // KWin takes whichever entry naming the program it finds first: one more of ours
    // beside an entry without the protocol would grant only by chance.
    if (listing == f.namingEntries.end() && !f.namingEntries.empty())
        return refused("Fake input refused by KWin: the desktop file %@ names this program without "
                       "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input",
                       {f.namingEntries.front().path});
    if (f.cacheBuilders.empty())
        return refused(
            "Fake input refused by KWin: neither kbuildsycoca6 nor kbuildsycoca5 is on PATH to register "
            "%@",
            {f.executable});
    if (listing != f.namingEntries.end() || f.localEntryText == localEntryText(f.executable))
        return {GrantStep::rebuildCache, {}};
    if (!f.localFolderWritable)
        return refused("Fake input refused by KWin: %@ cannot be written", {f.localEntryPath});
    return {GrantStep::writeEntryAndRebuild, {}};
}

std::string localEntryText(std::string_view executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pellucast (build at this path)\n"
           "Comment=Lets KWin grant fake input to the Pellucast program named in Exec; written by Pellucast\n"
           "Exec=" +
           execValueFor(executable).value_or(std::string()) +
           "\n"
           "Icon=pellucast\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-KDE-Wayland-Interfaces=" +
           std::string(kFakeInputInterface) + "\n";
}

std::optional<std::string> execValueFor(std::string_view executable) {
    if (executable.empty() || executable.front() != '/' || executable.ends_with(" (deleted)"))
        return std::nullopt;
    // Nothing in a double-quoted word that KConfig or QProcess::splitCommand would change.
    constexpr std::string_view unwritable = "\"\\`$%";
    constexpr std::string_view needsQuotes = " \t'><~|&;*?#()";
    bool quote = false;
    for (unsigned char c : executable) {
        if (c < 0x20 || c == 0x7f || unwritable.find(char(c)) != std::string_view::npos)
            return std::nullopt;
        quote = quote || needsQuotes.find(char(c)) != std::string_view::npos;
    }
    // A desktop file is UTF-8: a path in another encoding cannot be written into it.
    const QByteArray bytes(executable.data(), qsizetype(executable.size()));
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        return std::nullopt;
    return quote ? std::string("\"").append(executable).append("\"") : std::string(executable);
}

namespace {

struct EntryFields {
    QString exec;
    QString interfaces;
    bool hidden = false;
};

EntryFields readEntry(const QString& path) {
    EntryFields fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            fields.exec = value;
        else if (key == QLatin1String("X-KDE-Wayland-Interfaces"))
            fields.interfaces = value;
        else if (key == QLatin1String("Hidden"))
            fields.hidden = value == QLatin1String("true");
    }
    return fields;
}

bool listsFakeInput(const QString& interfaces) {
    const QString wanted =
        QString::fromUtf8(kFakeInputInterface.data(), qsizetype(kFakeInputInterface.size()));
    for (const QString& name : interfaces.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (name.trimmed() == wanted)
            return true;
    return false;
}

} // namespace

std::vector<NamingEntry> entriesNaming(const std::string& executable,
                                       const std::vector<std::string>& dataDirs,
                                       const std::string& ownEntry) {
    std::vector<NamingEntry> found;
    const QString exe = QString::fromStdString(executable);
    for (const std::string& dir : dataDirs) {
        QDirIterator it(QString::fromStdString(dir) + QStringLiteral("/applications"),
                        {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.toStdString() == ownEntry)
                continue;
            const EntryFields fields = readEntry(path);
            // KWin's rule: the first word of Exec, links resolved, is the executable.
            const QStringList words = QProcess::splitCommand(fields.exec);
            if (fields.hidden || words.isEmpty() || QFileInfo(words.first()).canonicalFilePath() != exe)
                continue;
            found.push_back({path.toStdString(), listsFakeInput(fields.interfaces)});
        }
    }
    return found;
}

namespace {

constexpr auto kBuilderTimeout = std::chrono::seconds(30);
// KSycoca looks at its database file at most every 1.5 s; KWin may have just looked.
constexpr auto kCacheCheckInterval = std::chrono::milliseconds(1600);

std::vector<std::string> dataDirs(std::string* dataHome) {
    *dataHome = env("XDG_DATA_HOME");
    if (dataHome->empty() || dataHome->front() != '/')
        *dataHome = env("HOME") + "/.local/share";
    std::vector<std::string> dirs{*dataHome};
    std::string system = env("XDG_DATA_DIRS");
    if (system.empty())
        system = "/usr/local/share:/usr/share";
    for (const QString& d : QString::fromStdString(system).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (d.startsWith(QLatin1Char('/')))
            dirs.push_back(d.toStdString());
    return dirs;
}

bool folderWritable(std::filesystem::path folder) {
    // The nearest folder that exists decides: the rest is created beneath it.
    std::error_code ec;
    while (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        if (folder == folder.parent_path())
            return false;
        folder = folder.parent_path();
    }
    return !folder.empty() && std::filesystem::is_directory(folder, ec) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string readText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

GrantFacts gather(const platform::DesktopFacts& facts) {
    GrantFacts g;
    const std::string fake(kFakeInputInterface);
    g.kwin = facts.waylandDisplay && (facts.hasGlobal("org_kde_plasma_shell") || facts.hasGlobal(fake));
    g.offered = facts.hasGlobal(fake);
    if (!g.kwin)
        return g;
    std::error_code ec;
    g.executable = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (g.offered)
        return g;
    std::string dataHome;
    const std::vector<std::string> dirs = dataDirs(&dataHome);
    g.localEntryPath = dataHome + "/applications/" + std::string(kLocalEntryName);
    g.localEntryText = readText(g.localEntryPath);
    g.localFolderWritable = folderWritable(std::filesystem::path(g.localEntryPath).parent_path());
    g.namingEntries = entriesNaming(g.executable, dirs, g.localEntryPath);
    for (const char* name : {"kbuildsycoca6", "kbuildsycoca5"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            g.cacheBuilders.push_back(path.toStdString());
    }
    return g;
}

std::string writeEntry(const GrantFacts& g) {
    const QString path = QString::fromStdString(g.localEntryPath);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(g.localEntryPath).parent_path(), ec);
    QSaveFile file(path);
    const std::string text = localEntryText(g.executable);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        return "cannot write " + g.localEntryPath + ": " + file.errorString().toStdString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return {};
}

// Runs the program without a shell, its output discarded, for at most kBuilderTimeout.
std::string runBounded(const std::string& program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    const std::string name = std::filesystem::path(program).filename().string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return name + " could not start: " + std::strerror(error);
    const auto deadline = std::chrono::steady_clock::now() + kBuilderTimeout;
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return name + ": " + std::strerror(errno);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return name + " did not finish within 30 s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFEXITED(status))
        return name + " exited with status " + std::to_string(WEXITSTATUS(status));
    return name + " ended by signal " + std::to_string(WTERMSIG(status));
}

// Whether KWin now lists fake input to a new connection; none when it did not answer.
std::optional<bool> relist(platform::DesktopFacts& facts) {
    auto globals = platform::wayland::listGlobals();
    if (!globals)
        return std::nullopt;
    facts.globals = std::move(*globals);
    return facts.hasGlobal(std::string(kFakeInputInterface));
}

} // namespace

GrantPlan grantFakeInput(platform::DesktopFacts& facts) {
    GrantFacts g = gather(facts);
    const GrantPlan plan = planFakeInputGrant(g);
    if (plan.step != GrantStep::writeEntryAndRebuild && plan.step != GrantStep::rebuildCache)
        return plan;
    g.attempted = true;
    if (plan.step == GrantStep::writeEntryAndRebuild)
        g.attemptFailure = writeEntry(g);
    if (g.attemptFailure.empty()) {
        // Each cache builder writes the cache of its own KDE Frameworks; one that works
        // is enough for the KWin that runs.
        std::string failures;
        bool built = false;
        for (const std::string& builder : g.cacheBuilders) {
            const std::string failure = runBounded(builder);
            built = built || failure.empty();
            if (!failure.empty())
                failures += (failures.empty() ? "" : "; ") + failure;
        }
        if (!built)
            g.attemptFailure = failures;
    }
    // KWin decides once per connection, so a new one asks again.
    for (int attempt = 0; g.attemptFailure.empty() && !g.offered && attempt < 2; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kCacheCheckInterval);
        const std::optional<bool> offered = relist(facts);
        if (!offered)
            g.attemptFailure = "KWin did not answer a new connection";
        g.offered = offered.value_or(false);
    }
    return planFakeInputGrant(g);
}

} // namespace pellucast::kwin
