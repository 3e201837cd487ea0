// Folder watching with inotify and the debounced hot reload.

#include "store/CorpusStoreInternal.h"
#include "pellucast/store/CorpusStore.h"

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace pellucast {

namespace {

// The folder: entries created, deleted or renamed (which is how editors and agents save
// by replacement), attribute and link-count changes, and the folder itself going away.
// In-place writes to files in it are left to the per-file watches, as the raw log is
// appended to on every dictation.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A rule file: written, extended, attributes or links changed, renamed or deleted.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

} // namespace

void CorpusStore::startDirectoryWatcher() {
    std::lock_guard lock(m_mutex);
    startDirectoryWatcherLocked();
}

void CorpusStore::stopDirectoryWatcher() {
    std::lock_guard lock(m_mutex);
    stopDirectoryWatcherLocked();
}

void CorpusStore::waitForWatchQueue() {
    m_watch->queue.sync();
}

void CorpusStore::startDirectoryWatcherLocked() {
    stopDirectoryWatcherLocked();
    auto inotify = std::make_shared<detail::FileDescriptor>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify->valid())
        return;
    const int dirWatch = ::inotify_add_watch(inotify->get(), m_paths.corpusDirectory.c_str(), kFolderEvents);
    if (dirWatch < 0)
        return;
    WatchState& w = *m_watch;
    w.inotify = inotify;
    w.dirWatch = dirWatch;
    const std::uint64_t generation = ++w.generation;
    // The queue is joined before the store goes away, so its work may use `this`.
    w.queue.setPollSource(inotify, [this, generation] {
        std::lock_guard lock(m_mutex);
        handleWatchEventsLocked(generation);
    });
    attachIndividualFileWatchersLocked();
    CorpusStoreChanges changes;
    changes |= CorpusStoreChange::watching;
    publish(changes, [](CorpusStoreState& s) { s.isWatching = true; });
}

void CorpusStore::stopDirectoryWatcherLocked() {
    WatchState& w = *m_watch;
    w.pendingReloadWork.cancel();
    w.pendingReloadWork = {};
    detachIndividualFileWatchersLocked();
    if (w.inotify) {
        w.queue.clearPollSource();
        w.inotify.reset();
    }
    w.dirWatch = -1;
    ++w.generation;
}

void CorpusStore::attachIndividualFileWatchersLocked() {
    detachIndividualFileWatchersLocked();
    WatchState& w = *m_watch;
    if (!w.inotify)
        return;
    for (const auto* path : {&m_paths.negativeCorpusURL, &m_paths.positiveCorpusURL}) {
        const int wd = ::inotify_add_watch(w.inotify->get(), path->c_str(), kFileEvents);
        if (wd >= 0)
            w.fileWatches.push_back(wd);
    }
}

void CorpusStore::detachIndividualFileWatchersLocked() {
    WatchState& w = *m_watch;
    if (w.inotify)
        for (int wd : w.fileWatches)
            ::inotify_rm_watch(w.inotify->get(), wd);
    w.fileWatches.clear();
}

void CorpusStore::handleWatchEventsLocked(std::uint64_t generation) {
    WatchState& w = *m_watch;
    if (generation != w.generation || !w.inotify)
        return;
    bool relevant = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(w.inotify->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;
                continue;
            }
            // Removing a watch (done at every re-attach) reports IN_IGNORED: not a change.
            if (event->mask & IN_IGNORED)
                continue;
            if (event->wd == w.dirWatch ||
                std::find(w.fileWatches.begin(), w.fileWatches.end(), event->wd) != w.fileWatches.end())
                relevant = true;
        }
    }
    if (relevant)
        scheduleDebouncedReloadLocked();
}

void CorpusStore::scheduleDebouncedReloadLocked() {
    WatchState& w = *m_watch;
    w.pendingReloadWork.cancel();
    const std::uint64_t generation = w.generation;
    w.pendingReloadWork = w.queue.postAfter(debounceDelay, [this, generation] {
        std::lock_guard lock(m_mutex);
        if (generation != m_watch->generation)
            return;
        m_watch->pendingReloadWork = {};
        reloadFromDiskLocked(true, true);
        attachIndividualFileWatchersLocked();
    });
}

} // namespace pellucast
