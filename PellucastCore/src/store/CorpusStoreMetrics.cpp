// The sync cursor and the hit metrics of positive rules.

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "store/CorpusStoreInternal.h"
#include "support/Json.h"

namespace pellucast {

namespace {

std::optional<Time> timeField(const nlohmann::json& object, const char* key) {
    auto text = detail::stringField(object, key);
    return text ? DateFormats::parseIso8601(*text) : std::nullopt;
}

} // namespace

std::optional<SyncCursorState> SyncCursorState::fromJson(std::string_view json) {
    auto object = detail::parseObject(json, nullptr);
    if (!object)
        return std::nullopt;
    SyncCursorState s;
    s.lastOptimizedAt = timeField(*object, "lastOptimizedAt");
    s.lastOptimizedLineCount = detail::integerField(*object, "lastOptimizedLineCount").value_or(0);
    s.corpusVersion = std::max(1LL, detail::integerField(*object, "corpusVersion").value_or(1));
    s.corpusUpdatedAt = timeField(*object, "corpusUpdatedAt");
    return s;
}

std::string SyncCursorState::toJson() const {
    nlohmann::json j = {{"lastOptimizedLineCount", lastOptimizedLineCount}, {"corpusVersion", corpusVersion}};
    if (lastOptimizedAt)
        j["lastOptimizedAt"] = DateFormats::formatIso8601(*lastOptimizedAt);
    if (corpusUpdatedAt)
        j["corpusUpdatedAt"] = DateFormats::formatIso8601(*corpusUpdatedAt);
    return j.dump();
}

std::optional<std::map<std::string, RuleMetric>> detail::readMetricsFile(std::string_view bytes) {
    auto value = detail::parseJson(bytes);
    if (!value.is_object())
        return std::nullopt;
    std::map<std::string, RuleMetric> metrics;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto metric = RuleMetric::fromJson(it.value().dump());
        if (!metric)
            return std::nullopt;
        metrics.emplace(it.key(), std::move(*metric));
    }
    return metrics;
}

std::string detail::writeMetricsFile(const std::map<std::string, RuleMetric>& metrics) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [target, metric] : metrics) {
        nlohmann::json m = {{"hits", metric.hits}};
        if (metric.lastHit)
            m["last_hit"] = *metric.lastHit;
        j[target] = std::move(m);
    }
    return detail::prettyJson(j);
}

SyncCursorState CorpusStore::cursorState() const {
    std::lock_guard lock(m_mutex);
    return m_cursorState;
}

std::map<std::string, RuleMetric> CorpusStore::ruleMetrics() const {
    std::lock_guard lock(m_mutex);
    return m_ruleMetrics;
}

bool CorpusStore::writeCursorLocked(std::string* error) {
    const bool written = detail::writeFileAtomically(m_paths.syncStateURL, m_cursorState.toJson(), error);
    // Under the folder lock nobody else writes in between: this is our own version.
    m_disk->cursorIdentity = detail::fileIdentity(m_paths.syncStateURL);
    return written;
}

void CorpusStore::syncCursorFromDiskLocked() {
    DiskState& d = *m_disk;
    auto identity = detail::fileIdentity(m_paths.syncStateURL);
    if (identity == d.cursorIdentity)
        return;
    d.cursorIdentity = identity;
    std::optional<SyncCursorState> cursor;
    if (identity)
        if (auto bytes = detail::readFileBytes(m_paths.syncStateURL))
            cursor = SyncCursorState::fromJson(*bytes);
    if (!cursor || *cursor == m_cursorState)
        return;
    // A new version from another process (its reload of an edit, or its undo) already
    // accounts for the rule files it saw: the next reload takes them without a snapshot.
    if (cursor->corpusVersion != m_cursorState.corpusVersion ||
        cursor->corpusUpdatedAt != m_cursorState.corpusUpdatedAt)
        d.versionChangedElsewhere = true;
    m_cursorState = *cursor;
    const long long version = std::max(1LL, m_cursorState.corpusVersion);
    const std::optional<Time> updatedAt = m_cursorState.corpusUpdatedAt;
    CorpusStoreChanges changes;
    changes |= CorpusStoreChange::version;
    // Counts not taken yet (while loading) are published by whoever takes them first.
    std::optional<RawCounts> counts;
    if (d.rawCountsValid) {
        counts = rawCountsLocked();
        changes |= CorpusStoreChange::rawCounts;
    }
    publish(changes, [version, updatedAt, counts](CorpusStoreState& s) {
        s.corpusVersion = version;
        s.corpusUpdatedAt = updatedAt;
        if (counts) {
            s.rawUtteranceCount = counts->count;
            s.pendingIncrementalCount = counts->pending;
        }
    });
}

bool CorpusStore::markCursor(Time asOf, long long totalRawCount, std::string* error) {
    if (totalRawCount <= 0)
        return true;
    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    const SyncCursorState previous = m_cursorState;
    m_cursorState.lastOptimizedAt = asOf;
    m_cursorState.lastOptimizedLineCount = totalRawCount;
    if (!writeCursorLocked(error)) {
        // What is not saved is not done: the pending lines stay pending.
        m_cursorState = previous;
        return false;
    }
    CorpusStoreChanges changes;
    changes |= CorpusStoreChange::rawCounts;
    publish(changes, [](CorpusStoreState& s) { s.pendingIncrementalCount = 0; });
    return true;
}

void CorpusStore::recordPositiveHits(const std::vector<std::string>& targets, Time asOf) {
    if (targets.empty())
        return;
    auto record = [weak = weak_from_this(), targets, day = DateFormats::formatDay(asOf)] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_mutex);
        PositiveCorpus corpus = self->positiveCorpus();
        bool updated = false;
        for (const auto& target : targets) {
            auto entry = std::find_if(corpus.entries.begin(), corpus.entries.end(),
                                      [&](const PositiveEntry& e) { return e.to == target; });
            if (entry == corpus.entries.end())
                continue;
            entry->hits += 1;
            entry->lastHit = day;
            self->m_ruleMetrics[target] = RuleMetric{entry->hits, day};
            updated = true;
        }
        if (!updated)
            return;
        CorpusStoreChanges changes;
        changes |= CorpusStoreChange::positiveCorpus;
        self->publish(changes,
                      [corpus = std::move(corpus)](CorpusStoreState& s) { s.positiveCorpus = corpus; });
        self->m_hasDirtyPositiveMetrics = true;
        self->scheduleMetricsFlushLocked();
    };
    if (m_mainThread->isMainThread())
        record();
    else
        m_mainThread->post(std::move(record));
}

void CorpusStore::scheduleMetricsFlushLocked() {
    m_pendingMetricsFlushWork.cancel();
    m_pendingMetricsFlushWork = m_mainThread->postAfter(metricsFlushDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->flushPendingMetrics();
    });
}

void CorpusStore::flushPendingMetrics() {
    std::lock_guard lock(m_mutex);
    flushPendingMetricsLocked();
}

void CorpusStore::flushPendingMetricsLocked() {
    m_pendingMetricsFlushWork.cancel();
    m_pendingMetricsFlushWork = {};
    if (!m_hasDirtyPositiveMetrics)
        return;
    m_hasDirtyPositiveMetrics = false;
    FolderGuard guard(*this);
    detail::writeFileAtomically(m_paths.metricsURL, detail::writeMetricsFile(m_ruleMetrics));
}

void CorpusStore::mergeMetricsLocked(PositiveCorpus& corpus) {
    for (auto& entry : corpus.entries) {
        auto it = m_ruleMetrics.find(entry.to);
        if (it != m_ruleMetrics.end()) {
            RuleMetric& metric = it->second;
            entry.hits = std::max(entry.hits, metric.hits);
            if (entry.lastHit && metric.lastHit) {
                if (!text::textOrderLess(*metric.lastHit, *entry.lastHit))
                    entry.lastHit = metric.lastHit;
            } else if (metric.lastHit) {
                entry.lastHit = metric.lastHit;
            }
            metric.hits = entry.hits;
            metric.lastHit = entry.lastHit;
        } else if (entry.lastHit || entry.hits > 0) {
            m_ruleMetrics[entry.to] = RuleMetric{entry.hits, entry.lastHit};
        }
    }
}

} // namespace pellucast
