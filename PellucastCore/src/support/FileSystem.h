#pragma once

// File operations of the corpus store. Whole-file writes go through a temporary file
// in the same folder that is flushed and renamed over the target, so a reader (or a
// process killed mid-write) only ever sees the old or the new content. Nothing throws.

#include "pellucast/support/Time.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pellucast::detail {

/// An owned POSIX descriptor, closed on destruction.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset();
    /// Gives up ownership without closing.
    int release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd = -1;
};

/// The whole file; none when it cannot be read (missing, a folder, no permission).
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

/// The file a path finally names: symbolic links followed (also a dangling last one),
/// so that replacing it keeps the link. The path itself when it is no link.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

/// Replaces `path` atomically (temporary file, flush, rename); an existing file keeps
/// its permissions. A symbolic link is written through: its target is replaced in the
/// target's folder. False on failure, leaving the target as it was, with the reason in
/// `error` when given.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr);

/// Appends to an existing file with one write at its end. With `startOnNewLine`, a file
/// that does not end with "\n" gets one first, so the text never joins its last line.
/// False when the file cannot be opened (it is not created) or not everything was
/// written, with the reason in `error` when given.
bool appendToExistingFile(const std::filesystem::path& path, std::string_view bytes,
                          bool startOnNewLine = false, std::string* error = nullptr);

/// What identifies one state of a file cheaply: a rename over it, an append or an edit
/// changes it.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};
/// None when the path does not name a readable regular file (links followed).
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

/// An exclusive advisory lock (flock) on a lock file, shared by every process that
/// opens the same file. Blocks until the lock is free; released on destruction.
class FileLock {
  public:
    FileLock() = default;
    /// Creates the lock file when missing. Not locked (valid() false) when it cannot be
    /// opened, e.g. in a folder that is not writable.
    explicit FileLock(const std::filesystem::path& lockFile);
    bool valid() const { return m_fd.valid(); }

  private:
    FileDescriptor m_fd;
};

/// Whether a directory entry is one of our temporary files.
bool isTemporaryWriteName(std::string_view fileName);
/// Removes temporary files left in `folder` by a process that died mid-write (those
/// untouched for a minute, so another process's write in progress is spared).
void removeStaleTemporaryFiles(const std::filesystem::path& folder);

/// The birth time of a file or folder, when the file system records one.
std::optional<Time> birthTime(const std::filesystem::path& path);

/// Test hook, called after the temporary file is complete and before the rename.
using AtomicWriteHook = void (*)(const std::filesystem::path& temporary, const std::filesystem::path& target);
void setAtomicWriteHookForTesting(AtomicWriteHook hook);

} // namespace pellucast::detail
