#include "StoreTestSupport.h"

#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/RuleHeat.h"

#include <cmath>

using namespace pellucast;
using store_test::at;

namespace {

class RuleHeat : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(DateFormats::setLocalTimeZone("UTC")); }
};

PositiveEntry entry(std::string to, long long hits, std::optional<std::string> lastHit) {
    return PositiveEntry::make(std::move(to), {"x"}, hits, std::move(lastHit));
}

} // namespace

TEST_F(RuleHeat, DaysHeatAndTemperature) {
    using std::chrono::seconds;
    const Time day = at("2025-01-01 00:00:00");
    struct Case {
        const char* name;
        long long hits;
        std::optional<std::string> lastHit;
        Time asOf;
        double days;
        double heat;
        RuleTemperature temperature;
    } cases[] = {
        {"never hit", 0, std::nullopt, day, 0, 1, RuleTemperature::hot},
        {"empty day", 4, "", day, 0, 5, RuleTemperature::hot},
        {"18:00 on the day", 0, "2025-01-01", at("2025-01-01 18:00:00"), 0.75, std::exp2(-0.75 / 30),
         RuleTemperature::hot},
        {"30 days", 9, "2025-01-01", day + seconds(30 * 86400), 30, 5, RuleTemperature::hot},
        {"exactly 90 days", 0, "2025-01-01", day + seconds(90 * 86400), 90, 0.125, RuleTemperature::hot},
        {"90 days and a second", 0, "2025-01-01", day + seconds(90 * 86400 + 1), 90 + 1.0 / 86400,
         std::exp2(-(90 + 1.0 / 86400) / 30), RuleTemperature::warm},
        {"exactly 365 days", 0, "2025-01-01", day + seconds(365 * 86400), 365, std::exp2(-365.0 / 30),
         RuleTemperature::warm},
        {"over a year", 0, "2025-01-01", day + seconds(365 * 86400 + 1), 365 + 1.0 / 86400,
         std::exp2(-(365 + 1.0 / 86400) / 30), RuleTemperature::dormant},
        {"impossible date", 3, "2025-13-45", day, 0, 4, RuleTemperature::hot},
        {"not a date", 3, "yesterday", day, 0, 4, RuleTemperature::hot},
        {"day with trailing text", 3, "2025-01-01x", day + seconds(400 * 86400), 0, 4, RuleTemperature::hot},
        {"future", 1, "2025-02-01", day, 0, 2, RuleTemperature::hot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PositiveEntry e = entry("T", c.hits, c.lastHit);
        EXPECT_NEAR(e.daysSinceLastHit(c.asOf), c.days, 1e-9);
        EXPECT_NEAR(e.heatScore(c.asOf), c.heat, 1e-9);
        EXPECT_EQ(e.temperature(c.asOf), c.temperature);
    }
}

TEST_F(RuleHeat, DaysStartAtLocalMidnight) {
    ASSERT_TRUE(DateFormats::setLocalTimeZone("Asia/Tokyo"));
    PositiveEntry e = entry("T", 0, "2025-01-02");
    // 2025-01-02 00:00 in Tokyo is 2025-01-01 15:00 UTC; 18 hours later is 0.75 days.
    EXPECT_NEAR(e.daysSinceLastHit(Time(std::chrono::seconds(1735743600 + 18 * 3600))), 0.75, 1e-9);
    ASSERT_TRUE(DateFormats::setLocalTimeZone("UTC"));
}

TEST_F(RuleHeat, TopContextualTerms) {
    const Time now = at("2025-06-01 12:00:00");
    PositiveCorpus c;
    c.entries = {
        entry("Beta", 0, std::nullopt),
        entry("Alpha", 0, std::nullopt),
        entry(" Hot ", 10, "2025-05-31"),
        entry("Warm", 100, "2025-01-01"),
        entry("Dormant", 100, "2023-01-01"),
        entry("abcdefghijklmnopqrstuvwxy", 50, "2025-06-01"), // 25 characters
        entry("abcdefghijklmnopqrstuvwx", 0, "2025-04-01"),   // 24 characters, cooling
        entry("\xE5\xAD\x97\xE5\xAD\x97", 1, std::nullopt),   // "字字"
    };
    EXPECT_EQ(c.topContextualTerms(100, now),
              (std::vector<std::string>{"Hot", "\xE5\xAD\x97\xE5\xAD\x97", "Alpha", "Beta",
                                        "abcdefghijklmnopqrstuvwx"}));
    EXPECT_EQ(c.topContextualTerms(2, now), (std::vector<std::string>{"Hot", "\xE5\xAD\x97\xE5\xAD\x97"}));
    EXPECT_TRUE(c.topContextualTerms(0, now).empty());
}

TEST_F(RuleHeat, DormantEntries) {
    const Time now = at("2025-06-01 12:00:00");
    PositiveCorpus c;
    c.entries = {entry("A", 1, "2024-06-02"), entry("B", 1, "2024-05-31"), entry("C", 0, std::nullopt),
                 entry("D", 2, "2023-01-01")};
    auto dormant = c.dormantEntries(now);
    ASSERT_EQ(dormant.size(), 2u);
    EXPECT_EQ(dormant[0].to, "B");
    EXPECT_EQ(dormant[1].to, "D");
    c.entries.erase(c.entries.begin() + 1, c.entries.end());
    EXPECT_TRUE(c.dormantEntries(now).empty());
}

TEST_F(RuleHeat, TemperatureAndMetricJson) {
    EXPECT_EQ(toJson(RuleTemperature::dormant), "\"dormant\"");
    EXPECT_EQ(ruleTemperatureFromJson("\"warm\""), RuleTemperature::warm);
    EXPECT_EQ(ruleTemperatureFromJson("\"Warm\""), std::nullopt);
    EXPECT_EQ(ruleTemperatureFromJson("1"), std::nullopt);

    struct Case {
        const char* json;
        std::optional<RuleMetric> metric;
    } cases[] = {
        {R"({"hits":12,"last_hit":"2025-06-01"})", RuleMetric{12, "2025-06-01"}},
        {R"({"hits":3})", RuleMetric{3, std::nullopt}},
        {R"({"hits":3,"last_hit":null})", RuleMetric{3, std::nullopt}},
        {R"({"hits":"3"})", std::nullopt},
        {R"({"hits":3,"last_hit":5})", std::nullopt},
        {R"({"last_hit":"2025-06-01"})", std::nullopt},
        {R"([3])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleMetric::fromJson(c.json), c.metric) << c.json;
    EXPECT_EQ(RuleMetric({4, std::nullopt}).toJson(), R"({"hits":4})");
    EXPECT_EQ(RuleMetric({4, "2025-01-01"}).toJson(), R"({"hits":4,"last_hit":"2025-01-01"})");
}

TEST_F(RuleHeat, FixedFormatsAreStrict) {
    EXPECT_EQ(DateFormats::formatTimestamp(at("2025-06-01 14:03:27")), "2025-06-01 14:03:27");
    EXPECT_FALSE(DateFormats::parseTimestamp("2025-06-01 14:03:27 "));
    EXPECT_FALSE(DateFormats::parseTimestamp("2025-02-30 10:00:00"));
    EXPECT_FALSE(DateFormats::parseDay("2025-13-45"));
    EXPECT_EQ(DateFormats::parseDay("2025-06-01"), at("2025-06-01 00:00:00"));
    auto snap = DateFormats::parseSnapshotTime("20250601_140327_512");
    ASSERT_TRUE(snap);
    EXPECT_EQ(*snap, at("2025-06-01 14:03:27") + std::chrono::milliseconds(512));
    EXPECT_EQ(DateFormats::formatSnapshotTime(*snap), "20250601_140327_512");

    EXPECT_EQ(DateFormats::parseIso8601("2025-06-01T12:03:27Z"), at("2025-06-01 12:03:27"));
    EXPECT_EQ(DateFormats::parseIso8601("2025-06-01T14:03:27+02:00"), at("2025-06-01 12:03:27"));
    EXPECT_FALSE(DateFormats::parseIso8601("2025-06-01T12:03:27.500Z"));
    EXPECT_FALSE(DateFormats::parseIso8601("2025-06-01 12:03:27"));
    EXPECT_EQ(DateFormats::formatIso8601(at("2025-06-01 12:03:27") + std::chrono::milliseconds(900)),
              "2025-06-01T12:03:27Z");
}

TEST_F(RuleHeat, TimestampParsingAgreesWithTheFullFormatAcrossClockChanges) {
    const char* stamps[] = {
        "2025-03-30 01:59:59", "2025-03-30 02:30:00", "2025-03-30 03:00:00", "2025-10-26 01:59:59",
        "2025-10-26 02:00:00", "2025-10-26 02:30:00", "2025-10-26 02:59:59", "2025-10-26 03:00:00",
        "2025-10-05 01:59:59", "2025-10-05 02:15:00", "2025-10-05 02:45:00", "2025-04-06 01:15:00",
        "2025-04-06 01:45:00", "2024-02-29 12:00:00", "2025-02-29 12:00:00", "2025-06-31 12:00:00",
        "2025-06-01 24:00:00", "2025-06-01 23:59:60", "2025-6-01 12:00:00",  "0000-01-01 00:00:00",
    };
    for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "America/Sao_Paulo"}) {
        ASSERT_TRUE(DateFormats::setLocalTimeZone(zone));
        FixedDateFormat full(DateFormats::timestampPattern);
        for (const char* stamp : stamps)
            EXPECT_EQ(DateFormats::parseTimestamp(stamp), full.parse(stamp)) << zone << " " << stamp;
    }
    ASSERT_TRUE(DateFormats::setLocalTimeZone("UTC"));
}
