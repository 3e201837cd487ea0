#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellucast {

/// How recently a positive rule fired: `hot` (within 90 days, never, or an unreadable
/// day), `warm` (at most 365 days), `dormant` (longer).
enum class RuleTemperature : std::uint8_t { hot, warm, dormant };

/// "hot", "warm" or "dormant".
std::string_view rawValue(RuleTemperature temperature);
/// Exactly one of the three raw values; anything else gives none.
std::optional<RuleTemperature> ruleTemperatureFromRawValue(std::string_view raw);
/// The JSON form: the raw value as a JSON string.
std::string toJson(RuleTemperature temperature);
std::optional<RuleTemperature> ruleTemperatureFromJson(std::string_view json);

/// The hit data of one positive target as the metrics file keeps it.
struct RuleMetric {
    long long hits = 0;
    std::optional<std::string> lastHit; ///< local day "yyyy-MM-dd"

    /// Strict reader: an object with an integer "hits" and a "last_hit" that is missing,
    /// null or a string; anything else gives none.
    static std::optional<RuleMetric> fromJson(std::string_view json);
    /// Compact form; "last_hit" only when present.
    std::string toJson() const;

    bool operator==(const RuleMetric&) const = default;
};

} // namespace pellucast
