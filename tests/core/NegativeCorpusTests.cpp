#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/support/JsonLimits.h"

#include <gtest/gtest.h>

using pellucast::NegativeCorpus;

TEST(NegativeCorpus, TolerantReaderFallsBackPerField) {
    const NegativeCorpus& d = NegativeCorpus::defaultValue();

    auto empty = NegativeCorpus::fromJson("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, d);

    auto stringVersion = NegativeCorpus::fromJson(R"({"version": "3"})");
    ASSERT_TRUE(stringVersion);
    EXPECT_EQ(stringVersion->version, 2);

    auto floatVersion = NegativeCorpus::fromJson(R"({"version": 3.5, "leading_fillers": ["um"]})");
    ASSERT_TRUE(floatVersion);
    EXPECT_EQ(floatVersion->version, 2);
    EXPECT_EQ(floatVersion->leadingFillers, std::vector<std::string>{"um"});

    auto mixed = NegativeCorpus::fromJson(R"({"leading_fillers": ["um", 3], "version": 7})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->leadingFillers, d.leadingFillers);
    EXPECT_EQ(mixed->version, 7);

    auto nulls = NegativeCorpus::fromJson(R"({"catchphrases": null, "never_remove": "x", "extra": 1})");
    ASSERT_TRUE(nulls);
    EXPECT_TRUE(nulls->catchphrases.empty());
    EXPECT_TRUE(nulls->neverRemove.empty());

    auto kept = NegativeCorpus::fromJson(R"({"inline_fillers": [" um ", "um", ""], "stutter_words": []})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->inlineFillers,
              (std::vector<std::string>{" um ", "um", ""})); // nothing trimmed or deduplicated
    EXPECT_TRUE(kept->stutterWords.empty());
}

TEST(NegativeCorpus, RejectsWhatIsNotAJsonObject) {
    for (const char* bad : {"[]", "not json", "", "\"text\"", "{\"a\": ", "\xff\xfe{}"}) {
        std::string error;
        EXPECT_FALSE(NegativeCorpus::fromJson(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(NegativeCorpus, WritesAllKeysSortedAndRoundTrips) {
    const NegativeCorpus& d = NegativeCorpus::defaultValue();
    EXPECT_EQ(d.activeRuleCount(), 44);
    std::string json = d.toJson();
    EXPECT_NE(json.find("\"呃\""), std::string::npos) << "UTF-8 must not be escaped";
    const char* keys[] = {"catchphrases", "inline_fillers",           "leading_fillers",
                          "never_remove", "protected_reduplications", "stutter_words",
                          "version"};
    std::size_t last = 0;
    for (const char* key : keys) {
        std::size_t at = json.find(std::string("\"") + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_EQ(NegativeCorpus::fromJson(json), d);

    NegativeCorpus slash;
    slash.catchphrases = {"and/or"};
    EXPECT_NE(slash.toJson().find("and/or"), std::string::npos);
}

TEST(NegativeCorpus, SurvivesDeeplyNestedAndHugeDocuments) {
    // Nesting up to the limit reads (the field falls back); deeper is refused as invalid.
    auto nestedField = [](std::size_t depth) {
        return "{\"leading_fillers\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    auto deep = NegativeCorpus::fromJson(nestedField(pellucast::kMaxJsonDepth));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->leadingFillers, NegativeCorpus::defaultValue().leadingFillers);
    std::string error;
    EXPECT_FALSE(NegativeCorpus::fromJson(nestedField(pellucast::kMaxJsonDepth + 1), &error));
    EXPECT_NE(error.find("nested deeper than 256"), std::string::npos) << error;
    EXPECT_FALSE(NegativeCorpus::fromJson(std::string(50000, '[')));
    // Brackets inside strings are text, not nesting.
    auto bracketed = NegativeCorpus::fromJson("{\"catchphrases\": [\"" + std::string(1000, '[') + "\\\"\"]}");
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->catchphrases, std::vector<std::string>{std::string(1000, '[') + "\""});

    std::string huge = "{\"catchphrases\": [";
    for (int i = 0; i < 20000; ++i)
        huge += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    huge += "]}";
    auto big = NegativeCorpus::fromJson(huge);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->catchphrases.size(), 20000u);
}
