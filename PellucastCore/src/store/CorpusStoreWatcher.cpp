// Folder watching with inotify and the debounced hot reload.

#include "pellucast/store/CorpusStore.h"
#include "store/CorpusStoreInternal.h"

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace pellucast {

namespace {

// The folder: entries created, deleted, renamed (which is how editors and agents save by
// replacement) or written in place (another process appending to the log), attribute
// and link-count changes, and the folder itself going away.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                        IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

enum class Relevance { none, state, rules };

// What a change of one folder entry asks for: the rule files are reloaded; the log, the
// cursor and the history only need their counts and lists taken again; our own
// temporary files and the lock file are nothing.
Relevance relevanceOfEntry(std::string_view name) {
    if (name == "negative_corpus.json" || name == "positive_corpus.json")
        return Relevance::rules;
    if (name.empty() || name == CorpusStore::folderLockName || detail::isTemporaryWriteName(name))
        return Relevance::none;
    return Relevance::state;
}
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
    Relevance relevant = Relevance::none;
    auto note = [&relevant](Relevance r) { relevant = std::max(relevant, r); };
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
                note(Relevance::rules);
                continue;
            }
            // Removing a watch (done at every re-attach) reports IN_IGNORED: not a change.
            if (event->mask & IN_IGNORED)
                continue;
            if (std::find(w.fileWatches.begin(), w.fileWatches.end(), event->wd) != w.fileWatches.end())
                note(Relevance::rules);
            else if (event->wd == w.dirWatch)
                note(event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)
                         ? Relevance::rules
                         : relevanceOfEntry(event->len ? std::string_view(event->name) : std::string_view()));
        }
    }
    if (relevant != Relevance::none)
        scheduleDebouncedReloadLocked(relevant == Relevance::rules);
}

void CorpusStore::scheduleDebouncedReloadLocked(bool ruleFileChanged) {
    WatchState& w = *m_watch;
    const bool pending = static_cast<bool>(w.pendingReloadWork);
    // Other files (the log rewritten on every dictation, the cursor) never push a reload
    // back: they only ask for one when nothing is pending.
    if (!ruleFileChanged && pending)
        return;
    const Clock::SteadyTime now = m_clock->steadyNow();
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(debounceDelay);
    if (ruleFileChanged) {
        if (!pending || !w.pendingRuleReload)
            w.firstPendingRuleChange = now;
        // Edits that keep coming are reloaded at the latest maxDebounceWait after the first.
        const auto left = w.firstPendingRuleChange + maxDebounceWait - now;
        delay = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(left),
                           std::chrono::nanoseconds(0), delay);
        w.pendingRuleReload = true;
    }
    w.pendingReloadWork.cancel();
    const std::uint64_t generation = w.generation;
    const bool rules = w.pendingRuleReload;
    w.pendingReloadWork = w.queue.postAfter(delay, [this, generation, rules] {
        std::lock_guard lock(m_mutex);
        if (generation != m_watch->generation)
            return;
        m_watch->pendingReloadWork = {};
        m_watch->pendingRuleReload = false;
        if (rules) {
            reloadFromDiskLocked(true, true);
            attachIndividualFileWatchersLocked();
        } else {
            refreshFromDiskLocked();
        }
    });
}

void CorpusStore::refreshFromDiskLocked() {
    FolderGuard guard(*this);
    // A version another process wrote comes with rule files this store has not read.
    if (m_disk->versionChangedElsewhere) {
        reloadFromDiskLocked(true, true);
        return;
    }
    const RawCounts counts = rawCountsLocked();
    CorpusStoreChanges changes;
    changes |= CorpusStoreChange::rawCounts;
    changes |= CorpusStoreChange::snapshots;
    publish(changes, [counts, snapshots = listSnapshotsFromDiskLocked()](CorpusStoreState& s) {
        s.rawUtteranceCount = counts.count;
        s.pendingIncrementalCount = counts.pending;
        s.availableSnapshots = snapshots;
    });
}

} // namespace pellucast
