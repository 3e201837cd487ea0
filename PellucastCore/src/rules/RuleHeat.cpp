#include "pellucast/rules/RuleHeat.h"

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "support/DateFormatsInternal.h"
#include "support/Json.h"

#include <algorithm>
#include <cmath>

namespace pellucast {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kHalfLifeDays = 30.0;
constexpr double kHotDays = 90.0;
constexpr double kWarmDays = 365.0;
constexpr std::size_t kMaxContextualTermCharacters = 24;

// Signed days from the local midnight of the entry's last-hit day; none when there is
// no readable day.
std::optional<double> rawDaysSince(const PositiveEntry& entry, Time asOf) {
    if (!entry.lastHit || entry.lastHit->empty())
        return std::nullopt;
    auto start = PositiveEntry::dayFormatter().parse(*entry.lastHit);
    if (!start)
        return std::nullopt;
    return std::chrono::duration<double>(asOf - *start).count() / kSecondsPerDay;
}

} // namespace

std::string_view rawValue(RuleTemperature temperature) {
    switch (temperature) {
    case RuleTemperature::hot:
        return "hot";
    case RuleTemperature::warm:
        return "warm";
    case RuleTemperature::dormant:
        return "dormant";
    }
    return "hot";
}

std::optional<RuleTemperature> ruleTemperatureFromRawValue(std::string_view raw) {
    for (auto t : {RuleTemperature::hot, RuleTemperature::warm, RuleTemperature::dormant})
        if (raw == rawValue(t))
            return t;
    return std::nullopt;
}

std::string toJson(RuleTemperature temperature) {
    return nlohmann::json(std::string(rawValue(temperature))).dump();
}

std::optional<RuleTemperature> ruleTemperatureFromJson(std::string_view json) {
    auto value = detail::parseJson(json);
    if (!value.is_string())
        return std::nullopt;
    return ruleTemperatureFromRawValue(value.get<std::string>());
}

std::optional<RuleMetric> RuleMetric::fromJson(std::string_view json) {
    auto value = detail::parseJson(json);
    if (!value.is_object())
        return std::nullopt;
    auto hits = detail::integerField(value, "hits");
    if (!hits)
        return std::nullopt;
    RuleMetric m{*hits, std::nullopt};
    auto last = value.find("last_hit");
    if (last != value.end() && !last->is_null()) {
        if (!last->is_string())
            return std::nullopt;
        m.lastHit = last->get<std::string>();
    }
    return m;
}

std::string RuleMetric::toJson() const {
    nlohmann::json j = {{"hits", hits}};
    if (lastHit)
        j["last_hit"] = *lastHit;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const FixedDateFormat& PositiveEntry::dayFormatter() {
    // Formats are not thread-safe; each thread gets its own, re-made when the local
    // time zone is changed for tests.
    thread_local FixedDateFormat format(DateFormats::dayPattern);
    thread_local unsigned generation = detail::localZoneGeneration();
    if (unsigned now = detail::localZoneGeneration(); now != generation) {
        format = FixedDateFormat(DateFormats::dayPattern);
        generation = now;
    }
    return format;
}

double PositiveEntry::daysSinceLastHit(Time asOf) const {
    return std::max(0.0, rawDaysSince(*this, asOf).value_or(0.0));
}

double PositiveEntry::heatScore(Time asOf) const {
    return static_cast<double>(hits + 1) * std::exp2(-daysSinceLastHit(asOf) / kHalfLifeDays);
}

RuleTemperature PositiveEntry::temperature(Time asOf) const {
    auto days = rawDaysSince(*this, asOf);
    if (!days || *days <= kHotDays)
        return RuleTemperature::hot;
    return *days <= kWarmDays ? RuleTemperature::warm : RuleTemperature::dormant;
}

std::vector<PositiveEntry> PositiveCorpus::dormantEntries(Time asOf) const {
    std::vector<PositiveEntry> out;
    for (const auto& e : entries)
        if (e.temperature(asOf) == RuleTemperature::dormant)
            out.push_back(e);
    return out;
}

std::vector<std::string> PositiveCorpus::topContextualTerms(std::size_t limit, Time asOf) const {
    struct Candidate {
        double score;
        const PositiveEntry* entry;
    };
    std::vector<Candidate> candidates;
    for (const auto& e : entries)
        if (e.temperature(asOf) == RuleTemperature::hot)
            candidates.push_back({e.heatScore(asOf), &e});
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return text::textOrderLess(a.entry->to, b.entry->to);
    });
    std::vector<std::string> terms;
    for (const auto& c : candidates) {
        if (terms.size() >= limit)
            break;
        std::string term = text::trim(c.entry->to);
        if (term.empty() || text::characterCount(term) > kMaxContextualTermCharacters)
            continue;
        terms.push_back(std::move(term));
    }
    return terms;
}

} // namespace pellucast
