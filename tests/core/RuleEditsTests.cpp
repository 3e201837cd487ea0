// Checked rule edits: what is refused, what is written, and that the written files read
// back exactly as the operations intend.

#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/RuleEdits.h"

#include <gtest/gtest.h>

using namespace pellucast;
using nlohmann::json;

namespace {

const std::string kNegative = R"({"version":2,"leading_fillers":["um"],"inline_fillers":["uh"],
"stutter_words":[],"catchphrases":[],"protected_reduplications":[],"never_remove":[]})";

// Hits and a day the application wrote, an unknown key a person left, a legacy "reason".
const std::string kPositive = R"({"version":2,"entries":[
  {"to":"Kubernetes","from":["cooper netties","cube entities"],"hits":7,"last_hit":"2025-05-30"},
  {"to":"PostgreSQL","from":["post gress"],"reason":"db name"}],
 "never_replace":["Rust"],"x-comment":"kept by hand"})";

RuleEditResult edit(const json& ops, const std::optional<std::string>& negative = kNegative,
                    const std::optional<std::string>& positive = kPositive) {
    return editRuleFiles(negative, positive, ops);
}

} // namespace

TEST(RuleEdits, ABatchAppliesInOrderAndKeepsWhatItDoesNotTouch) {
    const auto r = edit(json::parse(R"([
        {"op":"add","list":"catchphrases","value":"you know"},
        {"op":"remove","list":"leading_fillers","value":"um"},
        {"op":"add_variants","to":"Kubernetes","from":["cube and eighties"]},
        {"op":"add_variants","to":"Grafana","from":["gra fauna"]},
        {"op":"set_note","to":"Grafana","note":"dashboards"},
        {"op":"remove_variants","to":"Kubernetes","from":["cube entities"]},
        {"op":"remove_entry","to":"PostgreSQL"},
        {"op":"add_never_replace","value":"Go"},
        {"op":"remove_never_replace","value":"Rust"}])"));
    ASSERT_TRUE(r.accepted) << r.summary();
    ASSERT_TRUE(r.negativeChanged && r.positiveChanged);

    const auto negative = NegativeCorpus::fromJson(r.negative);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->catchphrases, std::vector<std::string>{"you know"});
    EXPECT_TRUE(negative->leadingFillers.empty());
    EXPECT_EQ(negative->inlineFillers, std::vector<std::string>{"uh"});

    const auto positive = PositiveCorpus::fromJson(r.positive);
    ASSERT_TRUE(positive);
    ASSERT_EQ(positive->entries.size(), 2u);
    EXPECT_EQ(positive->entries[0].to, "Kubernetes");
    EXPECT_EQ(positive->entries[0].from, (std::vector<std::string>{"cooper netties", "cube and eighties"}));
    EXPECT_EQ(positive->entries[0].hits, 7);
    EXPECT_EQ(positive->entries[0].lastHit, "2025-05-30");
    EXPECT_EQ(positive->entries[1].to, "Grafana");
    EXPECT_EQ(positive->entries[1].note, "dashboards");
    EXPECT_EQ(positive->neverReplace, std::vector<std::string>{"Go"});
    // What the readers ignore is still the user's file.
    EXPECT_EQ(json::parse(r.positive)["x-comment"], "kept by hand");
}

TEST(RuleEdits, EveryInvalidOperationIsNamedAndNothingIsWritten) {
    const std::string longTerm(101, 'a');
    json manyVariants = json::array();
    for (int i = 0; i < 49; ++i)
        manyVariants.push_back(std::string("v").append(std::to_string(i)));
    const auto r = edit(json::array({
        {{"op", "rename"}, {"to", "x"}},
        {{"op", "add"}, {"list", "fillers"}, {"value", "hm"}},
        {{"op", "add"}, {"list", "catchphrases"}, {"value", "  "}},
        {{"op", "add"}, {"list", "catchphrases"}, {"value", "a\nb"}},
        {{"op", "add"}, {"list", "catchphrases"}, {"value", longTerm}},
        {{"op", "add"}, {"list", "leading_fillers"}, {"value", "um"}},
        // Canonically equal: precomposed and decomposed "é".
        {{"op", "add_variants"}, {"to", "caf\u00e9"}, {"from", json::array({"cafe\u0301"})}},
        {{"op", "add_variants"}, {"to", "Go"}, {"from", json::array()}},
        {{"op", "add_variants"}, {"to", "Go"}, {"from", json::array({"go lang", "go lang"})}},
        {{"op", "add_variants"}, {"to", "Kube"}, {"from", json::array({"cooper netties"})}},
        {{"op", "add_variants"}, {"to", "Kubernetes"}, {"from", manyVariants}},
        {{"op", "remove_variants"}, {"to", "PostgreSQL"}, {"from", json::array({"post gress"})}},
        {{"op", "remove_entry"}, {"to", "Nothing"}},
        {{"op", "set_note"}, {"to", "Kubernetes"}, {"note", 3}},
        {{"op", "add"}, {"list", "catchphrases"}, {"value", "ok"}, {"extra", 1}},
        {{"op", "add"}, {"list", "catchphrases"}, {"value", "fine"}}, // valid, still not written
    }));
    EXPECT_FALSE(r.accepted);
    EXPECT_TRUE(r.negative.empty());
    EXPECT_TRUE(r.positive.empty());
    ASSERT_EQ(r.verdicts.size(), 16u);
    const std::vector<std::string> expected = {
        "unknown operation",    "unknown list",     "is blank",
        "control character",    "longer than 100",  "already in leading_fillers",
        "equals the target",    "non-empty list",   "repeated",
        "already corrects to",  "would have 51",    "use remove_entry",
        "no entry corrects to", "must be a string", "unknown field",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FALSE(r.verdicts[i].valid) << i;
        EXPECT_NE(r.verdicts[i].reason.find(expected[i]), std::string::npos)
            << i << ": " << r.verdicts[i].reason;
    }
    EXPECT_TRUE(r.verdicts[15].valid);
    EXPECT_NE(r.summary().find("operation 0 (rename)"), std::string::npos);
}

TEST(RuleEdits, EditsStartFromWhatTheReaderMakesOfTheFile) {
    // A missing negative list stands for the built-in default: adding keeps the default.
    const auto added = edit(json::parse(R"([{"op":"add","list":"stutter_words","value":"the the"}])"),
                            std::string(R"({"version":2})"));
    ASSERT_TRUE(added.accepted) << added.summary();
    auto stutters = NegativeCorpus::fromJson(added.negative)->stutterWords;
    EXPECT_EQ(stutters.size(), NegativeCorpus::defaultValue().stutterWords.size() + 1);
    EXPECT_EQ(stutters.back(), "the the");

    // The old one-record-per-variant shape becomes entries, merged as the reader merges.
    const auto legacy = edit(json::parse(R"([{"op":"add_variants","to":"Nix","from":["nicks"]}])"), kNegative,
                             std::string(R"({"replacements":[{"from":"pie torch","to":"PyTorch"},
                                                            {"from":"pi torch","to":"PyTorch"}]})"));
    ASSERT_TRUE(legacy.accepted) << legacy.summary();
    const auto positive = PositiveCorpus::fromJson(legacy.positive);
    ASSERT_EQ(positive->entries.size(), 2u);
    EXPECT_EQ(positive->entries[0].from, (std::vector<std::string>{"pie torch", "pi torch"}));
    EXPECT_FALSE(json::parse(legacy.positive).contains("replacements"));

    // Two elements with one target are one entry: a new variant comes out last.
    const auto merged = edit(json::parse(R"([{"op":"add_variants","to":"Go","from":["gopher"]}])"), kNegative,
                             std::string(R"({"entries":[{"to":"Go","from":["go lang"]},
                                                       {"to":"Go ","from":["golang"]}]})"));
    ASSERT_TRUE(merged.accepted) << merged.summary();
    EXPECT_EQ(PositiveCorpus::fromJson(merged.positive)->entries.at(0).from,
              (std::vector<std::string>{"go lang", "golang", "gopher"}));
}

TEST(RuleEdits, AFileTheReaderCannotUseIsNotRewritten) {
    struct Case {
        const char* name;
        std::optional<std::string> negative;
        std::optional<std::string> positive;
        json op;
        const char* reason;
    };
    const json addVariant = json::parse(R"({"op":"add_variants","to":"A","from":["a a"]})");
    const json addFiller = json::parse(R"({"op":"add","list":"inline_fillers","value":"er"})");
    const Case cases[] = {
        {"not JSON", kNegative, std::string("{"), addVariant, "cannot be read"},
        {"missing", std::nullopt, kPositive, addFiller, "is missing"},
        {"entries voided by one element", kNegative,
         std::string(R"({"entries":[{"to":"A","from":["b"]},7]})"), addVariant, "entries[1]"},
        {"mistyped list", std::string(R"({"inline_fillers":"er"})"), kPositive, addFiller,
         "not a list of strings"},
    };
    for (const auto& c : cases) {
        const auto r = editRuleFiles(c.negative, c.positive, json::array({c.op}));
        EXPECT_FALSE(r.accepted) << c.name;
        ASSERT_EQ(r.verdicts.size(), 1u);
        EXPECT_NE(r.verdicts[0].reason.find(c.reason), std::string::npos)
            << c.name << ": " << r.verdicts[0].reason;
    }
    // A file nothing touches may be broken: the other one is still edited.
    EXPECT_TRUE(editRuleFiles(std::string("{"), kPositive, json::array({addVariant})).accepted);
}

TEST(RuleEdits, TheBatchItselfMustBeAListOfOperations) {
    for (const json& ops : {json(nullptr), json::array(), json::object(), json("add")})
        EXPECT_FALSE(edit(ops).accepted) << ops.dump();
    const json tooMany(std::vector<json>(kMaxRuleOpsPerBatch + 1, json::object()));
    EXPECT_FALSE(edit(tooMany).accepted);
}

TEST(RuleEdits, TheRevisionFollowsTheVersionAndEveryByte) {
    const std::string base = ruleRevision(3, kNegative, kPositive);
    EXPECT_EQ(base, ruleRevision(3, kNegative, kPositive));
    EXPECT_EQ(base.rfind("v3-", 0), 0u);
    EXPECT_NE(base, ruleRevision(4, kNegative, kPositive));
    EXPECT_NE(base, ruleRevision(3, kNegative + " ", kPositive));
    EXPECT_NE(base, ruleRevision(3, std::nullopt, kPositive));
    // Bytes moved from one file to the other are another state.
    EXPECT_NE(ruleRevision(1, std::string("ab"), std::string("c")),
              ruleRevision(1, std::string("a"), std::string("bc")));
}

// Within a batch, a new variant is checked against the variants as the earlier operations
// left them, and the entry named is the first that holds it.
TEST(RuleEdits, ANewVariantMeetsTheVariantsTheBatchLeft) {
    const std::string positive = R"({"entries":[{"to":"A","from":["x","shared"]},
                                                {"to":"B","from":["shared","y"]}]})";
    struct Case {
        const char* ops;
        const char* lastReason; // empty: the last operation is valid
    } cases[] = {
        {R"([{"op":"add_variants","to":"C","from":["X"]}])", ""},
        {R"([{"op":"add_variants","to":"C","from":["x"]}])", "already corrects to \"A\""},
        {R"([{"op":"remove_entry","to":"A"},{"op":"add_variants","to":"C","from":["x"]}])", ""},
        {R"([{"op":"remove_variants","to":"A","from":["x"]},
             {"op":"add_variants","to":"C","from":["x"]}])",
         ""},
        {R"([{"op":"remove_entry","to":"A"},{"op":"add_variants","to":"C","from":["shared"]}])",
         "already corrects to \"B\""},
        {R"([{"op":"add_variants","to":"C","from":["z"]},{"op":"add_variants","to":"D","from":["z"]}])",
         "already corrects to \"C\""},
        {R"([{"op":"add_variants","to":"C","from":["z"]},{"op":"add_variants","to":"C","from":["z"]}])",
         "already a variant of \"C\""},
        {R"([{"op":"add_variants","to":"A","from":["z"]},{"op":"remove_entry","to":"A"},
             {"op":"add_variants","to":"B","from":["z"]}])",
         ""},
    };
    for (const auto& c : cases) {
        const auto r = edit(json::parse(c.ops), kNegative, positive);
        const RuleOpVerdict& last = r.verdicts.back();
        if (*c.lastReason == '\0')
            EXPECT_TRUE(r.accepted) << c.ops << ": " << r.summary();
        else
            EXPECT_NE(last.reason.find(c.lastReason), std::string::npos) << c.ops << ": " << last.reason;
    }
}

// Problems the file already had do not refuse a batch; a problem the batch would make does.
TEST(RuleEdits, OnlyProblemsTheBatchWouldMakeRefuseIt) {
    const std::string split =
        R"({"entries":[{"to":"Go","from":["go lang"]},{"to":"Go ","from":["golang"]}]})";
    const auto kept =
        edit(json::parse(R"([{"op":"add_variants","to":"Go","from":["gopher"]}])"), kNegative, split);
    EXPECT_TRUE(kept.accepted) << kept.summary();

    const auto emptied = edit(json::parse(R"([{"op":"remove_variants","to":"Go","from":["go lang"]}])"),
                              kNegative, split);
    EXPECT_FALSE(emptied.accepted);
    ASSERT_EQ(emptied.problems.size(), 1u) << emptied.summary();
    EXPECT_NE(emptied.problems[0].find("no variant is left"), std::string::npos) << emptied.problems[0];
}

// The readings a batch hands over are what reading the bytes again gives.
TEST(RuleEdits, TheReadingsAreThoseOfTheBytes) {
    const auto r = edit(json::parse(R"([{"op":"add_variants","to":"Grafana","from":["gra fauna"]}])"));
    ASSERT_TRUE(r.accepted) << r.summary();
    EXPECT_FALSE(r.negativeBefore || r.negativeAfter); // no operation read the negative file
    ASSERT_TRUE(r.positiveBefore && r.positiveAfter);
    EXPECT_EQ(r.positiveBefore->toJson(), PositiveCorpus::fromJson(kPositive)->toJson());
    EXPECT_EQ(r.positiveAfter->toJson(), PositiveCorpus::fromJson(r.positive)->toJson());

    const auto n = edit(json::parse(R"([{"op":"add","list":"catchphrases","value":"you know"}])"));
    ASSERT_TRUE(n.accepted && n.negativeBefore && n.negativeAfter);
    EXPECT_EQ(*n.negativeBefore, *NegativeCorpus::fromJson(kNegative));
    EXPECT_EQ(*n.negativeAfter, *NegativeCorpus::fromJson(n.negative));
}
