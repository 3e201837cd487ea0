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

/// Replaces `path` atomically (temporary file, flush, rename); an existing file keeps
/// its permissions. False on failure, leaving the target as it was.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// Appends to an existing file with one write at its end. False when the file cannot be
/// opened (it is not created) or not everything was written.
bool appendToExistingFile(const std::filesystem::path& path, std::string_view bytes);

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
