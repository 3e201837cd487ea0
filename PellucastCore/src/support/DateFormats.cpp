#include "pellucast/support/DateFormats.h"

#include "support/DateFormatsInternal.h"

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

// Time counts nanoseconds, which reach only from 1678 to 2262, and callers add and
// subtract years and compare with now. A stamp outside 1900–2099 cannot come from this
// system's clock, so it reads as unparseable instead of overflowing that arithmetic.
constexpr UDate kEarliestMilliseconds = -2208988800000.0; // 1900-01-01T00:00:00Z
constexpr UDate kEndMilliseconds = 4102444800000.0;       // 2100-01-01T00:00:00Z

std::optional<Time> fromUDate(UDate d) {
    if (!(d >= kEarliestMilliseconds && d < kEndMilliseconds))
        return std::nullopt;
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
namespace {

int digits(std::string_view s, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Every append re-reads the whole log and every stamp in it, and a full ICU parse costs
// microseconds. Canonical stamps of real dates are resolved from the start of their
// local hour instead, which ICU parses once per hour and thread. An hour whose start
// does not parse (skipped by a clock change) or whose offset changes inside it goes to
// ICU for each stamp, so the result is always ICU's.
std::optional<Time> fastParseTimestamp(std::string_view text, bool& handled) {
    handled = false;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;

    struct HourCache {
        unsigned generation = ~0u;
        std::map<std::string, std::optional<Time>, std::less<>> starts; // none: ask ICU
    };
    thread_local HourCache cache;
    const unsigned generation = g_zoneGeneration.load(std::memory_order_acquire);
    if (cache.generation != generation || cache.starts.size() > 4096) {
        cache.starts.clear();
        cache.generation = generation;
    }
    const std::string_view key = text.substr(0, 13);
    auto it = cache.starts.find(key);
    if (it == cache.starts.end()) {
        std::string start(key);
        auto first = cached(timestamp).parse(start + ":00:00");
        auto last = cached(timestamp).parse(start + ":59:59");
        std::optional<Time> regular;
        if (first && last && *last - *first == std::chrono::seconds(3599))
            regular = first;
        it = cache.starts.emplace(std::move(start), regular).first;
    }
    if (!it->second)
        return std::nullopt;
    handled = true;
    return *it->second + std::chrono::seconds(minute * 60 + second);
}

} // namespace

std::optional<Time> parseTimestamp(std::string_view text) {
    bool handled = false;
    auto fast = fastParseTimestamp(text, handled);
    return handled ? fast : cached(timestamp).parse(text);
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
