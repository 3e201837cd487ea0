#pragma once

#include "pellucast/prompt/OptimizationPrompt.h"
#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/RuleHeat.h"
#include "pellucast/rules/SpeechLanguageProfile.h"
#include "pellucast/support/Clock.h"
#include "pellucast/support/MainThread.h"
#include "pellucast/support/Subscription.h"
#include "pellucast/support/Time.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

/// One saved rule version in `history/`.
struct CorpusSnapshotInfo {
    std::string id;            ///< the folder name, e.g. "v3_20250601_140327_512"
    std::filesystem::path url; ///< the folder
    Time createdAt;            ///< from the name, else the folder's birth time, else Time::min()

    bool operator==(const CorpusSnapshotInfo&) const = default;
};

/// The sync cursor (`.sync_state.json`): the rule version and how far the raw log has
/// been handed to the external agent.
struct SyncCursorState {
    std::optional<Time> lastOptimizedAt;
    long long lastOptimizedLineCount = 0;
    long long corpusVersion = 1; ///< at least 1
    std::optional<Time> corpusUpdatedAt;

    /// Tolerant key by key (bad times are none, a bad count 0, a bad or too small
    /// version 1); fails only when the document is not a JSON object.
    static std::optional<SyncCursorState> fromJson(std::string_view json);
    /// Compact JSON; times in UTC ISO 8601 with whole seconds, optional keys only when set.
    std::string toJson() const;

    bool operator==(const SyncCursorState&) const = default;
};

/// Everything the store publishes. Assigned only on the main thread; readable from any
/// thread as a consistent copy.
struct CorpusStoreState {
    SpeechLanguageProfile activeProfile = SpeechLanguageProfile::en;
    NegativeCorpus negativeCorpus = NegativeCorpus::defaultValue();
    PositiveCorpus positiveCorpus = PositiveCorpus::defaultValue(); ///< hits merged in
    long long rawUtteranceCount = 0;
    long long pendingIncrementalCount = 0;
    std::vector<CorpusSnapshotInfo> availableSnapshots; ///< newest first
    long long corpusVersion = 1;
    std::optional<Time> corpusUpdatedAt;
    std::optional<Time> lastSyncedAt;
    long long reloadRevision = 0;
    std::optional<std::string> syncWarning;
    bool isWatching = false;
    /// Why the corpus folder cannot be used as it should (it is a file, the log is a
    /// folder, a rule file cannot be read or written...); none when it is usable.
    std::optional<std::string> storageProblem;
};

/// What a publication assigned. A listener gets the union of one publication's parts.
enum class CorpusStoreChange : std::uint32_t {
    activeProfile = 1u << 0,
    negativeCorpus = 1u << 1,
    positiveCorpus = 1u << 2,
    rawCounts = 1u << 3,  ///< rawUtteranceCount, pendingIncrementalCount
    snapshots = 1u << 4,  ///< availableSnapshots
    version = 1u << 5,    ///< corpusVersion, corpusUpdatedAt
    syncStatus = 1u << 6, ///< lastSyncedAt, reloadRevision, syncWarning
    watching = 1u << 7,   ///< isWatching
    reload = 1u << 8,     ///< a reload finished (whether or not it changed the rules)
    storage = 1u << 9,    ///< storageProblem
};

struct CorpusStoreChanges {
    std::uint32_t bits = 0;

    bool contains(CorpusStoreChange c) const { return (bits & static_cast<std::uint32_t>(c)) != 0; }
    CorpusStoreChanges& operator|=(CorpusStoreChange c) {
        bits |= static_cast<std::uint32_t>(c);
        return *this;
    }
};

/// The files of one profile's corpus folder.
struct CorpusPaths {
    std::filesystem::path corpusDirectory; ///< corpus root + profile raw value
    std::filesystem::path rawCorpusURL;    ///< raw_corpus.txt
    std::filesystem::path negativeCorpusURL;
    std::filesystem::path positiveCorpusURL;
    std::filesystem::path historyDirectory;
    std::filesystem::path archiveDirectory;
    std::filesystem::path syncStateURL; ///< .sync_state.json
    std::filesystem::path metricsURL;   ///< .metrics.json

    static CorpusPaths forProfile(const std::filesystem::path& corpusRoot, SpeechLanguageProfile profile);
};

/// What an append did.
struct AppendOutcome {
    enum class Status { written, notMeaningful, failed };
    Status status = Status::written;
    std::string error; ///< why it failed
};

/// What "Undo Last Update" did.
struct RollbackOutcome {
    /// `versionMismatch`: the rules are no longer at the version the caller expected.
    enum class Status { restored, nothingToUndo, failed, versionMismatch };
    Status status = Status::nothingToUndo;
    long long version = 0; ///< the restored version
    std::string error;     ///< why it failed; nothing was changed then
};

/// The two rule files as they are on disk, with the rule version they belong to.
struct RuleFilesOnDisk {
    long long version = 1;
    std::optional<std::string> negative; ///< none when the file cannot be read
    std::optional<std::string> positive;
};

/// The new bytes of a checked edit; a file left none stays as it is.
struct RuleFileBytes {
    std::optional<std::string> negative;
    std::optional<std::string> positive;
    /// What the tolerant readers make of those bytes, when the editor has read them
    /// already: the reload after the write takes them instead of reading the file again.
    std::optional<NegativeCorpus> negativeRules = std::nullopt;
    std::optional<PositiveCorpus> positiveRules = std::nullopt;
};

/// How far an agent has reviewed the raw log: the lines logged up to `at`, `lineCount`
/// of them. Moves the cursor as the optimisation prompt's mark does.
struct ReviewMark {
    Time at;
    long long lineCount = 0;
};

/// What a checked rule edit did.
struct RuleEditOutcome {
    enum class Status { applied, refused, failed };
    Status status = Status::refused;
    std::string error;      ///< why it was refused or failed; the files are unchanged then
    long long version = 0;  ///< the version after the edit
    std::string snapshotId; ///< the saved version of the rules before the edit
    RuleFilesOnDisk after;  ///< the files as written
};

/// The one owner of the per-language corpus folders: raw log, rule files, history,
/// archives, sync cursor and hit metrics of the active profile.
///
/// Threads: every operation may be called from any thread; internal state is
/// serialised by one store-wide lock, never held while calling out. Processes: every
/// operation that reads and writes the folder holds an advisory lock on the folder's
/// `.pellucast.lock`, and re-reads the sync cursor others may have written, so the
/// application and `pellucast` commands can work on one folder at the same time. Published state is
/// assigned on the main thread (at once when the caller is on it, else queued), and
/// listeners run there. Folder watching and the debounced reload run on the store's
/// own watch thread. Failures: nothing throws; file-system errors are ignored step by
/// step and invalid rule files become `syncWarning` with the previous rules kept.
class CorpusStore : public std::enable_shared_from_this<CorpusStore> {
  public:
    static constexpr long long maxRawHotLines = 5000;
    static constexpr std::uintmax_t rawTrimSizeThreshold = 1048576;
    /// A log past both limits is cut once it holds this many lines more than
    /// `maxRawHotLines`, so that an append is a plain append, not a rewrite each time.
    static constexpr long long rawTrimSlackLines = 500;
    static constexpr std::size_t maxSnapshots = 20;
    static constexpr std::chrono::seconds rawArchiveAge{31536000};
    static constexpr std::chrono::milliseconds debounceDelay{180};
    /// Rule edits are reloaded at the latest this long after the first of a burst.
    static constexpr std::chrono::milliseconds maxDebounceWait{1000};
    static constexpr const char* folderLockName = ".pellucast.lock";
    static constexpr std::chrono::seconds metricsFlushDelay{12};

    struct Options {
        std::filesystem::path baseDirectory;
        SpeechLanguageProfile profile = SpeechLanguageProfile::en;
        bool enableFileWatcher = false;
        std::shared_ptr<MainThread> mainThread; ///< required
        std::shared_ptr<Clock> clock;           ///< the system clock when null
    };

    /// Builds the store on `baseDirectory` (creating `corpus/`, moving an old flat
    /// layout into the profile's folder) and loads the profile, starting the watcher
    /// when enabled. Null only without a main thread.
    static std::shared_ptr<CorpusStore> create(Options options);
    /// Flushes pending hit metrics and stops watching.
    ~CorpusStore();
    CorpusStore(const CorpusStore&) = delete;
    CorpusStore& operator=(const CorpusStore&) = delete;

    // --- The shared instance -------------------------------------------------------

    /// `$XDG_DATA_HOME` (absolute), else `$HOME/.local/share`; none, with a message,
    /// when neither gives an absolute path.
    static std::optional<std::filesystem::path> applicationSupportDirectory(std::string* error = nullptr);
    /// The "pl.locale" string of `$XDG_CONFIG_HOME/Pellucast/settings.json` unless it is
    /// "auto", else the first preferred language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG),
    /// else "en-US". Only for users of the core alone: the application and the commands
    /// resolve the profile with the settings' own rules and pass it in.
    static std::string sharedLocaleIdentifier();
    /// The main thread and clock the shared instance is built with, and the profile it
    /// starts on (the application resolves it from its settings; without one, from
    /// `sharedLocaleIdentifier()`). Call once before the first `shared()`.
    static void setSharedEnvironment(std::shared_ptr<MainThread> mainThread,
                                     std::shared_ptr<Clock> clock = nullptr,
                                     std::optional<SpeechLanguageProfile> profile = std::nullopt);
    /// The process-wide store on the user's data folder (Pellucast/, copied once from a
    /// legacy Murmelin/corpus), with the watcher enabled; created on first use. Null,
    /// with a message, when no environment was set or the data folder is not usable.
    static std::shared_ptr<CorpusStore> shared(std::string* error = nullptr);
    /// Drops the process-wide store: pending hit metrics are written and its watch
    /// thread is joined. Call before `main` returns — left to static destruction, the
    /// watch thread could still be preparing rules from tables that are already gone.
    static void releaseShared();
    /// Builds a new store exactly as `shared()` does, without keeping it.
    static std::shared_ptr<CorpusStore>
    createForUserDataFolder(std::shared_ptr<MainThread> mainThread, std::shared_ptr<Clock> clock,
                            std::string* error = nullptr,
                            std::optional<SpeechLanguageProfile> profile = std::nullopt);

    // --- Fixed properties and paths -------------------------------------------------

    const std::filesystem::path& baseDirectory() const { return m_baseDirectory; }
    const std::filesystem::path& corpusRootDirectory() const { return m_corpusRootDirectory; }
    bool fileWatcherEnabled() const { return m_fileWatcherEnabled; }
    const std::shared_ptr<MainThread>& mainThread() const { return m_mainThread; }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }

    /// The files of the active profile (changes with a profile switch).
    CorpusPaths paths() const;
    std::filesystem::path corpusDirectory() const { return paths().corpusDirectory; }
    std::filesystem::path rawCorpusURL() const { return paths().rawCorpusURL; }
    std::filesystem::path negativeCorpusURL() const { return paths().negativeCorpusURL; }
    std::filesystem::path positiveCorpusURL() const { return paths().positiveCorpusURL; }
    std::filesystem::path historyDirectory() const { return paths().historyDirectory; }
    std::filesystem::path archiveDirectory() const { return paths().archiveDirectory; }
    std::filesystem::path syncStateURL() const { return paths().syncStateURL; }
    std::filesystem::path metricsURL() const { return paths().metricsURL; }

    // --- Published state ------------------------------------------------------------

    CorpusStoreState state() const;
    SpeechLanguageProfile activeProfile() const;
    NegativeCorpus negativeCorpus() const;
    PositiveCorpus positiveCorpus() const;
    long long rawUtteranceCount() const;
    long long pendingIncrementalCount() const;
    std::vector<CorpusSnapshotInfo> availableSnapshots() const;
    long long corpusVersion() const;
    std::optional<Time> corpusUpdatedAt() const;
    std::optional<Time> lastSyncedAt() const;
    long long reloadRevision() const;
    std::optional<std::string> syncWarning() const;
    bool isWatching() const;

    /// Calls `listener` on the main thread after every publication, with no lock held.
    /// Dropping the handle unregisters (waiting for a call in progress on another thread).
    Subscription onChange(std::function<void(CorpusStoreChanges)> listener);

    // --- Raw utterance log ----------------------------------------------------------

    /// The text as one log line: every kind of line break folded to a space, trimmed;
    /// none when nothing meaningful and visible is left.
    static std::optional<std::string> loggableUtterance(std::string_view text);
    /// Appends "[yyyy-MM-dd HH:mm:ss] text" (see `loggableUtterance`); moves the oldest
    /// lines to the yearly archives when the log is too large; publishes the counts. A
    /// dictation may ignore the outcome; commands report a failure.
    AppendOutcome appendRawUtterance(std::string_view text, Time timestamp);
    /// Empties the log and resets the optimisation part of the cursor.
    void clearRawCorpus();
    /// The log's non-empty trimmed lines, invalid UTF-8 replaced by U+FFFD; none when it
    /// cannot be read.
    std::vector<std::string> readAllRawLines() const;
    /// Lines newer than the cursor's last optimisation (all of them without one; lines
    /// without a readable stamp always count).
    long long computePendingIncrementalCount(const std::vector<std::string>& lines) const;
    /// The stamp between a leading "[" and the first "]", when it reads as one.
    static std::optional<Time> rawLineTimestamp(std::string_view line);
    void trimRawFileIfNeeded();
    /// Moves lines older than 365 days before `asOf` to `archive/raw-<year>.txt`. A year
    /// whose archive cannot be written keeps its lines in the log.
    void archiveOldRawUtterancesIfNeeded(Time asOf);

    // --- Reload, snapshots, rollback ------------------------------------------------

    void reloadFromDisk(bool forceMarkSynced, bool createSnapshotOnExternalChange);
    /// Restores the newest snapshot that holds a readable rule file ("Undo Last
    /// Update"). The snapshot is deleted and the version moved only when every restored
    /// file was written; otherwise nothing changes and the outcome says why.
    /// With `expectedVersion`, restores only while the rules are still at that version
    /// (`versionMismatch` otherwise, with nothing changed).
    RollbackOutcome rollback(std::optional<long long> expectedVersion = std::nullopt);
    /// The rule files and their version, read under the folder lock.
    RuleFilesOnDisk readRuleFiles();
    /// A rule edit as one operation under the folder lock: rule edits not yet taken are
    /// taken first (as their own version), then `edit` sees the files on disk and gives
    /// the new bytes or a refusal (in `refusal`, nothing written). Written files are
    /// reloaded as a hand edit would be — a snapshot of the previous rules and a new
    /// version — so every process watching the folder takes the result as that version,
    /// and undo restores the rules before the edit. `mark` then moves the sync cursor.
    RuleEditOutcome
    editRuleFiles(const std::function<std::optional<RuleFileBytes>(const RuleFilesOnDisk& current,
                                                                   std::string& refusal)>& edit,
                  std::optional<ReviewMark> mark = std::nullopt);
    /// `rollback()` as a yes/no: true when a snapshot was restored.
    bool rollbackToPreviousSnapshot();
    void refreshSnapshotList();
    static std::optional<long long> parseSnapshotVersion(std::string_view name);
    static Time parseSnapshotDate(std::string_view name, Time fallback);

    // --- Folder watching ------------------------------------------------------------

    void startDirectoryWatcher();
    void stopDirectoryWatcher();
    /// For tests and tools: reads the change notifications already delivered, runs the
    /// watch-thread work due by now, and returns when that is done.
    void waitForWatchQueue();

    // --- Sync cursor and hit metrics ------------------------------------------------

    /// One hit per element (duplicates count); targets not in the corpus are ignored.
    /// The metrics file is written 12 s after the last hit.
    void recordPositiveHits(const std::vector<std::string>& targets, Time asOf);
    void flushPendingMetrics();
    SyncCursorState cursorState() const;
    std::map<std::string, RuleMetric> ruleMetrics() const;
    /// After handing the log to the agent: when `totalRawCount` is above 0, moves the
    /// cursor to (`asOf`, `totalRawCount`), writes it and publishes a pending count of 0.
    /// False, with the reason in `error`, when the cursor file could not be written.
    bool markCursor(Time asOf, long long totalRawCount, std::string* error = nullptr);

    // --- Optimisation prompt (CorpusStorePrompt.cpp) ---------------------------------

    /// The prompt for the external agent about the active profile, in the language of
    /// `uiLanguageCode`; without a label the profile's raw value names the language.
    /// Flushes pending hit metrics first. With `markCursor` and a non-empty log the cursor
    /// moves to `asOf` before the prompt is filled, so the prompt names the new cursor;
    /// when it cannot be saved, `cursorError` (if given) says why.
    std::string buildOptimizationPrompt(OptimizationWindow window, bool markCursor,
                                        std::string_view uiLanguageCode,
                                        const std::optional<std::string>& speechLocaleLabel, Time asOf,
                                        std::string* cursorError = nullptr);
    /// The log lines the window covers, oldest first, at most `maxLines` (raised to 250
    /// and capped at 300 for the two widest windows), with a one-line summary.
    RawUtteranceSample extractRawUtterances(OptimizationWindow window, std::size_t maxLines, Time asOf) const;

    // --- Profiles -------------------------------------------------------------------

    /// Flushes the old profile's metrics, stops watching, publishes the new profile's
    /// defaults (waiting for the main thread when called elsewhere) and loads its folder.
    void switchProfile(SpeechLanguageProfile profile);

  private:
    struct WatchState;
    struct ListenerSlot;
    class FolderGuard;
    struct DiskState;
    struct RawCounts {
        long long count = 0;
        long long pending = 0;
    };

    explicit CorpusStore(Options options);

    // Everything named *Locked expects m_mutex to be held by the caller.
    void loadActiveProfileLocked(bool initialLoad);
    void migrateFlatRootToProfileIfNeeded(SpeechLanguageProfile targetProfile);
    void migrateLegacyFilesIfNeededLocked();
    void ensureDefaultFilesExistLocked(SpeechLanguageProfile profile);
    std::vector<std::string> readAllRawLinesLocked() const;
    /// The log's counts, read again only when the log or the cursor changed since.
    RawCounts rawCountsLocked();
    /// Takes what another process wrote to `.sync_state.json` since we last looked.
    void syncCursorFromDiskLocked();
    bool writeCursorLocked(std::string* error = nullptr);
    /// Moves lines to `archive/raw-<year>.txt`; the years whose archive took them.
    std::map<std::string, bool>
    archiveLinesLocked(const std::map<std::string, std::vector<std::string>>& buckets);
    std::optional<std::string> checkFolderLocked() const;
    long long pendingCountLocked(const std::vector<std::string>& lines) const;
    void trimRawFileIfNeededLocked();
    void archiveOldRawUtterancesLocked(Time asOf);
    void reloadFromDiskLocked(bool forceMarkSynced, bool createSnapshotOnExternalChange);
    void saveSnapshotLocked(long long versionNumber, const std::optional<std::string>& negativeData,
                            const std::optional<std::string>& positiveData);
    std::vector<CorpusSnapshotInfo> listSnapshotsFromDiskLocked() const;
    void refreshSnapshotListLocked();
    void pruneOldSnapshotsLocked();
    void mergeMetricsLocked(PositiveCorpus& corpus);
    void scheduleMetricsFlushLocked();
    void flushPendingMetricsLocked();
    void startDirectoryWatcherLocked();
    void stopDirectoryWatcherLocked();
    void attachIndividualFileWatchersLocked();
    void detachIndividualFileWatchersLocked();
    void scheduleDebouncedReloadLocked(bool ruleFileChanged);
    void handleWatchEventsLocked(std::uint64_t watchGeneration);
    /// Takes what others changed besides the rules (log, cursor, history) and publishes it.
    void refreshFromDiskLocked();

    /// Applies `assign` to the published state on the main thread (at once when on it,
    /// else queued, or waited for with `wait`) unless the profile changed in between,
    /// then notifies listeners from the main loop.
    void publish(CorpusStoreChanges changes, std::function<void(CorpusStoreState&)> assign,
                 bool wait = false);
    void notifyListeners(CorpusStoreChanges changes);

    const std::filesystem::path m_baseDirectory;
    const std::filesystem::path m_corpusRootDirectory;
    const bool m_fileWatcherEnabled;
    const std::shared_ptr<MainThread> m_mainThread;
    const std::shared_ptr<Clock> m_clock;

    // Internal state, serialised store-wide.
    mutable std::recursive_mutex m_mutex;
    SpeechLanguageProfile m_profile;
    CorpusPaths m_paths;
    std::uint64_t m_profileGeneration = 0; ///< bumped by a switch; stale publications are dropped
    std::optional<std::string> m_lastNegativeData;
    std::optional<std::string> m_lastPositiveData;
    RuleFileBytes* m_justWritten = nullptr; ///< an edit's bytes and readings, for its reload
    SyncCursorState m_cursorState;
    std::map<std::string, RuleMetric> m_ruleMetrics;
    bool m_hasDirtyPositiveMetrics = false;
    CancelHandle m_pendingMetricsFlushWork;
    std::unique_ptr<WatchState> m_watch;
    std::unique_ptr<DiskState> m_disk; ///< the folder lock and what was last seen on disk

    // Published state.
    mutable std::mutex m_stateMutex;
    CorpusStoreState m_state;

    std::mutex m_listenersMutex;
    std::vector<std::shared_ptr<ListenerSlot>> m_listeners;
};

} // namespace pellucast
