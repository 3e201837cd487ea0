#include "pellucast/DateFormats.h"

#include "DateFormatsInternal.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace pellucast {

namespace {

// Bumped by setLocalTimeZone so that every thread's cached formats pick up the new zone.
std::atomic<unsigned> g_zoneGeneration{0};
std::mutex g_zoneMutex;

UDate toUDate(Time t) {
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

Time fromUDate(UDate d) {
    auto ms = std::chrono::milliseconds(static_cast<long long>(std::llround(d)));
    return Time(std::chrono::duration_cast<Time::duration>(ms));
}

} // namespace

unsigned detail::localZoneGeneration() {
    return g_zoneGeneration.load(std::memory_order_acquire);
}

struct FixedDateFormat::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

FixedDateFormat::FixedDateFormat(std::string_view pattern, Zone zone) : m_impl(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return;
    f->setLenient(false);
    std::lock_guard lock(g_zoneMutex);
    f->adoptTimeZone(zone == Zone::utc ? icu::TimeZone::createTimeZone("Etc/UTC")
                                       : icu::TimeZone::createDefault());
    m_impl->format = std::move(f);
}

FixedDateFormat::~FixedDateFormat() = default;
FixedDateFormat::FixedDateFormat(FixedDateFormat&&) noexcept = default;
FixedDateFormat& FixedDateFormat::operator=(FixedDateFormat&&) noexcept = default;

std::string FixedDateFormat::format(Time time) const {
    if (!m_impl || !m_impl->format)
        return {};
    icu::UnicodeString out;
    m_impl->format->format(toUDate(time), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::optional<Time> FixedDateFormat::parse(std::string_view text) const {
    if (!m_impl || !m_impl->format || text.empty())
        return std::nullopt;
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition pos(0);
    UDate d = m_impl->format->parse(s, pos);
    if (pos.getErrorIndex() != -1 || pos.getIndex() != s.length())
        return std::nullopt;
    return fromUDate(d);
}

namespace DateFormats {

namespace {

enum Kind { timestamp, day, snapshot, iso, kindCount };

const FixedDateFormat& cached(Kind kind) {
    struct Cache {
        unsigned generation = ~0u;
        std::unique_ptr<FixedDateFormat> formats[kindCount];
    };
    thread_local Cache cache;
    unsigned generation = g_zoneGeneration.load(std::memory_order_acquire);
    if (cache.generation != generation) {
        for (auto& f : cache.formats)
            f.reset();
        cache.generation = generation;
    }
    auto& slot = cache.formats[kind];
    if (!slot) {
        switch (kind) {
        case timestamp:
            slot = std::make_unique<FixedDateFormat>(timestampPattern);
            break;
        case day:
            slot = std::make_unique<FixedDateFormat>(dayPattern);
            break;
        case snapshot:
            slot = std::make_unique<FixedDateFormat>(snapshotPattern);
            break;
        default:
            slot = std::make_unique<FixedDateFormat>("yyyy-MM-dd'T'HH:mm:ssXXX", FixedDateFormat::Zone::utc);
            break;
        }
    }
    return *slot;
}

} // namespace

std::string formatTimestamp(Time time) {
    return cached(timestamp).format(time);
}
std::optional<Time> parseTimestamp(std::string_view text) {
    return cached(timestamp).parse(text);
}
std::string formatDay(Time time) {
    return cached(day).format(time);
}
std::optional<Time> parseDay(std::string_view text) {
    return cached(day).parse(text);
}
std::string formatSnapshotTime(Time time) {
    return cached(snapshot).format(time);
}
std::optional<Time> parseSnapshotTime(std::string_view text) {
    return cached(snapshot).parse(text);
}

std::string formatIso8601(Time time) {
    return cached(iso).format(std::chrono::floor<std::chrono::seconds>(time));
}

std::optional<Time> parseIso8601(std::string_view text) {
    return cached(iso).parse(text);
}

bool setLocalTimeZone(std::string_view olsonId) {
    icu::UnicodeString id =
        icu::UnicodeString::fromUTF8(icu::StringPiece(olsonId.data(), static_cast<int32_t>(olsonId.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return false;
    {
        std::lock_guard lock(g_zoneMutex);
        icu::TimeZone::adoptDefault(zone.release());
    }
    g_zoneGeneration.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

} // namespace DateFormats
} // namespace pellucast
