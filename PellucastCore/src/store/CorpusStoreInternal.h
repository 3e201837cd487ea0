#pragma once

// Private parts of CorpusStore shared by its implementation files.

#include "pellucast/store/CorpusStore.h"
#include "store/WatchQueue.h"
#include "support/FileSystem.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

/// Folder watching: one inotify instance per start, with a watch on the corpus folder
/// and one on each rule file; all of it guarded by the store's lock.
struct CorpusStore::WatchState {
    explicit WatchState(std::shared_ptr<Clock> clock) : queue(std::move(clock)) {}

    detail::WatchQueue queue;
    std::shared_ptr<detail::FileDescriptor> inotify; ///< none when not watching
    int dirWatch = -1;
    std::vector<int> fileWatches;
    CancelHandle pendingReloadWork;
    bool pendingRuleReload = false; ///< what is pending reloads the rules, not only the counts
    Clock::SteadyTime
        firstPendingRuleChange{}; ///< a burst of rule edits waits at most maxDebounceWait from here
    std::uint64_t generation = 0; ///< bumped by every start and stop; stale events are dropped
};

/// The folder lock and what the store last saw of the files other processes write too.
/// Guarded by the store's lock.
struct CorpusStore::DiskState {
    int lockDepth = 0;     ///< nesting of FolderGuard in this process
    detail::FileLock lock; ///< held while lockDepth > 0
    std::optional<detail::FileIdentity> cursorIdentity;
    bool versionChangedElsewhere = false; ///< a rule version written by another process, not yet reloaded
    std::optional<detail::FileIdentity> rawIdentity; ///< the log the cached counts were taken from
    std::optional<Time> rawCountsCursor;             ///< the cursor the cached pending count used
    bool rawCountsValid = false;
    RawCounts rawCounts;
};

/// Holds the folder's cross-process lock for one operation of the store (nesting
/// operations take it once). Use with the store's lock held.
class CorpusStore::FolderGuard {
  public:
    explicit FolderGuard(CorpusStore& store);
    ~FolderGuard();
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

  private:
    CorpusStore& m_store;
};

struct CorpusStore::ListenerSlot {
    std::recursive_mutex mutex; ///< held during a call, so unregistering waits for it
    bool active = true;
    std::function<void(CorpusStoreChanges)> callback;
};

namespace detail {

/// Hidden, so never listed: a snapshot being written, or one being removed by an undo.
/// Under the folder lock nobody is doing either, so such folders found then are left
/// over from a process that died and are removed.
inline constexpr const char* kIncompleteSnapshotPrefix = ".incomplete-";

/// The metrics file: an object of RuleMetric objects; one malformed value fails it all.
std::optional<std::map<std::string, RuleMetric>> readMetricsFile(std::string_view bytes);
std::string writeMetricsFile(const std::map<std::string, RuleMetric>& metrics);

} // namespace detail
} // namespace pellucast
