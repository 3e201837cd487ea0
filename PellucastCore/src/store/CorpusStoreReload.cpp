// Reloading the rule files with validation, snapshots of accepted rules, rollback.

#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/JsonLimits.h"
#include "store/CorpusStoreInternal.h"
#include "store/StoreSupport.h"

#include <algorithm>
#include <charconv>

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
    std::vector<std::string> warnings;
    const std::optional<std::string> previousNegative = m_lastNegativeData;
    const std::optional<std::string> previousPositive = m_lastPositiveData;

    auto negativeBytes = detail::readFileBytes(m_paths.negativeCorpusURL);
    std::optional<NegativeCorpus> newNegative;
    if (negativeBytes && negativeBytes != previousNegative) {
        newNegative = NegativeCorpus::fromJson(*negativeBytes);
        if (!newNegative)
            warnings.push_back(
                rejectedRulesWarning(kNegativeWarning, "negative_corpus.json", *negativeBytes));
    }
    auto positiveBytes = detail::readFileBytes(m_paths.positiveCorpusURL);
    std::optional<PositiveCorpus> newPositive;
    if (positiveBytes && positiveBytes != previousPositive) {
        newPositive = PositiveCorpus::fromJson(*positiveBytes);
        if (newPositive)
            mergeMetricsLocked(*newPositive);
        else
            warnings.push_back(
                rejectedRulesWarning(kPositiveWarning, "positive_corpus.json", *positiveBytes));
    }

    const bool changed = newNegative || newPositive;
    long long version = m_cursorState.corpusVersion;
    std::optional<Time> updatedAt = m_cursorState.corpusUpdatedAt;
    if (changed && createSnapshotOnExternalChange && (previousNegative || previousPositive)) {
        saveSnapshotLocked(version, previousNegative, previousPositive);
        version += 1;
        updatedAt = m_clock->now();
        m_cursorState.corpusVersion = version;
        m_cursorState.corpusUpdatedAt = updatedAt;
        m_cursorState.lastOptimizedLineCount = static_cast<long long>(readAllRawLinesLocked().size());
        writeCursorLocked();
    }
    if (newNegative)
        m_lastNegativeData = std::move(negativeBytes);
    if (newPositive)
        m_lastPositiveData = std::move(positiveBytes);

    const auto lines = readAllRawLinesLocked();
    const long long count = static_cast<long long>(lines.size());
    const long long pending = pendingCountLocked(lines);
    std::optional<std::string> warning;
    for (const auto& w : warnings)
        warning = warning ? *warning + kWarningSeparator + w : w;
    auto snapshots = listSnapshotsFromDiskLocked();
    const Time now = m_clock->now();

    CorpusStoreChanges changes;
    for (auto c : {CorpusStoreChange::rawCounts, CorpusStoreChange::snapshots, CorpusStoreChange::version,
                   CorpusStoreChange::syncStatus, CorpusStoreChange::reload})
        changes |= c;
    if (newNegative)
        changes |= CorpusStoreChange::negativeCorpus;
    if (newPositive)
        changes |= CorpusStoreChange::positiveCorpus;
    publish(changes, [this, newNegative = std::move(newNegative), newPositive = std::move(newPositive),
                      changed, count, pending, snapshots = std::move(snapshots), version, updatedAt, warning,
                      forceMarkSynced, now](CorpusStoreState& s) mutable {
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
    const fs::path folder =
        m_paths.historyDirectory / detail::concat({"v", std::to_string(versionNumber), "_",
                                                   DateFormats::formatSnapshotTime(m_clock->now())});
    fs::create_directory(folder, ec);
    if (negativeData)
        detail::writeFileAtomically(folder / "negative_corpus.json", *negativeData);
    if (positiveData)
        detail::writeFileAtomically(folder / "positive_corpus.json", *positiveData);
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
    std::lock_guard lock(m_mutex);
    const auto snapshots = listSnapshotsFromDiskLocked();
    if (snapshots.empty())
        return false;
    const CorpusSnapshotInfo& newest = snapshots.front();
    auto negative = detail::readFileBytes(newest.url / "negative_corpus.json");
    auto positive = detail::readFileBytes(newest.url / "positive_corpus.json");
    if (!negative && !positive)
        return false;
    if (negative)
        detail::writeFileAtomically(m_paths.negativeCorpusURL, *negative);
    if (positive)
        detail::writeFileAtomically(m_paths.positiveCorpusURL, *positive);
    std::error_code ec;
    fs::remove_all(newest.url, ec);

    if (auto version = parseSnapshotVersion(newest.id))
        m_cursorState.corpusVersion = std::max(1LL, *version);
    else
        m_cursorState.corpusVersion = std::max(1LL, m_cursorState.corpusVersion - 1);
    m_cursorState.corpusUpdatedAt = m_clock->now();
    writeCursorLocked();
    reloadFromDiskLocked(true, false);
    return true;
}

} // namespace pellucast
