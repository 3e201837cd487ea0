// The raw utterance log: append, trim, pending count, yearly archive, clear.

#include "store/CorpusStoreInternal.h"
#include "store/StoreSupport.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/cleaning/TextPostProcessor.h"

namespace pellucast {

namespace fs = std::filesystem;

namespace {

CorpusStoreChanges rawCountChanges() {
    CorpusStoreChanges c;
    c |= CorpusStoreChange::rawCounts;
    return c;
}

} // namespace

std::optional<Time> CorpusStore::rawLineTimestamp(std::string_view line) {
    if (!line.starts_with('['))
        return std::nullopt;
    auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return DateFormats::parseTimestamp(line.substr(1, close - 1));
}

std::vector<std::string> CorpusStore::readAllRawLines() const {
    std::lock_guard lock(m_mutex);
    return readAllRawLinesLocked();
}

std::vector<std::string> CorpusStore::readAllRawLinesLocked() const {
    auto bytes = detail::readFileBytes(m_paths.rawCorpusURL);
    if (!bytes || !detail::isValidUtf8(*bytes))
        return {};
    return detail::splitTrimmedLines(*bytes);
}

long long CorpusStore::computePendingIncrementalCount(const std::vector<std::string>& lines) const {
    std::lock_guard lock(m_mutex);
    return pendingCountLocked(lines);
}

long long CorpusStore::pendingCountLocked(const std::vector<std::string>& lines) const {
    if (!m_cursorState.lastOptimizedAt)
        return static_cast<long long>(lines.size());
    const Time cursor = *m_cursorState.lastOptimizedAt;
    long long pending = 0;
    for (const auto& line : lines) {
        auto stamp = rawLineTimestamp(line);
        if (!stamp || *stamp > cursor)
            ++pending;
    }
    return pending;
}

void CorpusStore::appendRawUtterance(std::string_view text, Time timestamp) {
    std::string cleaned =
        text::trim(detail::replaceAll(detail::replaceAll(std::string(text), "\r\n", " "), "\n", " "));
    if (!TextPostProcessor::isMeaningfulUtterance(cleaned))
        return;
    const std::string line =
        detail::concat({"[", DateFormats::formatTimestamp(timestamp), "] ", cleaned, "\n"});

    std::lock_guard lock(m_mutex);
    std::error_code ec;
    if (fs::exists(m_paths.rawCorpusURL, ec))
        detail::appendToExistingFile(m_paths.rawCorpusURL, line);
    else
        detail::writeFileAtomically(m_paths.rawCorpusURL, line);
    trimRawFileIfNeededLocked();
    const auto lines = readAllRawLinesLocked();
    const long long count = static_cast<long long>(lines.size());
    const long long pending = pendingCountLocked(lines);
    publish(rawCountChanges(), [count, pending](CorpusStoreState& s) {
        s.rawUtteranceCount = count;
        s.pendingIncrementalCount = pending;
    });
}

void CorpusStore::trimRawFileIfNeeded() {
    std::lock_guard lock(m_mutex);
    trimRawFileIfNeededLocked();
}

void CorpusStore::trimRawFileIfNeededLocked() {
    std::error_code ec;
    const auto size = fs::file_size(m_paths.rawCorpusURL, ec);
    if (ec || size <= rawTrimSizeThreshold)
        return;
    auto lines = readAllRawLinesLocked();
    if (lines.size() <= static_cast<std::size_t>(maxRawHotLines))
        return;
    lines.erase(lines.begin(), lines.end() - maxRawHotLines);
    detail::writeFileAtomically(m_paths.rawCorpusURL, detail::joinLines(lines));
}

void CorpusStore::archiveOldRawUtterancesIfNeeded(Time asOf) {
    std::lock_guard lock(m_mutex);
    archiveOldRawUtterancesLocked(asOf);
}

void CorpusStore::archiveOldRawUtterancesLocked(Time asOf) {
    const auto lines = readAllRawLinesLocked();
    if (lines.empty())
        return;
    const Time cutoff = asOf - rawArchiveAge;
    std::map<std::string, std::vector<std::string>> buckets;
    std::vector<const std::string*> bucketOf(lines.size(), nullptr);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto stamp = rawLineTimestamp(lines[i]);
        if (!stamp || *stamp >= cutoff)
            continue;
        auto [it, inserted] = buckets.try_emplace(lines[i].substr(1, 4));
        it->second.push_back(lines[i]);
        bucketOf[i] = &it->first;
    }
    if (buckets.empty())
        return;

    std::error_code ec;
    fs::create_directories(m_paths.archiveDirectory, ec);
    std::map<std::string, bool> archived;
    for (const auto& [year, bucket] : buckets) {
        const fs::path file = m_paths.archiveDirectory / detail::concat({"raw-", year, ".txt"});
        const std::string text = detail::joinLines(bucket);
        // An archive that exists is only ever appended to; when that (or creating a new
        // one) fails, its lines stay in the log for a later load.
        archived[year] = fs::exists(file, ec) ? detail::appendToExistingFile(file, text)
                                              : detail::writeFileAtomically(file, text);
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!bucketOf[i] || !archived[*bucketOf[i]])
            kept.push_back(lines[i]);
    if (kept.size() == lines.size())
        return;
    detail::writeFileAtomically(m_paths.rawCorpusURL, detail::joinLines(kept));
}

void CorpusStore::clearRawCorpus() {
    std::lock_guard lock(m_mutex);
    detail::writeFileAtomically(m_paths.rawCorpusURL, "");
    m_cursorState.lastOptimizedAt.reset();
    m_cursorState.lastOptimizedLineCount = 0;
    writeCursorLocked();
    publish(rawCountChanges(), [](CorpusStoreState& s) {
        s.rawUtteranceCount = 0;
        s.pendingIncrementalCount = 0;
    });
}

} // namespace pellucast
