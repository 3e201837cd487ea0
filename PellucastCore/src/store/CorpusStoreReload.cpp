// Reloading the rule files with validation, snapshots of accepted rules, rollback.

#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/JsonLimits.h"
#include "store/CorpusStoreInternal.h"
#include "store/StoreSupport.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pellucast {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNegativeWarning = "Invalid JSON in negative_corpus.json; kept previous rules";
constexpr const char* kPositiveWarning = "Invalid JSON in positive_corpus.json; kept previous rules";
constexpr const char* kWarningSeparator = "\xEF\xBC\x9B"; // U+FF1B FULLWIDTH SEMICOLON

// "v" + rest, split once at the first "_": the two parts, or none without a "_".
std::optional<std::pair<std::string_view, std::string_view>> splitSnapshotName(std::string_view rest) {
    auto underscore = rest.find('_');
    if (underscore == std::string_view::npos)
        return std::nullopt;
    return std::pair{rest.substr(0, underscore), rest.substr(underscore + 1)};
}

// A rule file refused for its size says so; anything else the reader refuses is invalid.
std::string rejectedRulesWarning(const char* invalidWarning, const char* fileName, std::string_view bytes) {
    if (bytes.size() > kMaxRuleFileBytes)
        return detail::concat({fileName, " is larger than ",
                               std::to_string(kMaxRuleFileBytes / (1024 * 1024)),
                               " MB; kept previous rules"});
    return invalidWarning;
}

} // namespace

std::optional<long long> CorpusStore::parseSnapshotVersion(std::string_view name) {
    if (!name.starts_with('v'))
        return std::nullopt;
    auto parts = splitSnapshotName(name.substr(1));
    if (!parts)
        return std::nullopt;
    std::string_view number = parts->first;
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    if (negative)
        value = -value;
    if (value >= 100000)
        return std::nullopt;
    return value;
}

Time CorpusStore::parseSnapshotDate(std::string_view name, Time fallback) {
    if (!name.starts_with('v'))
        return fallback;
    std::string_view rest = name.substr(1);
    if (auto parts = splitSnapshotName(rest))
        if (auto t = DateFormats::parseSnapshotTime(parts->second))
            return *t;
    if (auto t = DateFormats::parseSnapshotTime(rest))
        return *t;
    return fallback;
}

void CorpusStore::reloadFromDisk(bool forceMarkSynced, bool createSnapshotOnExternalChange) {
    std::lock_guard lock(m_mutex);
    reloadFromDiskLocked(forceMarkSynced, createSnapshotOnExternalChange);
}

void CorpusStore::reloadFromDiskLocked(bool forceMarkSynced, bool createSnapshotOnExternalChange) {
    FolderGuard guard(*this);
    // Rule files that came with a version another process wrote (its reload of the same
    // edit, or its undo) are taken as they are: versioning them again would make a
    // second snapshot of one edit, or turn an undo into a new version.
    const bool versionedElsewhere = std::exchange(m_disk->versionChangedElsewhere, false);
    std::vector<std::string> warnings;
    const std::optional<std::string> previousNegative = m_lastNegativeData;
    const std::optional<std::string> previousPositive = m_lastPositiveData;

    // Bytes this process has just written come with their reading; a large file is not
    // read again.
    auto known = [](auto& bytes, auto& rules, const std::optional<std::string>& now) {
        using Rules = std::remove_reference_t<decltype(*rules)>;
        std::optional<Rules> taken;
        if (rules && bytes && bytes == now)
            taken = std::move(rules);
        rules.reset();
        return taken;
    };
    auto negativeBytes = detail::readFileBytes(m_paths.negativeCorpusURL);
    std::optional<NegativeCorpus> newNegative;
    if (negativeBytes && negativeBytes != previousNegative) {
        if (m_justWritten)
            newNegative = known(m_justWritten->negative, m_justWritten->negativeRules, negativeBytes);
        if (!newNegative)
            newNegative = NegativeCorpus::fromJson(*negativeBytes);
        if (!newNegative)
            warnings.push_back(
                rejectedRulesWarning(kNegativeWarning, "negative_corpus.json", *negativeBytes));
    }
    auto positiveBytes = detail::readFileBytes(m_paths.positiveCorpusURL);
    std::optional<PositiveCorpus> newPositive;
    if (positiveBytes && positiveBytes != previousPositive) {
        if (m_justWritten)
            newPositive = known(m_justWritten->positive, m_justWritten->positiveRules, positiveBytes);
        if (!newPositive)
            newPositive = PositiveCorpus::fromJson(*positiveBytes);
        if (newPositive)
            mergeMetricsLocked(*newPositive);
        else
            warnings.push_back(
                rejectedRulesWarning(kPositiveWarning, "positive_corpus.json", *positiveBytes));
    }

    // New rules are prepared for cleaning on the watch queue now, not by the first
    // dictation that uses them. A store that does not watch serves one command and
    // starts no thread for it.
    if (m_fileWatcherEnabled && (newNegative || newPositive)) {
        std::lock_guard stateLock(m_stateMutex);
        m_watch->queue.post([negative = newNegative.value_or(m_state.negativeCorpus),
                             positive = newPositive.value_or(m_state.positiveCorpus), profile = m_profile] {
            TextPostProcessor::prepare(negative, positive, profile);
        });
    }

    const bool changed = newNegative || newPositive;
    long long version = m_cursorState.corpusVersion;
    std::optional<Time> updatedAt = m_cursorState.corpusUpdatedAt;
    if (changed && createSnapshotOnExternalChange && !versionedElsewhere &&
        (previousNegative || previousPositive)) {
        saveSnapshotLocked(version, previousNegative, previousPositive);
        version += 1;
        updatedAt = m_clock->now();
        m_cursorState.corpusVersion = version;
        m_cursorState.corpusUpdatedAt = updatedAt;
        m_cursorState.lastOptimizedLineCount = rawCountsLocked().count;
        writeCursorLocked();
    }
    if (newNegative)
        m_lastNegativeData = std::move(negativeBytes);
    if (newPositive)
        m_lastPositiveData = std::move(positiveBytes);

    const RawCounts counts = rawCountsLocked();
    const long long count = counts.count;
    const long long pending = counts.pending;
    std::optional<std::string> storageProblem = checkFolderLocked();
    std::optional<std::string> warning;
    for (const auto& w : warnings)
        warning = warning ? *warning + kWarningSeparator + w : w;
    auto snapshots = listSnapshotsFromDiskLocked();
    const Time now = m_clock->now();

    CorpusStoreChanges changes;
    for (auto c : {CorpusStoreChange::rawCounts, CorpusStoreChange::snapshots, CorpusStoreChange::version,
                   CorpusStoreChange::syncStatus, CorpusStoreChange::reload, CorpusStoreChange::storage})
        changes |= c;
    if (newNegative)
        changes |= CorpusStoreChange::negativeCorpus;
    if (newPositive)
        changes |= CorpusStoreChange::positiveCorpus;
    publish(changes, [this, newNegative = std::move(newNegative), newPositive = std::move(newPositive),
                      changed, count, pending, snapshots = std::move(snapshots), version, updatedAt, warning,
                      forceMarkSynced, now, storageProblem](CorpusStoreState& s) mutable {
        // Rules a reload did not change stay as published: hits recorded since the
        // reload read them must not be undone.
        if (newNegative)
            s.negativeCorpus = std::move(*newNegative);
        if (newPositive) {
            mergeMetricsLocked(*newPositive);
            s.positiveCorpus = std::move(*newPositive);
        }
        s.rawUtteranceCount = count;
        s.pendingIncrementalCount = pending;
        s.availableSnapshots = std::move(snapshots);
        s.corpusVersion = version;
        s.corpusUpdatedAt = updatedAt;
        s.syncWarning = warning;
        s.storageProblem = storageProblem;
        if (changed) {
            s.lastSyncedAt = now;
            s.reloadRevision += 1;
        } else if (forceMarkSynced && !warning && !s.lastSyncedAt) {
            s.lastSyncedAt = now;
        }
    });
}

void CorpusStore::saveSnapshotLocked(long long versionNumber, const std::optional<std::string>& negativeData,
                                     const std::optional<std::string>& positiveData) {
    std::error_code ec;
    fs::create_directories(m_paths.historyDirectory, ec);
    const std::string name = detail::concat(
        {"v", std::to_string(versionNumber), "_", DateFormats::formatSnapshotTime(m_clock->now())});
    // Written in a hidden folder and renamed into place: a snapshot is either complete
    // or absent, never an empty folder that hides the older ones from undo.
    const fs::path temporary =
        m_paths.historyDirectory / (std::string(detail::kIncompleteSnapshotPrefix) + name);
    fs::remove_all(temporary, ec);
    bool ok = fs::create_directory(temporary, ec);
    if (ok && negativeData)
        ok = detail::writeFileAtomically(temporary / "negative_corpus.json", *negativeData);
    if (ok && positiveData)
        ok = detail::writeFileAtomically(temporary / "positive_corpus.json", *positiveData);
    if (ok)
        fs::rename(temporary, m_paths.historyDirectory / name, ec);
    if (!ok || ec)
        fs::remove_all(temporary, ec);
    pruneOldSnapshotsLocked();
}

std::vector<CorpusSnapshotInfo> CorpusStore::listSnapshotsFromDiskLocked() const {
    std::error_code ec;
    fs::directory_iterator it(m_paths.historyDirectory, ec);
    if (ec)
        return {};
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        entries.push_back(*it);
    }
    // The file system lists in no useful order; by name, ties in time stay predictable.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    std::vector<CorpusSnapshotInfo> snapshots;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.'))
            continue;
        std::error_code statError;
        const bool isDirectory = entry.is_directory(statError);
        if (statError || !isDirectory || !name.starts_with('v'))
            continue;
        const Time fallback = detail::birthTime(entry.path()).value_or(Time::min());
        snapshots.push_back(CorpusSnapshotInfo{name, entry.path(), parseSnapshotDate(name, fallback)});
    }
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return snapshots;
}

void CorpusStore::pruneOldSnapshotsLocked() {
    const auto snapshots = listSnapshotsFromDiskLocked();
    for (std::size_t i = maxSnapshots; i < snapshots.size(); ++i) {
        std::error_code ec;
        fs::remove_all(snapshots[i].url, ec);
    }
}

void CorpusStore::refreshSnapshotList() {
    std::lock_guard lock(m_mutex);
    refreshSnapshotListLocked();
}

void CorpusStore::refreshSnapshotListLocked() {
    CorpusStoreChanges changes;
    changes |= CorpusStoreChange::snapshots;
    publish(changes, [snapshots = listSnapshotsFromDiskLocked()](CorpusStoreState& s) {
        s.availableSnapshots = snapshots;
    });
}

bool CorpusStore::rollbackToPreviousSnapshot() {
    return rollback().status == RollbackOutcome::Status::restored;
}

RollbackOutcome CorpusStore::rollback(std::optional<long long> expectedVersion) {
    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    // The guard has taken the version another process may have written since.
    if (expectedVersion && *expectedVersion != m_cursorState.corpusVersion)
        return {RollbackOutcome::Status::versionMismatch, m_cursorState.corpusVersion,
                detail::concat({"the rules are at version ", std::to_string(m_cursorState.corpusVersion),
                                ", not ", std::to_string(*expectedVersion), ": nothing was restored"})};
    // The newest snapshot that holds something: one left empty by a process killed while
    // saving it (before snapshots were renamed into place) must not block the others.
    std::optional<CorpusSnapshotInfo> chosen;
    std::optional<std::string> negative, positive;
    for (const auto& snapshot : listSnapshotsFromDiskLocked()) {
        negative = detail::readFileBytes(snapshot.url / "negative_corpus.json");
        positive = detail::readFileBytes(snapshot.url / "positive_corpus.json");
        if (negative || positive) {
            chosen = snapshot;
            break;
        }
    }
    if (!chosen)
        return {RollbackOutcome::Status::nothingToUndo, 0, {}};

    // Both files are restored, the snapshot set aside and the version saved, or nothing:
    // a step that fails puts back what the earlier steps changed.
    RollbackOutcome outcome{RollbackOutcome::Status::failed, 0, {}};
    struct Restored {
        fs::path path;
        std::optional<std::string> before;
    };
    std::vector<Restored> restored;
    auto undoRestored = [&] {
        for (auto it = restored.rbegin(); it != restored.rend(); ++it) {
            if (it->before)
                detail::writeFileAtomically(it->path, *it->before);
        }
    };
    for (const auto& [path, bytes] :
         {std::pair{m_paths.negativeCorpusURL, &negative}, std::pair{m_paths.positiveCorpusURL, &positive}}) {
        if (!*bytes)
            continue;
        std::optional<std::string> before = detail::readFileBytes(path);
        if (!detail::writeFileAtomically(path, **bytes, &outcome.error)) {
            undoRestored();
            return outcome;
        }
        restored.push_back({path, std::move(before)});
    }

    std::error_code ec;
    const fs::path aside =
        m_paths.historyDirectory / (std::string(detail::kIncompleteSnapshotPrefix) + chosen->id);
    fs::remove_all(aside, ec);
    fs::rename(chosen->url, aside, ec);
    if (ec) {
        outcome.error =
            detail::concat({"cannot remove the snapshot '", chosen->url.string(), "': ", ec.message()});
        undoRestored();
        return outcome;
    }

    const SyncCursorState previousCursor = m_cursorState;
    if (auto version = parseSnapshotVersion(chosen->id))
        m_cursorState.corpusVersion = std::max(1LL, *version);
    else
        m_cursorState.corpusVersion = std::max(1LL, m_cursorState.corpusVersion - 1);
    m_cursorState.corpusUpdatedAt = m_clock->now();
    if (!writeCursorLocked(&outcome.error)) {
        m_cursorState = previousCursor;
        fs::rename(aside, chosen->url, ec);
        undoRestored();
        return outcome;
    }
    fs::remove_all(aside, ec);
    reloadFromDiskLocked(true, false);
    outcome.status = RollbackOutcome::Status::restored;
    outcome.version = m_cursorState.corpusVersion;
    return outcome;
}

RuleFilesOnDisk CorpusStore::readRuleFiles() {
    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    return {m_cursorState.corpusVersion, detail::readFileBytes(m_paths.negativeCorpusURL),
            detail::readFileBytes(m_paths.positiveCorpusURL)};
}

RuleEditOutcome CorpusStore::editRuleFiles(
    const std::function<std::optional<RuleFileBytes>(const RuleFilesOnDisk& current, std::string& refusal)>&
        edit,
    std::optional<ReviewMark> mark) {
    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    // A hand edit not reloaded yet becomes its own version first, so that the snapshot
    // taken below holds exactly the rules this edit was judged against.
    reloadFromDiskLocked(true, true);
    RuleEditOutcome outcome;
    const RuleFilesOnDisk current{m_cursorState.corpusVersion,
                                  detail::readFileBytes(m_paths.negativeCorpusURL),
                                  detail::readFileBytes(m_paths.positiveCorpusURL)};
    outcome.version = current.version;
    outcome.after = current;
    std::string refusal;
    std::optional<RuleFileBytes> bytes = edit(current, refusal);
    if (!bytes) {
        outcome.error = refusal.empty() ? std::string("the edit was refused") : refusal;
        return outcome;
    }
    // Both files are written or neither: a failed second write puts the first back.
    std::vector<std::pair<fs::path, std::optional<std::string>>> written;
    for (const auto& [path, newBytes, oldBytes] :
         {std::tuple{m_paths.negativeCorpusURL, &bytes->negative, &current.negative},
          std::tuple{m_paths.positiveCorpusURL, &bytes->positive, &current.positive}}) {
        if (!*newBytes || *newBytes == *oldBytes)
            continue;
        if (!detail::writeFileAtomically(path, **newBytes, &outcome.error)) {
            for (const auto& [undoPath, before] : written)
                if (before)
                    detail::writeFileAtomically(undoPath, *before);
            outcome.status = RuleEditOutcome::Status::failed;
            return outcome;
        }
        written.emplace_back(path, *oldBytes);
    }
    if (!written.empty()) {
        m_justWritten = &*bytes;
        reloadFromDiskLocked(true, true);
        m_justWritten = nullptr;
        // The snapshot is named after the version it holds; times alone can tie.
        for (const auto& snapshot : listSnapshotsFromDiskLocked())
            if (parseSnapshotVersion(snapshot.id) == current.version) {
                outcome.snapshotId = snapshot.id;
                break;
            }
    }
    if (mark && mark->lineCount > 0 &&
        (!m_cursorState.lastOptimizedAt || *m_cursorState.lastOptimizedAt < mark->at)) {
        const SyncCursorState previous = m_cursorState;
        m_cursorState.lastOptimizedAt = mark->at;
        m_cursorState.lastOptimizedLineCount = mark->lineCount;
        if (writeCursorLocked()) {
            const long long pending = rawCountsLocked().pending;
            CorpusStoreChanges changes;
            changes |= CorpusStoreChange::rawCounts;
            publish(changes, [pending](CorpusStoreState& s) { s.pendingIncrementalCount = pending; });
        } else {
            m_cursorState = previous;
        }
    }
    outcome.status = RuleEditOutcome::Status::applied;
    outcome.version = m_cursorState.corpusVersion;
    outcome.after = {m_cursorState.corpusVersion, detail::readFileBytes(m_paths.negativeCorpusURL),
                     detail::readFileBytes(m_paths.positiveCorpusURL)};
    return outcome;
}

} // namespace pellucast
