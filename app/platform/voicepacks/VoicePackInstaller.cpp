#include "platform/voicepacks/VoicePackInstaller.h"

#include "platform/FailureTexts.h"
#include "platform/LocaleId.h"
#include "platform/sherpa/SherpaOnnxRecognizer.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"
#include "platform/voicepacks/VoicePackRules.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

namespace pellucast::platform::voicepacks {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSpaceMargin = 16ULL * 1024 * 1024;
constexpr int kTransferAttempts = 4;          // a dropped connection is resumed this often
constexpr int kInactivityTimeoutMs = 60'000;  // no byte for this long ends a transfer
constexpr qint64 kChunk = 1 << 20;

// Every message is one of `installerTexts()` with its "%@" filled, so that the
// interface can show it translated (`Loc::reverse`).
Error failure(ErrorCode code, const char* text, std::initializer_list<std::string_view> args = {}) {
    return Error{kErrorDomain, code, platform::failure::fill(text, args)};
}

Error cancelledError() {
    return failure(cancelled, text::cancelled);
}

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Files are written unbuffered, so that a failed write leaves the system's reason (a
// full disk, a file-size limit) in errno; Qt's own text for those is "Unknown error".
bool writeAll(QFile& out, const char* data, qint64 size) {
    errno = 0;
    return out.write(data, size) == size;
}

Error writeFailure(const fs::path& p, const QFile& file) {
    const int error = errno;
    return failure(writeFailed, text::cannotWrite,
                   {p.string(), error ? errnoText(error) : file.errorString().toStdString()});
}

std::uint64_t fileSize(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The nearest folder of `p` that exists, for asking its file system about free space.
fs::path existingAncestor(fs::path p) {
    while (!p.empty() && !present(p) && p != p.parent_path())
        p = p.parent_path();
    return p.empty() ? fs::path("/") : p;
}

// A temporary folder that is removed with everything in it unless released.
class Staging {
  public:
    explicit Staging(const fs::path& parent) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        std::string pattern = (parent / ".install-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
        else
            m_error = errnoText(errno);
    }
    ~Staging() {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const fs::path& path() const { return m_path; }
    const std::string& error() const { return m_error; }

  private:
    fs::path m_path;
    std::string m_error;
};

// Held while a pack is installed, so that the application and `pellucast models` never
// write the same download at once.
class PackLock {
  public:
    explicit PackLock(const fs::path& file) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~PackLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PackLock(const PackLock&) = delete;
    PackLock& operator=(const PackLock&) = delete;
    bool held() const { return m_held; }

  private:
    int m_fd = -1;
    bool m_held = false;
};

// Staging folders of an install that was killed; a day is far longer than any install.
void sweepStaleStaging(const fs::path& modelRoot) {
    std::error_code ec;
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : fs::directory_iterator(modelRoot, ec))
        if (entry.path().filename().string().rfind(".install-", 0) == 0 && entry.last_write_time(ec) < dayAgo)
            fs::remove_all(entry.path(), ec);
}

// --- Hashing --------------------------------------------------------------------------

std::optional<QByteArray> hashOf(const fs::path& file, QCryptographicHash::Algorithm algorithm,
                                 const std::atomic<bool>* cancel, std::string& error) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        error = platform::failure::fill(text::cannotRead, {file.string(), in.errorString().toStdString()});
        return std::nullopt;
    }
    QCryptographicHash hash(algorithm);
    while (!in.atEnd()) {
        if (isCancelled(cancel))
            return std::nullopt;
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            error =
                platform::failure::fill(text::cannotRead, {file.string(), in.errorString().toStdString()});
            return std::nullopt;
        }
        hash.addData(chunk);
    }
    return hash.result();
}

std::optional<Error> checkSha256(const fs::path& file, const std::string& expectedHex, const std::string& what,
                                 const std::atomic<bool>* cancel) {
    std::string error;
    auto digest = hashOf(file, QCryptographicHash::Sha256, cancel, error);
    if (isCancelled(cancel))
        return cancelledError();
    if (!digest)
        return failure(writeFailed, "%@", {error});
    const std::string actual = digest->toHex().toStdString();
    if (actual != expectedHex)
        return failure(wrongHash, text::wrongSha256, {what, expectedHex, actual});
    return std::nullopt;
}

// Size first (cheap), then the publisher's hash.
std::optional<Error> verifyDownload(const PackDownload& d, const fs::path& file, const std::atomic<bool>* cancel) {
    const std::uint64_t size = fileSize(file);
    if (size != d.size)
        return failure(wrongSize, text::wrongDownloadSize,
                       {d.url, std::to_string(size), std::to_string(d.size)});
    if (!d.sha256.empty())
        return checkSha256(file, d.sha256, d.url, cancel);
    std::string error;
    auto digest = hashOf(file, QCryptographicHash::Sha512, cancel, error);
    if (isCancelled(cancel))
        return cancelledError();
    if (!digest)
        return failure(writeFailed, "%@", {error});
    const std::string actual = integrityOf(digest->toStdString());
    if (actual != d.integrity)
        return failure(wrongHash, text::wrongIntegrity, {d.url, d.integrity, actual});
    return std::nullopt;
}

// --- Transfers ------------------------------------------------------------------------

QSslConfiguration sslConfiguration() {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Tests serve packs over HTTPS with a certificate authority of their own; the
    // peer is still verified, against that authority as well as the system's.
    if (const std::string extra = env("PELLUCAST_TEST_CA_CERTIFICATES"); !extra.empty())
        ssl.addCaCertificates(QString::fromStdString(extra));
    return ssl;
}

struct TransferOutcome {
    std::optional<Error> error;
    bool resumable = false; // the connection failed; what arrived is kept
};

// One GET of `d` into `part`, continuing the bytes already in it.
TransferOutcome transfer(QNetworkAccessManager& network, const PackDownload& d, const fs::path& part,
                         const VoicePackInstaller::ProgressFn& progress,
                         std::uint64_t packDone, std::uint64_t packTotal, const std::atomic<bool>* cancel) {
    std::uint64_t have = fileSize(part);
    if (have > d.size) {
        std::error_code ec;
        fs::remove(part, ec);
        have = 0;
    }
    QNetworkRequest request(QUrl(QString::fromStdString(d.url)));
    request.setSslConfiguration(sslConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kInactivityTimeoutMs);
    request.setRawHeader("User-Agent", "Pellucast voice packs");
    request.setRawHeader("Accept-Encoding", "identity");
    if (have > 0)
        request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(static_cast<qulonglong>(have)) + "-");

    QFile out(QString::fromStdString(part.string()));
    if (!out.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return {writeFailure(part, out), false};
    out.seek(static_cast<qint64>(have));

    QEventLoop loop;
    QNetworkReply* reply = network.get(request);
    std::optional<Error> error;
    bool decided = false;
    bool resumable = false;
    std::uint64_t written = have;

    auto stop = [&](Error e, bool keep) {
        if (!error) {
            error = std::move(e);
            resumable = keep;
        }
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || decided)
            return;
        const int code = status.toInt();
        if (code >= 300 && code < 400)
            return; // a redirect Qt follows
        decided = true;
        const std::string range = reply->rawHeader("Content-Range").toStdString();
        switch (resumeDecision(have, code, range)) {
        case Resume::append:
            break;
        case Resume::restart:
            out.resize(0);
            out.seek(0);
            written = 0;
            break;
        case Resume::retryAfresh:
            out.resize(0);
            stop(failure(downloadFailed, text::resumeRefused, {d.url}), true);
            break;
        case Resume::fail:
            stop(failure(downloadFailed, text::httpStatus,
                         {d.url, std::to_string(code) + " " +
                                     reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                         .toString()
                                         .toStdString()}),
                 false);
            break;
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (!decided || error)
            return;
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunk);
            if (written + static_cast<std::uint64_t>(chunk.size()) > d.size) {
                stop(failure(wrongSize, text::sentTooMuch, {d.url, std::to_string(d.size)}), false);
                return;
            }
            if (!writeAll(out, chunk.constData(), chunk.size())) {
                stop(writeFailure(part, out), false);
                return;
            }
            written += static_cast<std::uint64_t>(chunk.size());
        }
        if (progress)
            progress({InstallProgress::Stage::downloading, packDone + written, packTotal});
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (isCancelled(cancel))
            stop(cancelledError(), false);
    });
    poll.start(100);
    if (!reply->isFinished())
        loop.exec();
    poll.stop();

    if (!error && reply->error() != QNetworkReply::NoError) {
        const auto kind = reply->error();
        // Transport failures (a dropped connection, a timeout) keep what arrived for a
        // resume; certificate and protocol failures and refused redirects do not.
        const bool transport =
            kind == QNetworkReply::RemoteHostClosedError || kind == QNetworkReply::TimeoutError ||
            kind == QNetworkReply::OperationCanceledError ||
            kind == QNetworkReply::TemporaryNetworkFailureError ||
            kind == QNetworkReply::NetworkSessionFailedError || kind == QNetworkReply::UnknownNetworkError ||
            kind == QNetworkReply::ConnectionRefusedError || kind == QNetworkReply::HostNotFoundError;
        error = failure(downloadFailed, text::transferFailed, {d.url, reply->errorString().toStdString()});
        resumable = transport;
    }
    if (!error && !reply->url().toString().startsWith(QStringLiteral("https://")))
        error = failure(downloadFailed, text::leftHttps, {d.url});
    if (!error && !out.flush())
        error = writeFailure(part, out);
    reply->deleteLater();
    out.close();
    return {error, resumable};
}

// --- Archives -------------------------------------------------------------------------

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

ArchivePtr openArchive(const fs::path& file, std::string& error) {
    ArchivePtr a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) {
        error =
            platform::failure::fill(text::cannotOpenArchive, {file.string(), archive_error_string(a.get())});
        return nullptr;
    }
    return a;
}

EntryKind kindOf(archive_entry* entry) {
    if (archive_entry_hardlink(entry))
        return EntryKind::hardlink;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return EntryKind::file;
    case AE_IFDIR:
        return EntryKind::directory;
    case AE_IFLNK:
        return EntryKind::symlink;
    default:
        return EntryKind::other;
    }
}

std::string normalEntryName(std::string name) {
    while (name.rfind("./", 0) == 0)
        name.erase(0, 2);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

// Unpacks an archive in one pass into a staging folder. Every entry is checked as it
// comes: one that would land outside the folder (or a link, or a device) refuses the
// archive as a whole, and since everything goes to staging, nothing is installed.
// With `wanted` (member name → target and expected size, 0: any), only those members
// are written and each must be found with its size; without, every file goes under
// `allInto` and `files` receives the names.
using Members = std::map<std::string, std::pair<fs::path, std::uint64_t>>;
std::optional<Error> unpackArchive(const fs::path& file, const Members* wanted, const fs::path& allInto,
                                   std::vector<std::string>* files, const std::atomic<bool>* cancel) {
    std::string error;
    ArchivePtr a = openArchive(file, error);
    if (!a)
        return failure(unsafeArchive, "%@", {error});
    const std::string archiveName = file.filename().string();
    std::set<std::string> found;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    std::vector<char> buffer(static_cast<std::size_t>(kChunk));
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        if (isCancelled(cancel))
            return cancelledError();
        const char* raw = archive_entry_pathname(entry);
        const std::string rawName = raw ? raw : "";
        const EntryKind kind = kindOf(entry);
        if (auto problem = archiveEntryProblem(rawName, kind))
            return failure(unsafeArchive, text::unsafeEntry, {archiveName, rawName, *problem});
        if (kind != EntryKind::file)
            continue;
        const std::string name = normalEntryName(rawName);
        fs::path target;
        std::uint64_t expected = 0;
        if (wanted) {
            auto it = wanted->find(name);
            if (it == wanted->end())
                continue;
            std::tie(target, expected) = it->second;
        } else {
            target = allInto / name;
            if (files)
                files->push_back(name);
        }
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        QFile out(QString::fromStdString(target.string()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return writeFailure(target, out);
        std::uint64_t total = 0;
        while (true) {
            if (isCancelled(cancel))
                return cancelledError();
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n < 0)
                return failure(unsafeArchive, text::damagedArchive,
                               {archiveName, archive_error_string(a.get())});
            if (n == 0)
                break;
            total += static_cast<std::uint64_t>(n);
            if (expected && total > expected)
                return failure(wrongSize, text::memberTooLarge,
                               {name, archiveName, std::to_string(expected)});
            if (!writeAll(out, buffer.data(), n))
                return writeFailure(target, out);
        }
        if (expected && total != expected)
            return failure(wrongSize, text::wrongMemberSize,
                           {name, archiveName, std::to_string(total), std::to_string(expected)});
        found.insert(name);
    }
    if (status != ARCHIVE_EOF)
        return failure(unsafeArchive, text::damagedArchive, {archiveName, archive_error_string(a.get())});
    if (wanted)
        for (const auto& [name, target] : *wanted)
            if (!found.count(name))
                return failure(unsafeArchive, text::missingMember, {archiveName, name});
    return std::nullopt;
}

// --- Files ----------------------------------------------------------------------------

// A hard link where the file system allows one (the cache and the models folder are
// usually on one), else a copy.
std::optional<Error> placeFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::create_hard_link(from, to, ec);
    if (!ec)
        return std::nullopt;
    QFile::remove(QString::fromStdString(to.string()));
    QFile in(QString::fromStdString(from.string()));
    QFile out(QString::fromStdString(to.string()));
    if (!in.open(QIODevice::ReadOnly))
        return failure(writeFailed, text::cannotRead, {from.string(), in.errorString().toStdString()});
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return writeFailure(to, out);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (!writeAll(out, chunk.constData(), chunk.size()))
            return writeFailure(to, out);
    }
    return std::nullopt;
}

std::optional<Error> writeText(const fs::path& to, const std::string& text) {
    QFile out(QString::fromStdString(to.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !writeAll(out, text.data(), static_cast<qint64>(text.size())))
        return writeFailure(to, out);
    return std::nullopt;
}

// Moves the finished locale folders into place; an old folder of a locale is replaced.
// Should a rename fail midway, the locales already moved are put back as they were.
std::optional<Error> commitLocales(const fs::path& staging, const fs::path& modelRoot,
                                   const std::vector<std::string>& locales) {
    std::vector<std::pair<std::string, bool>> done; // locale, had an old folder
    auto rollBack = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code ec;
            fs::remove_all(modelRoot / it->first, ec);
            if (it->second)
                fs::rename(staging / ("old-" + it->first), modelRoot / it->first, ec);
        }
    };
    for (const std::string& locale : locales) {
        std::error_code ec;
        const fs::path target = modelRoot / locale;
        const bool hadOld = fs::exists(target, ec) || fs::is_symlink(target, ec);
        if (hadOld) {
            fs::rename(target, staging / ("old-" + locale), ec);
            if (ec) {
                rollBack();
                return failure(writeFailed, text::cannotReplace, {target.string(), ec.message()});
            }
        }
        fs::rename(staging / locale, target, ec);
        if (ec) {
            if (hadOld) {
                std::error_code back;
                fs::rename(staging / ("old-" + locale), target, back);
            }
            rollBack();
            return failure(writeFailed, text::cannotInstall, {target.string(), ec.message()});
        }
        done.emplace_back(locale, hadOld);
    }
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> readConf(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > 64 * 1024)
        return std::nullopt;
    std::ifstream in(file);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t\r");
            const auto e = s.find_last_not_of(" \t\r");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return values;
}

} // namespace

std::optional<InstallPaths> InstallPaths::forUser() {
    const std::string home = env("HOME");
    const std::string dataHome = env("XDG_DATA_HOME");
    const std::string cacheHome = env("XDG_CACHE_HOME");
    InstallPaths paths;
    if (!dataHome.empty() && dataHome.front() == '/')
        paths.modelRoot = fs::path(dataHome) / "Pellucast" / "models";
    else if (!home.empty() && home.front() == '/')
        paths.modelRoot = fs::path(home) / ".local" / "share" / "Pellucast" / "models";
    else
        return std::nullopt;
    if (!cacheHome.empty() && cacheHome.front() == '/')
        paths.cacheRoot = fs::path(cacheHome) / "pellucast";
    else if (!home.empty() && home.front() == '/')
        paths.cacheRoot = fs::path(home) / ".cache" / "pellucast";
    else
        return std::nullopt;
    paths.speechAssets = SherpaOnnxRecognizer::locateAssets().value_or(fs::path{});
    return paths;
}

VoicePackInstaller::VoicePackInstaller(VoicePackCatalogue catalogue, InstallPaths paths)
    : m_catalogue(std::move(catalogue)), m_paths(std::move(paths)) {
    // Beyond a file-size limit (ulimit -f) a write must fail with EFBIG, which is
    // reported, instead of the signal ending the process with the download half-written.
    std::signal(SIGXFSZ, SIG_IGN);
}

fs::path VoicePackInstaller::cachePath(const PackDownload& d) const {
    if (!d.cacheName.empty())
        return m_paths.cacheRoot / d.cacheName;
    const std::string key = !d.sha256.empty() ? d.sha256 : QByteArray::fromStdString(*sha512FromIntegrity(d.integrity)).toHex().toStdString();
    return m_paths.cacheRoot / "packs" / key;
}

bool VoicePackInstaller::downloadsCached(const VoicePack& pack) const {
    return std::all_of(pack.downloads.begin(), pack.downloads.end(),
                       [&](const PackDownload& d) { return fileSize(cachePath(d)) == d.size; });
}

std::optional<Error> VoicePackInstaller::install(const std::string& locale, bool licenseAccepted,
                                                 const ProgressFn& progress, const std::atomic<bool>* cancel) {
    const VoicePack* found = m_catalogue.packFor(locale);
    if (!found)
        return failure(noPack, text::noPack, {locale});
    const VoicePack& pack = *found;
    if (pack.license.mustAccept && !licenseAccepted)
        return failure(licenseNotAccepted, text::licenseNotAccepted,
                       {pack.name, pack.license.name, pack.license.url});

    // Hundreds of megabytes are no use without the runtime that loads them.
    if (auto missing = runtimeProblem())
        return missing;
    for (const PackFile& file : pack.files)
        if (!file.speechAsset.empty() &&
            (m_paths.speechAssets.empty() || !present(m_paths.speechAssets / file.speechAsset)))
            return failure(missingSpeechAsset, text::missingSpeechAsset, {pack.name, file.speechAsset});

    PackLock lock(m_paths.cacheRoot / (pack.id + ".lock"));
    if (!lock.held())
        return failure(downloadFailed, text::installedElsewhere, {pack.name});
    sweepStaleStaging(m_paths.modelRoot);

    // The space check: what is still to be fetched, plus the unpacked model.
    std::map<fs::path, std::uint64_t> needs; // by the folder asked about
    std::uint64_t cachedBytes = 0;
    for (const PackDownload& d : pack.downloads) {
        const fs::path target = cachePath(d);
        if (fileSize(target) == d.size) {
            cachedBytes += d.size;
            continue;
        }
        const std::uint64_t partial = std::min(fileSize(fs::path(target.string() + ".part")), d.size);
        needs[existingAncestor(target.parent_path())] += d.size - partial;
    }
    needs[existingAncestor(m_paths.modelRoot)] += pack.installedSize();
    std::map<dev_t, std::pair<std::uint64_t, std::uintmax_t>> byDevice; // need, free
    for (const auto& [folder, bytes] : needs) {
        std::error_code ec;
        const fs::space_info space = fs::space(folder, ec);
        struct stat st {};
        if (ec || ::stat(folder.c_str(), &st) != 0)
            continue;
        auto& entry = byDevice[st.st_dev];
        entry.first += bytes;
        entry.second = space.available;
        if (entry.first + kSpaceMargin > entry.second)
            return failure(notEnoughSpace, text::notEnoughSpace,
                           {pack.name, formatSize(entry.first), folder.string(), formatSize(entry.second)});
    }

    // Fetch and verify each download; a verified file in the cache is used again.
    QNetworkAccessManager network;
    std::uint64_t done = 0;
    const std::uint64_t total = pack.downloadSize();
    for (const PackDownload& d : pack.downloads) {
        if (isCancelled(cancel))
            return cancelledError();
        const fs::path target = cachePath(d);
        const fs::path part(target.string() + ".part");
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (fileSize(target) == d.size) {
            if (progress)
                progress({InstallProgress::Stage::verifying, done, total});
            if (!verifyDownload(d, target, cancel)) {
                done += d.size;
                continue;
            }
            if (isCancelled(cancel))
                return cancelledError();
            fs::remove(target, ec); // damaged in the cache: fetch it again
        }
        TransferOutcome outcome;
        for (int attempt = 0; attempt < kTransferAttempts; ++attempt) {
            outcome = transfer(network, d, part, progress, done, total, cancel);
            if (!outcome.error || !outcome.resumable || isCancelled(cancel))
                break;
        }
        if (isCancelled(cancel)) {
            fs::remove(part, ec);
            return cancelledError();
        }
        if (outcome.error) {
            // A dropped connection keeps what arrived, so that the next try resumes there;
            // anything else (a refusal, a wrong size, a full disk) starts afresh.
            if (!outcome.resumable || fileSize(part) == 0)
                fs::remove(part, ec);
            return outcome.error;
        }
        if (progress)
            progress({InstallProgress::Stage::verifying, done + d.size, total});
        if (auto bad = verifyDownload(d, part, cancel)) {
            fs::remove(part, ec);
            return bad;
        }
        fs::rename(part, target, ec);
        if (ec)
            return failure(writeFailed, text::cannotKeep, {target.string(), ec.message()});
        done += d.size;
    }

    // Unpack into a temporary folder beside the models, then rename into place.
    if (progress)
        progress({InstallProgress::Stage::unpacking, total, total});
    std::error_code ec;
    fs::create_directories(m_paths.modelRoot, ec);
    Staging staging(m_paths.modelRoot);
    if (staging.path().empty())
        return failure(writeFailed, text::cannotCreateFolder, {m_paths.modelRoot.string(), staging.error()});
    const fs::path files = staging.path() / "files";
    fs::create_directories(files, ec);
    std::map<std::string, Members> members; // by download
    for (const PackFile& file : pack.files) {
        if (isCancelled(cancel))
            return cancelledError();
        if (!file.speechAsset.empty()) {
            const fs::path from = m_paths.speechAssets / file.speechAsset;
            if (auto bad = checkSha256(from, file.sha256, from.string(), cancel))
                return bad;
            if (auto bad = placeFile(from, files / file.name))
                return bad;
            continue;
        }
        const PackDownload* d = pack.downloadNamed(file.download);
        if (d->archive)
            members[d->id][file.member] = {files / file.name, file.size};
        else if (auto bad = placeFile(cachePath(*d), files / file.name))
            return bad;
    }
    for (const auto& [id, wanted] : members) {
        const fs::path archiveFile = cachePath(*pack.downloadNamed(id));
        if (auto bad = unpackArchive(archiveFile, &wanted, {}, nullptr, cancel))
            return bad;
    }
    std::vector<std::string> locales;
    for (const PackLocale& entry : pack.locales) {
        const fs::path folder = staging.path() / entry.locale;
        fs::create_directories(folder, ec);
        for (const PackFile& file : pack.files)
            if (auto bad = placeFile(files / file.name, folder / file.name))
                return bad;
        if (auto bad = writeText(folder / "model.conf", modelConfText(pack, entry.locale)))
            return bad;
        locales.push_back(entry.locale);
    }
    if (isCancelled(cancel))
        return cancelledError();
    return commitLocales(staging.path(), m_paths.modelRoot, locales);
}

std::optional<InstalledModel> VoicePackInstaller::installed(const std::string& locale) const {
    auto values = readConf(m_paths.modelRoot / locale / "model.conf");
    if (!values)
        return std::nullopt;
    return InstalledModel{locale, (*values)["pack"], (*values)["family"]};
}

std::optional<Error> VoicePackInstaller::runtimeProblem() const {
    const fs::path runtime =
        m_paths.speechAssets.empty()
            ? fs::path()
            : m_paths.speechAssets / (std::string("sherpa-onnx-") + sherpa::capi::kPinnedVersion);
    std::error_code ec;
    if (runtime.empty() || !fs::is_regular_file(runtime / "libsherpa-onnx-c-api.so", ec))
        return failure(missingSpeechAsset, text::runtimeMissing);
    return std::nullopt;
}

std::optional<Error> VoicePackInstaller::unusable(const std::string& locale) const {
    const fs::path folder = m_paths.modelRoot / locale;
    std::error_code ec;
    if (!fs::is_regular_file(folder / "model.conf", ec))
        return std::nullopt;
    std::ifstream in(folder / "model.conf");
    std::stringstream conf;
    conf << in.rdbuf();
    auto spec = SherpaOnnxRecognizer::parseModelConf(conf.str(), folder);
    if (!spec)
        return spec.error();
    // The recogniser passes over a model with a file missing, as if none were installed.
    for (const auto& [role, file] : spec.value().files)
        if (!fs::is_regular_file(file, ec))
            return Error{kErrorDomain, notInstalled,
                         platform::failure::fill(platform::failure::modelFileMissing, {file.string()})};
    return runtimeProblem();
}

std::optional<Error> VoicePackInstaller::remove(const std::string& locale,
                                                std::vector<std::string>* removed) {
    auto current = installed(locale);
    if (!current)
        return failure(notInstalled, text::notInstalled, {locale});
    std::vector<std::string> locales{locale};
    if (const VoicePack* pack = m_catalogue.packNamed(current->packId))
        for (const PackLocale& entry : pack->locales)
            if (entry.locale != locale)
                if (auto other = installed(entry.locale); other && other->packId == pack->id)
                    locales.push_back(entry.locale);
    // Renamed out of the way first, so that the recogniser never sees half a folder.
    Staging trash(m_paths.modelRoot);
    for (const std::string& l : locales) {
        std::error_code ec;
        if (!trash.path().empty())
            fs::rename(m_paths.modelRoot / l, trash.path() / l, ec);
        if (trash.path().empty() || ec)
            fs::remove_all(m_paths.modelRoot / l, ec);
        if (ec)
            return failure(writeFailed, text::cannotRemove, {(m_paths.modelRoot / l).string(), ec.message()});
        if (removed)
            removed->push_back(l);
    }
    return std::nullopt;
}

std::optional<Error> VoicePackInstaller::importModel(const std::string& locale, const fs::path& source,
                                                     const ModelCheck& check) {
    auto parts = parseLocale(locale);
    if (!parts || parts->canonical() != locale || parts->region.empty())
        return failure(importFailed, text::notALocale, {locale});
    std::error_code ec;
    if (!fs::exists(source, ec))
        return failure(importFailed, text::importMissing, {source.string()});
    fs::create_directories(m_paths.modelRoot, ec);
    Staging staging(m_paths.modelRoot);
    if (staging.path().empty())
        return failure(writeFailed, text::cannotCreateFolder, {m_paths.modelRoot.string(), staging.error()});

    // The model's files, relative to its root, and where they are now.
    fs::path root = source;
    std::vector<std::string> names;
    if (fs::is_directory(source, ec)) {
        for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::none, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            if (it->is_regular_file(ec) && !it->is_symlink(ec))
                names.push_back(fs::relative(it->path(), source, ec).generic_string());
        }
    } else {
        std::vector<std::string> entries;
        if (auto bad = unpackArchive(source, nullptr, staging.path() / "unpacked", &entries, nullptr))
            return bad;
        root = staging.path() / "unpacked";
        // A release archive holds one folder named after the model.
        std::vector<fs::path> top;
        for (const auto& entry : fs::directory_iterator(root, ec))
            top.push_back(entry.path());
        if (top.size() == 1 && fs::is_directory(top.front(), ec))
            root = top.front();
        for (const std::string& entry : entries) {
            const fs::path relative = fs::relative(staging.path() / "unpacked" / entry, root, ec);
            if (!ec && !relative.empty() && *relative.begin() != "..")
                names.push_back(relative.generic_string());
        }
    }

    bool languageTags = false;
    if (std::find(names.begin(), names.end(), "tokens.txt") != names.end()) {
        std::ifstream tokens(root / "tokens.txt");
        for (std::string line; std::getline(tokens, line);)
            if (line.rfind("<|ja|>", 0) == 0 || line.rfind("<|yue|>", 0) == 0) {
                languageTags = true;
                break;
            }
    }
    std::string why;
    auto model = recogniseModel(names, languageTags, locale, source.filename().string(), why);
    if (!model)
        return failure(importFailed, text::importUnrecognised, {source.string(), why});

    const fs::path folder = staging.path() / locale;
    for (const auto& [role, name] : model->files)
        if (auto bad = placeFile(root / name, folder / name))
            return bad;
    if (auto bad = writeText(folder / "model.conf", modelConfText(*model)))
        return bad;
    if (check)
        if (auto bad = check(folder))
            return failure(importFailed, text::importRefused,
                           {source.string(), model->family, bad->localizedDescription});
    return commitLocales(staging.path(), m_paths.modelRoot, {locale});
}

std::span<const char* const> installerTexts() {
    static constexpr const char* kAll[] = {
        text::cancelled,          text::cannotWrite,        text::cannotRead,         text::wrongSha256,
        text::wrongIntegrity,     text::wrongDownloadSize,  text::resumeRefused,      text::httpStatus,
        text::sentTooMuch,        text::transferFailed,     text::leftHttps,          text::cannotOpenArchive,
        text::unsafeEntry,        text::damagedArchive,     text::memberTooLarge,     text::wrongMemberSize,
        text::missingMember,      text::cannotReplace,      text::cannotInstall,      text::noPack,
        text::licenseNotAccepted, text::missingSpeechAsset, text::installedElsewhere, text::notEnoughSpace,
        text::cannotKeep,         text::cannotCreateFolder, text::notInstalled,       text::cannotRemove,
        text::notALocale,         text::importMissing,      text::importUnrecognised, text::importRefused,
        text::runtimeMissing};
    return kAll;
}

std::optional<Error> loadModelFolder(const fs::path& speechAssets, const fs::path& folder) {
    std::ifstream in(folder / "model.conf");
    std::stringstream text;
    text << in.rdbuf();
    auto spec = SherpaOnnxRecognizer::parseModelConf(text.str(), folder);
    if (!spec)
        return spec.error();
    if (speechAssets.empty())
        return failure(importFailed, text::runtimeMissing);
    auto library =
        sherpa::Library::load(speechAssets / (std::string("sherpa-onnx-") + sherpa::capi::kPinnedVersion));
    if (!library)
        return library.error();
    auto model = sherpa::OfflineModel::load(library.value(), spec.value(), 1);
    if (!model)
        return model.error();
    return std::nullopt;
}

} // namespace pellucast::platform::voicepacks
