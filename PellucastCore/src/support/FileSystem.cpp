#include "support/FileSystem.h"

#include "support/Uuid.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellucast::detail {

namespace {

constexpr std::string_view kTemporaryMarker = ".pellucast-tmp-";
std::atomic<AtomicWriteHook> g_atomicWriteHook{nullptr};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileDescriptor::reset() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::filesystem::path resolveLinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // The kernel's own limit on links in one lookup; a loop ends there too.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec)
            return current;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

bool writeFileAtomically(const std::filesystem::path& requested, std::string_view bytes, std::string* error) {
    const std::filesystem::path path = resolveLinks(requested);
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string("cannot ") + what + " '" + requested.string() + "': " + std::strerror(errno);
        return false;
    };
    std::filesystem::path temporary = path;
    temporary.replace_filename(
        std::string(".").append(path.filename().string()).append(kTemporaryMarker).append(randomUuid()));
    // 0666 lets the umask decide, as for any newly created file.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid())
        return fail("write");
    struct stat existing {};
    // Each step must succeed: a short write, a failed flush or close (a full disk) never
    // reaches the rename, so the old content stays.
    bool ok = writeAll(fd.get(), bytes);
    if (ok && ::stat(path.c_str(), &existing) == 0)
        ::fchmod(fd.get(), existing.st_mode & 07777);
    ok = ok && ::fsync(fd.get()) == 0;
    const int savedErrno = errno;
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok) {
        errno = savedErrno ? savedErrno : errno;
        fail("write");
        ::unlink(temporary.c_str());
        return false;
    }
    if (auto hook = g_atomicWriteHook.load())
        hook(temporary, path);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        fail("replace");
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool appendToExistingFile(const std::filesystem::path& path, std::string_view bytes, bool startOnNewLine,
                          std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string("cannot ") + what + " '" + path.string() + "': " + std::strerror(errno);
        return false;
    };
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!fd.valid())
        return fail("open");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail("open");
    if (!S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return fail("append to");
    }
    std::string buffer;
    if (startOnNewLine && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') {
            buffer.reserve(bytes.size() + 1);
            buffer.push_back('\n');
            buffer.append(bytes);
            bytes = buffer;
        }
    }
    // One write: a process killed during it leaves either nothing or the whole line.
    const off_t before = st.st_size;
    if (!writeAll(fd.get(), bytes)) {
        const int savedErrno = errno;
        // A partial line (a full disk) is taken back, so the file never ends mid-line.
        [[maybe_unused]] const int truncated = ::ftruncate(fd.get(), before);
        errno = savedErrno;
        return fail("append to");
    }
    return true;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

FileLock::FileLock(const std::filesystem::path& lockFile)
    : m_fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (!m_fd.valid())
        return;
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_fd.reset();
            return;
        }
    }
}

bool isTemporaryWriteName(std::string_view fileName) {
    return fileName.starts_with(".") && fileName.find(kTemporaryMarker) != std::string_view::npos;
}

void removeStaleTemporaryFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : it) {
        if (!isTemporaryWriteName(entry.path().filename().string()) || !entry.is_regular_file(ec))
            continue;
        auto modified = entry.last_write_time(ec);
        if (!ec && now - modified > std::chrono::minutes(1))
            std::filesystem::remove(entry.path(), ec);
    }
}

std::optional<Time> birthTime(const std::filesystem::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return std::nullopt;
    auto since = std::chrono::seconds(sx.stx_btime.tv_sec) + std::chrono::nanoseconds(sx.stx_btime.tv_nsec);
    return Time(std::chrono::duration_cast<Time::duration>(since));
}

void setAtomicWriteHookForTesting(AtomicWriteHook hook) {
    g_atomicWriteHook.store(hook);
}

} // namespace pellucast::detail
