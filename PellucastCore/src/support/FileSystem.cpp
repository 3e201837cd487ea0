#include "support/FileSystem.h"

#include "support/Uuid.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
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

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temporary = path;
    temporary.replace_filename(
        std::string(".").append(path.filename().string()).append(kTemporaryMarker).append(randomUuid()));
    // 0666 lets the umask decide, as for any newly created file.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid())
        return false;
    struct stat existing {};
    bool ok = writeAll(fd.get(), bytes);
    if (ok && ::stat(path.c_str(), &existing) == 0)
        ::fchmod(fd.get(), existing.st_mode & 07777);
    ok = ok && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (ok) {
        if (auto hook = g_atomicWriteHook.load())
            hook(temporary, path);
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

bool appendToExistingFile(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd.valid())
        return false;
    // One write: a process killed during it leaves either nothing or the whole line.
    return writeAll(fd.get(), bytes);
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
