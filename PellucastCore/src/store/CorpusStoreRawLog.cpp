// The raw utterance log: append, trim into the yearly archives, pending count, yearly
// archive at load, clear.

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "store/CorpusStoreInternal.h"
#include "store/StoreSupport.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pellucast {

namespace fs = std::filesystem;

namespace {

CorpusStoreChanges rawCountChanges() {
    CorpusStoreChanges c;
    c |= CorpusStoreChange::rawCounts;
    return c;
}

// Every line break a reader of the log could split at: CR, LF, VT, FF, NEL, U+2028
// LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR. "\r\n" counts as one.
bool isLineBreak(UChar32 c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string foldLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isLineBreak(c)) {
            if (c == 0x0D && i < length && bytes[i] == 0x0A)
                ++i;
            out.push_back(' ');
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

// A meaningful character a reader can see: not white space, punctuation or a symbol
// (what a dictation without words holds), nor a control or invisible format character
// (zero-width space and joiners, NUL, byte-order marks).
bool hasVisibleMeaningfulCharacter(std::string_view text) {
    constexpr uint32_t kSkipped =
        U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK | U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CN_MASK;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || (U_GET_GC_MASK(c) & kSkipped) != 0 || u_isUWhiteSpace(c) ||
            u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            continue;
        return true;
    }
    return false;
}

// The year bucket of each line to be moved: its stamp's year; a line without a stamp
// goes with the stamped line before it, or with `fallbackYear`.
std::map<std::string, std::vector<std::string>> bucketsByYear(std::vector<std::string>::const_iterator first,
                                                              std::vector<std::string>::const_iterator last,
                                                              const std::string& fallbackYear) {
    std::map<std::string, std::vector<std::string>> buckets;
    std::string year = fallbackYear;
    for (auto it = first; it != last; ++it) {
        if (CorpusStore::rawLineTimestamp(*it))
            year = it->substr(1, 4);
        buckets[year].push_back(*it);
    }
    return buckets;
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

std::optional<std::string> CorpusStore::loggableUtterance(std::string_view text) {
    std::string folded = text::trim(foldLineBreaks(text));
    if (!TextPostProcessor::isMeaningfulUtterance(folded) || !hasVisibleMeaningfulCharacter(folded))
        return std::nullopt;
    return folded;
}

std::vector<std::string> CorpusStore::readAllRawLines() const {
    std::lock_guard lock(m_mutex);
    return readAllRawLinesLocked();
}

std::vector<std::string> CorpusStore::readAllRawLinesLocked() const {
    auto bytes = detail::readFileBytes(m_paths.rawCorpusURL);
    if (!bytes)
        return {};
    // One damaged byte (a hand edit, another tool) must not hide the rest of the log.
    if (!detail::isValidUtf8(*bytes))
        return detail::splitTrimmedLines(detail::replaceInvalidUtf8(*bytes));
    return detail::splitTrimmedLines(*bytes);
}

CorpusStore::RawCounts CorpusStore::rawCountsLocked() {
    DiskState& d = *m_disk;
    auto identity = detail::fileIdentity(m_paths.rawCorpusURL);
    if (d.rawCountsValid && identity == d.rawIdentity && d.rawCountsCursor == m_cursorState.lastOptimizedAt)
        return d.rawCounts;
    const auto lines = readAllRawLinesLocked();
    d.rawCounts = {static_cast<long long>(lines.size()), pendingCountLocked(lines)};
    d.rawIdentity = identity;
    d.rawCountsCursor = m_cursorState.lastOptimizedAt;
    d.rawCountsValid = true;
    return d.rawCounts;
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

AppendOutcome CorpusStore::appendRawUtterance(std::string_view text, Time timestamp) {
    const std::optional<std::string> cleaned = loggableUtterance(text);
    if (!cleaned)
        return {AppendOutcome::Status::notMeaningful, {}};
    const std::string line =
        detail::concat({"[", DateFormats::formatTimestamp(timestamp), "] ", *cleaned, "\n"});

    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    DiskState& d = *m_disk;
    AppendOutcome outcome;
    const auto before = detail::fileIdentity(m_paths.rawCorpusURL);
    const bool countsCurrent =
        d.rawCountsValid && before == d.rawIdentity && d.rawCountsCursor == m_cursorState.lastOptimizedAt;
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(m_paths.rawCorpusURL, ec));
    const bool written = exists
                             ? detail::appendToExistingFile(m_paths.rawCorpusURL, line, true, &outcome.error)
                             : detail::writeFileAtomically(m_paths.rawCorpusURL, line, &outcome.error);
    if (!written) {
        outcome.status = AppendOutcome::Status::failed;
        return outcome;
    }
    // The counts follow the append without reading the log back, unless someone else
    // changed it since they were taken.
    if (countsCurrent && before) {
        const auto stamp = rawLineTimestamp(line);
        d.rawCounts.count += 1;
        d.rawCounts.pending +=
            !m_cursorState.lastOptimizedAt || !stamp || *stamp > *m_cursorState.lastOptimizedAt;
        d.rawIdentity = detail::fileIdentity(m_paths.rawCorpusURL);
    } else {
        d.rawCountsValid = false;
    }
    trimRawFileIfNeededLocked();
    const RawCounts counts = rawCountsLocked();
    publish(rawCountChanges(), [counts](CorpusStoreState& s) {
        s.rawUtteranceCount = counts.count;
        s.pendingIncrementalCount = counts.pending;
    });
    return outcome;
}

void CorpusStore::trimRawFileIfNeeded() {
    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    trimRawFileIfNeededLocked();
}

void CorpusStore::trimRawFileIfNeededLocked() {
    std::error_code ec;
    const auto size = fs::file_size(m_paths.rawCorpusURL, ec);
    if (ec || size <= rawTrimSizeThreshold)
        return;
    if (rawCountsLocked().count <= maxRawHotLines + rawTrimSlackLines)
        return;
    const auto lines = readAllRawLinesLocked();
    if (lines.size() <= static_cast<std::size_t>(maxRawHotLines))
        return;
    // The oldest lines move to the yearly archives; none is deleted. A year whose
    // archive cannot take them keeps them in the log.
    const auto firstKept = lines.end() - maxRawHotLines;
    const std::string currentYear = DateFormats::formatTimestamp(m_clock->now()).substr(0, 4);
    const auto buckets = bucketsByYear(lines.begin(), firstKept, currentYear);
    const auto archived = archiveLinesLocked(buckets);
    std::vector<std::string> kept;
    std::string year = currentYear;
    for (auto it = lines.begin(); it != firstKept; ++it) {
        if (rawLineTimestamp(*it))
            year = it->substr(1, 4);
        if (!archived.at(year))
            kept.push_back(*it);
    }
    kept.insert(kept.end(), firstKept, lines.end());
    if (kept.size() != lines.size())
        detail::writeFileAtomically(m_paths.rawCorpusURL, detail::joinLines(kept));
    m_disk->rawCountsValid = false;
}

std::map<std::string, bool>
CorpusStore::archiveLinesLocked(const std::map<std::string, std::vector<std::string>>& buckets) {
    std::map<std::string, bool> archived;
    if (buckets.empty())
        return archived;
    std::error_code ec;
    fs::create_directories(m_paths.archiveDirectory, ec);
    for (const auto& [year, bucket] : buckets) {
        const fs::path file = m_paths.archiveDirectory / detail::concat({"raw-", year, ".txt"});
        const std::string text = detail::joinLines(bucket);
        // An archive that exists is only ever appended to (on a line of its own); when
        // that, or creating a new one, fails, its lines stay in the log.
        archived[year] = fs::exists(fs::symlink_status(file, ec))
                             ? detail::appendToExistingFile(file, text, true)
                             : detail::writeFileAtomically(file, text);
    }
    return archived;
}

void CorpusStore::archiveOldRawUtterancesIfNeeded(Time asOf) {
    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    archiveOldRawUtterancesLocked(asOf);
}

void CorpusStore::archiveOldRawUtterancesLocked(Time asOf) {
    const auto identity = detail::fileIdentity(m_paths.rawCorpusURL);
    const auto lines = readAllRawLinesLocked();
    // The log read here also gives the counts, so loading reads it once.
    DiskState& d = *m_disk;
    d.rawCounts = {static_cast<long long>(lines.size()), pendingCountLocked(lines)};
    d.rawIdentity = identity;
    d.rawCountsCursor = m_cursorState.lastOptimizedAt;
    d.rawCountsValid = true;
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
    auto archived = archiveLinesLocked(buckets);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!bucketOf[i] || !archived[*bucketOf[i]])
            kept.push_back(lines[i]);
    if (kept.size() == lines.size())
        return;
    detail::writeFileAtomically(m_paths.rawCorpusURL, detail::joinLines(kept));
    m_disk->rawCountsValid = false;
}

void CorpusStore::clearRawCorpus() {
    std::lock_guard lock(m_mutex);
    FolderGuard guard(*this);
    detail::writeFileAtomically(m_paths.rawCorpusURL, "");
    m_disk->rawCountsValid = false;
    m_cursorState.lastOptimizedAt.reset();
    m_cursorState.lastOptimizedLineCount = 0;
    writeCursorLocked();
    publish(rawCountChanges(), [](CorpusStoreState& s) {
        s.rawUtteranceCount = 0;
        s.pendingIncrementalCount = 0;
    });
}

} // namespace pellucast
