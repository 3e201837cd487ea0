#pragma once

// Private parts of CorpusStore shared by its implementation files.

#include "support/FileSystem.h"
#include "store/WatchQueue.h"
#include "pellucast/store/CorpusStore.h"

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
    std::uint64_t generation = 0; ///< bumped by every start and stop; stale events are dropped
};

struct CorpusStore::ListenerSlot {
    std::recursive_mutex mutex; ///< held during a call, so unregistering waits for it
    bool active = true;
    std::function<void(CorpusStoreChanges)> callback;
};

namespace detail {

/// The metrics file: an object of RuleMetric objects; one malformed value fails it all.
std::optional<std::map<std::string, RuleMetric>> readMetricsFile(std::string_view bytes);
std::string writeMetricsFile(const std::map<std::string, RuleMetric>& metrics);

} // namespace detail
} // namespace pellucast
