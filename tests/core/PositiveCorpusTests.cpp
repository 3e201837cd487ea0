#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/support/JsonLimits.h"

#include "GrowthSupport.h"

#include <gtest/gtest.h>

#include <set>

using pellucast::PositiveCorpus;
using pellucast::PositiveEntry;
using Strings = std::vector<std::string>;

namespace {

PositiveCorpus read(const std::string& json) {
    auto c = PositiveCorpus::fromJson(json);
    EXPECT_TRUE(c) << json;
    return c.value_or(PositiveCorpus{});
}

} // namespace

TEST(PositiveCorpus, NormalisesTrimsAndDropsSelfMappingVariants) {
    auto c = read(R"({"entries":[{"to":" Kubernetes ","from":["cooper netties","Kubernetes"," "]}]})");
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].to, "Kubernetes");
    EXPECT_EQ(c.entries[0].from, Strings{"cooper netties"});
    EXPECT_EQ(c.version, 2);
    EXPECT_TRUE(c.neverReplace.empty());

    auto dropped = read(R"({"entries":[{"to":"A","from":["A"," ",""]},{"to":"  ","from":["x"]}]})");
    EXPECT_TRUE(dropped.entries.empty());

    // Canonically equivalent variants are the same variant.
    auto nfc = read("{\"entries\":[{\"to\":\"caf\\u00e9\",\"from\":[\"cafe\\u0301\",\"kaffee\"]}]}");
    ASSERT_EQ(nfc.entries.size(), 1u);
    EXPECT_EQ(nfc.entries[0].from, Strings{"kaffee"});
}

TEST(PositiveCorpus, MergesEntriesWithTheSameTarget) {
    auto c = read(R"({"entries":[
        {"to":"GitHub","from":["get hub"],"hits":3,"last_hit":"2025-01-05"},
        {"to":"Docker","from":["dock her"]},
        {"to":"GitHub ","from":["get hub","git hub","git hub"],"hits":7,"last_hit":"2024-12-30","note":"n2"}]})");
    ASSERT_EQ(c.entries.size(), 2u);
    const PositiveEntry& g = c.entries[0];
    EXPECT_EQ(g.to, "GitHub");
    EXPECT_EQ(g.from, (Strings{"get hub", "git hub"}));
    EXPECT_EQ(g.hits, 7);
    EXPECT_EQ(g.lastHit, "2025-01-05");
    EXPECT_EQ(g.note, "n2");
    EXPECT_EQ(c.entries[1].to, "Docker");

    auto later = read(R"({"entries":[{"to":"X","from":["x"],"note":"first"},
                                     {"to":"X","from":["y"],"last_hit":"2025-02-01","note":"second"}]})");
    ASSERT_EQ(later.entries.size(), 1u);
    EXPECT_EQ(later.entries[0].lastHit, "2025-02-01");
    EXPECT_EQ(later.entries[0].note, "first");
}

TEST(PositiveCorpus, OneMalformedEntryVoidsTheArray) {
    EXPECT_TRUE(read(R"({"entries":[{"to":"A","from":["a"]},{"from":["b"]}]})").entries.empty());

    auto fallback = read(R"({"entries":[{"to":"A","from":["a"]},{"to":5}],
                            "replacements":[{"from":"fig ma","to":"Figma"}]})");
    ASSERT_EQ(fallback.entries.size(), 1u);
    EXPECT_EQ(fallback.entries[0].to, "Figma");
}

TEST(PositiveCorpus, TolerantEntryFields) {
    auto c = read(R"({"entries":[{"to":"X","from":"y","reason":"r","hits":-4,"last_hit":"yesterday"},
                                 {"to":"Z","from":["z"],"hits":"9","last_hit":null,"note":"","reason":"why"}]})");
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries[0].from, Strings{"y"});
    EXPECT_EQ(c.entries[0].note, "r");
    EXPECT_EQ(c.entries[0].hits, -4);
    EXPECT_EQ(c.entries[0].lastHit, "yesterday");
    EXPECT_EQ(c.entries[1].hits, 0);
    EXPECT_FALSE(c.entries[1].lastHit);
    EXPECT_EQ(c.entries[1].note, "why");
}

TEST(PositiveCorpus, ReadsLegacyReplacements) {
    auto c = read(R"({"replacements":[{"from":"fig ma","to":"Figma","reason":"homophone"},
                                      {"from":"figmar","to":"Figma","note":"ignored"},
                                      {"from":"same","to":" same "},
                                      {"from":"fig ma","to":"Figma"}]})");
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].to, "Figma");
    EXPECT_EQ(c.entries[0].from, (Strings{"fig ma", "figmar"}));
    EXPECT_EQ(c.entries[0].hits, 0);
    EXPECT_FALSE(c.entries[0].lastHit);
    EXPECT_EQ(c.entries[0].note, "homophone");

    auto emptyNote = read(R"({"replacements":[{"from":"a","to":"B","note":"","reason":"r"}]})");
    ASSERT_EQ(emptyNote.entries.size(), 1u);
    EXPECT_EQ(emptyNote.entries[0].note, ""); // a present note wins even when empty

    EXPECT_TRUE(read(R"({"replacements":[{"from":"a","to":"B","note":5}]})").entries.empty());
    EXPECT_EQ(read(R"({"replacements":[{"from":"a","to":"B","note":null}]})").entries.size(), 1u);
}

TEST(PositiveCorpus, WritesTheCurrentShape) {
    PositiveCorpus c;
    c.entries = {PositiveEntry::make("Docker", {"dock her"}),
                 PositiveEntry::make("K8s", {"kates"}, 2, "2025-03-01", "n/a")};
    std::string json = c.toJson();
    EXPECT_EQ(json.find("hits\": 0"), std::string::npos);
    EXPECT_EQ(json.find("never_replace"), std::string::npos);
    EXPECT_NE(json.find("\"last_hit\": \"2025-03-01\""), std::string::npos);
    EXPECT_NE(json.find("n/a"), std::string::npos);
    EXPECT_LT(json.find("\"entries\""), json.find("\"version\""));
    EXPECT_LT(json.find("\"from\""), json.find("\"to\""));

    auto back = read(json);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].hits, 2);
    EXPECT_EQ(back.entries[1].note, "n/a");
    EXPECT_NE(back.entries[0].id, c.entries[0].id);
    EXPECT_NE(back, c); // fresh ids on every reading

    auto legacy = read(R"({"replacements":[{"from":"a","to":"B"}]})").toJson();
    EXPECT_EQ(legacy.find("replacements"), std::string::npos);
    EXPECT_EQ(read(R"({"entries":[], "never_replace":[]})").toJson().find("never_replace"),
              std::string::npos);
}

TEST(PositiveCorpus, DefaultValueAndIds) {
    const PositiveCorpus& d = PositiveCorpus::defaultValue();
    EXPECT_EQ(d.totalVariantCount(), 3);
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries[0].to, "M1电脑");
    EXPECT_EQ(d.entries[2].from, Strings{"苹过"});
    EXPECT_EQ(d.entries[1].note, "常见同音");
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) {
        std::string id = PositiveEntry::make("a", {"b"}).id;
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_FALSE(PositiveCorpus::fromJson("[1]"));
}

TEST(PositiveCorpus, RefusesOversizedAndDeeplyNestedDocuments) {
    std::string error;
    const std::string padding(pellucast::kMaxRuleFileBytes, ' ');
    EXPECT_FALSE(PositiveCorpus::fromJson("{\"entries\": []}" + padding, &error));
    EXPECT_EQ(error, "larger than 20 MB");
    EXPECT_TRUE(PositiveCorpus::fromJson("{\"entries\": []}" + padding.substr(20)));
    EXPECT_FALSE(PositiveCorpus::fromJson("{\"entries\": [" + std::string(50000, '{'), &error));
    EXPECT_EQ(error, "nested deeper than 256 levels");
}

TEST(PositiveCorpus, MergingGrowsLinearlyWithTheVariants) {
    // One target listed twice, its variants repeated: every variant is looked up once.
    auto document = [](int variants) {
        std::string from;
        for (int i = 0; i < variants; ++i)
            from += (i ? ",\"v" : "\"v") + std::to_string(i % (variants / 2)) + "\"";
        return "{\"entries\": [{\"to\": \"T\", \"from\": [" + from + "]}, {\"to\": \"T \", \"from\": [" +
               from + "]}]}";
    };
    const std::string small = document(2000), large = document(16000);
    ASSERT_EQ(read(large).entries.at(0).from.size(), 8000u);
    const pellucast::test::Growth growth = pellucast::test::eightfoldGrowth(
        [&](int n) { PositiveCorpus::fromJson(n == 2000 ? small : large); }, 2000);
    EXPECT_LT(growth.memory, pellucast::test::kLinearMemoryLimit)
        << "8x the variants ask for " << growth.memory << "x the memory";
    EXPECT_LT(growth.time, pellucast::test::kLinearTimeLimit)
        << "8x the variants cost " << growth.time << "x";
}
