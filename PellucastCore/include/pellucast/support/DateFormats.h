#pragma once

#include "pellucast/support/Time.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellucast {

/// A fixed-pattern date format (ICU pattern syntax) in the POSIX English locale
/// "en_US_POSIX", Gregorian calendar, with strict parsing: a text parses only when the
/// whole of it matches the pattern and names a real date. The zone is the local time
/// zone at construction, or UTC. One instance must not be used by two threads at once.
class FixedDateFormat {
  public:
    enum class Zone { local, utc };

    explicit FixedDateFormat(std::string_view pattern, Zone zone = Zone::local);
    ~FixedDateFormat();
    FixedDateFormat(FixedDateFormat&&) noexcept;
    FixedDateFormat& operator=(FixedDateFormat&&) noexcept;

    std::string format(Time time) const;
    /// None when the text does not match the pattern exactly, or names a moment before
    /// 1900 or after 2099 (out of reach of the arithmetic done with these times).
    std::optional<Time> parse(std::string_view text) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The fixed formats of the corpus folder. The functions are thread-safe (each thread
/// keeps its own formatters) and never throw.
namespace DateFormats {

inline constexpr std::string_view timestampPattern = "yyyy-MM-dd HH:mm:ss";
inline constexpr std::string_view dayPattern = "yyyy-MM-dd";
inline constexpr std::string_view snapshotPattern = "yyyyMMdd_HHmmss_SSS";

/// Raw log time stamps, "yyyy-MM-dd HH:mm:ss" in local time, e.g. "2025-06-01 14:03:27".
std::string formatTimestamp(Time time);
std::optional<Time> parseTimestamp(std::string_view text);

/// Local calendar days, "yyyy-MM-dd"; parsing gives the local midnight starting the day.
std::string formatDay(Time time);
std::optional<Time> parseDay(std::string_view text);

/// Snapshot folder times, "yyyyMMdd_HHmmss_SSS" in local time.
std::string formatSnapshotTime(Time time);
std::optional<Time> parseSnapshotTime(std::string_view text);

/// ISO 8601 internet date-time: written in UTC with whole seconds ("2025-06-01T12:03:27Z");
/// read with "Z" or a numeric offset, never with fractional seconds.
std::string formatIso8601(Time time);
std::optional<Time> parseIso8601(std::string_view text);

/// Makes `olsonId` ("UTC", "Europe/Berlin") the local time zone of every format used
/// from now on, in every thread. For tests and tools; false for an unknown zone.
bool setLocalTimeZone(std::string_view olsonId);

} // namespace DateFormats
} // namespace pellucast
