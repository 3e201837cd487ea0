#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/cleaning/TextPostProcessor.h"

#include "GrowthSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace pellucast;
namespace T = pellucast::TextPostProcessor;
using P = SpeechLanguageProfile;
using Strings = std::vector<std::string>;

namespace {

// A negative corpus holding only the given lists (the profile baseline still applies).
NegativeCorpus negative(Strings leading = {}, Strings inlineFillers = {}, Strings stutter = {},
                        Strings catchphrases = {}, Strings protectedWords = {}, Strings neverRemove = {}) {
    NegativeCorpus c;
    c.leadingFillers = std::move(leading);
    c.inlineFillers = std::move(inlineFillers);
    c.stutterWords = std::move(stutter);
    c.catchphrases = std::move(catchphrases);
    c.protectedReduplications = std::move(protectedWords);
    c.neverRemove = std::move(neverRemove);
    return c;
}

PositiveCorpus positive(std::vector<std::pair<std::string, Strings>> rules, Strings neverReplace = {}) {
    PositiveCorpus c;
    for (auto& [to, from] : rules)
        c.entries.push_back(PositiveEntry::make(to, from));
    c.neverReplace = std::move(neverReplace);
    return c;
}

} // namespace

TEST(NormalizePunctuation, Table) {
    struct Case {
        const char* in;
        const char* out;
        P::Value profile = P::en;
    } cases[] = {
        {"你好 ，世界", "你好，世界"},
        {"你好， 世界", "你好，世界"},
        {"（ 备注 ）", "（备注）"},
        {"好的，。", "好的。"},
        {"好的。，", "好的。"},
        {"真的？！", "真的！"},
        {"好的。。。", "好的。"},
        {"Hello , world .", "Hello, world."},
        {"Really ?", "Really?"},
        {"Really ?", "Really ?", P::fr},
        {"Attention : oui", "Attention : oui", P::fr},
        {"Attention : oui", "Attention: oui", P::de},
        {"yes,, no", "yes, no"},
        {"yes, , no", "yes, no"},
        {"ok,.", "ok."},
        {"ok, ?", "ok?"},
        {"a  b", "a b"},
        {"a\tb", "a\tb"},
        {"a\t\tb", "a b"},
        {"a\u3000\u3000b", "a\u3000\u3000b"},
        {"  padded \n", "padded"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string once = T::normalizePunctuation(c.in, c.profile);
        EXPECT_EQ(once, c.out) << c.in;
        EXPECT_EQ(T::normalizePunctuation(once, c.profile), once) << "idempotent: " << c.in;
    }
}

TEST(NegativeCorpusPass, Table) {
    struct Case {
        const char* in;
        const char* out;
        NegativeCorpus rules;
        P::Value profile = P::en;
    } cases[] = {
        // Leading fillers: repeated, with capitalisation restored.
        {"Um, uh, so we start.", "So we start.", negative({"um", "uh"})},
        {"um so", "so", negative({"um", "uh"})},
        {"Umbrella", "Umbrella", negative({"um", "uh"})},
        {"ummm, ok", "ummm, ok", negative({"um", "uh"})},
        {"um", "um", negative({"um"})}, // no separator after the filler
        {"嗯，那个，我们开始吧", "我们开始吧", negative({"嗯", "那个"}), P::zhCN},
        // ... also when the new start is a protected word (only that occurrence).
        {"Um, so so good", "So so good", negative({"um"}, {}, {}, {}, {"so so"})},
        {"Um, so so good", "So so good", P(P::en).defaultNegativeCorpus()},
        {"um, so so good", "so so good", negative({"um"}, {}, {}, {}, {"so so"})},
        {"Um, ελα ελα, ελα ελα", "Ελα ελα, ελα ελα", negative({"um"}, {}, {}, {}, {"ελα ελα"})},
        {"So so good", "So so good", negative({"um"}, {}, {}, {}, {"so so"})},
        {"嗯我们开始吧", "嗯我们开始吧", negative({"嗯", "那个"}), P::zhCN},
        // Inline fillers.
        {"It was, like, great", "It was, great", negative({}, {"like"})},
        {"I like it", "I  it", negative({}, {"like"})},
        {"likely", "likely", negative({}, {"like"})},
        {"LIKE, it works", " it works", negative({}, {"like"})},
        {"我觉得，就是，挺好的", "我觉得，挺好的", negative({}, {"就是"}), P::zhCN},
        {"我就是想说", "我想说", negative({}, {"就是"}), P::zhCN},
        // Stutters.
        {"我我我觉得", "我觉得", negative(), P::zhCN},
        {"哈哈哈", "哈哈哈", negative(), P::zhCN},
        {"然后然后然后", "然后", negative(), P::zhCN},
        {"哈哈哈哈哈哈", "哈哈哈哈哈哈", negative(), P::zhCN},
        {"哈哈哈哈哈哈", "哈哈", negative(), P::en},
        {"the the the end", "the end", negative()},
        {"Ha ha ha", "Ha ha ha", negative()},
        {"no no no", "no no no", negative()},
        {"I I think", "I I think", negative()},
        {"I I think", "I think", negative({}, {}, {"I"})},
        {"The, the plan", "The plan", negative({}, {}, {"the"})},
        {"这个这个问题", "这个问题", negative({}, {}, {"这个"}), P::zhCN},
        {"这个 这个问题", "这个 这个问题", negative({}, {}, {"这个"}), P::zhCN},
        {"그 그 사람", "그 사람", negative({}, {}, {"그"}), P::ko},
        {"你看看", "你看看", negative({}, {}, {"看"}), P::zhCN},
        // Protected words and never-remove.
        {"他一直呃逆", "他一直呃逆", negative({}, {"呃"}), P::zhCN},
        {"他一直呃逆", "他一直逆", negative({}, {"呃"}), P::zhTW},
        {"I like it", "I like it", negative({}, {"like"}, {}, {}, {}, {"Like"})},
        {"you know it, you know, works", "you know it, you know, works",
         negative({}, {}, {}, {"you know"}, {}, {"YOU KNOW"})},
        {"had had had had", "had had had had", negative({}, {}, {"had"})},
        // Catchphrases and blank entries.
        {"So, you know, it works", "So, it works", negative({}, {}, {}, {"you know"})},
        {"nothing here", "nothing here", negative({" ", ""}, {"\t"}, {""}, {"  "})},
        {"", "", negative({"um"})},
        // Rule entries full of pattern syntax match literally.
        {"a (b) c", "a  c", negative({}, {"(b)"})},
        {"x $1 y", "xy", negative({}, {"$1"})}, // a symbol makes it non-Latin: spaces go too
        {"[?*+] ok", " ok", negative({}, {"[?*+]"})},
        {"a.b axb", "a.b ", negative({}, {"axb"})},
        {"测试\\E(啊)啊", "测试啊", negative({}, {"\\E(啊)"}), P::zhCN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T::applyNegativeCorpus(c.in, c.rules, c.profile), c.out)
            << c.in << " [" << P(c.profile).rawValue() << "]";
}

TEST(NegativeCorpusPass, ShieldingSurvivesEveryStep) {
    // A protected word inside a filler, a stutter and a catchphrase is restored exactly,
    // in its own case, and a shorter protected word inside a longer one is restored too.
    auto rules = negative({"bye"}, {"bye"}, {"bye"}, {"bye bye now"}, {"Bye Bye"});
    EXPECT_EQ(T::applyNegativeCorpus("Bye bye, BYE BYE now", rules, P::en), "Bye bye, BYE BYE now");

    auto nested = negative({}, {"考虑"}, {}, {}, {"考虑考虑"});
    EXPECT_EQ(T::applyNegativeCorpus("我们考虑考虑吧", nested, P::zhCN), "我们考虑考虑吧");
    EXPECT_EQ(T::applyNegativeCorpus("我们考虑吧", nested, P::zhCN), "我们吧");

    // Text that merely looks like a placeholder passes through untouched.
    std::string lookalike = "\uE000MU0\uE001 um";
    EXPECT_EQ(T::applyNegativeCorpus(lookalike, negative({}, {"um"}), P::en), "\uE000MU0\uE001 ");
}

TEST(StandaloneAndTriples, Helpers) {
    EXPECT_EQ(T::removeStandalonePhrase("you know", "It is, you know, fine"), "It is, fine");
    EXPECT_EQ(T::removeStandalonePhrase("you know", "you know, fine"), " fine");
    EXPECT_EQ(T::removeStandalonePhrase("就是", "就是，好"), "好");
    EXPECT_EQ(T::collapseTripleStutters("我我我的的的嘻嘻嘻"), "我的嘻嘻嘻");
    EXPECT_EQ(T::collapseTripleLatinStutters("The the the, OH oh oh, don't don't don't"),
              "The, OH oh oh, don't");
    EXPECT_EQ(T::collapseTripleLatinStutters("go go"), "go go");
}

TEST(PositiveCorpusPass, Table) {
    struct Case {
        const char* in;
        const char* out;
        Strings matched;
        PositiveCorpus rules;
    } cases[] = {
        {"I use Github daily", "I use GitHub daily", {"GitHub"}, positive({{"GitHub", {"github"}}})},
        {"githubber", "githubber", {}, positive({{"GitHub", {"github"}}})},
        {"GitHub", "GitHub", {"GitHub"}, positive({{"GitHub", {"github"}}})},
        {"GitHub", "GitHub", {}, positive({{"GitHub", {"GitHub"}}})},
        {"clawed code is here",
         "Claude Code is here",
         {"Claude Code"},
         positive({{"Claude", {"clawed"}}, {"Claude Code", {"clawed code"}}})},
        {"I dock her image", "I Docker image", {"Docker"}, positive({{"Docker", {"dock her"}}})},
        {"I dock her image", "I dock her image", {}, positive({{"Docker", {"dock her"}}}, {"Dock Her"})},
        {"我叫张散啊", "我叫张三啊", {"张三"}, positive({{"张三", {"张散"}}})},
        {"github and GITHUB", "GitHub and GitHub", {"GitHub", "GitHub"}, positive({{"GitHub", {"github"}}})},
        {"abc", "First", {"First"}, positive({{"First", {"abc"}}, {"Second", {"abc"}}})},
        {"x abc", "x abc", {}, positive({{"  ", {"abc"}}})},
        {"ME电脑和苹过", "M1电脑和苹果", {"M1电脑", "苹果"}, PositiveCorpus::defaultValue()},
        // Greedy from the left: an earlier shorter match wins over a later longer one.
        {"ab cd", "X cd", {"X"}, positive({{"X", {"ab"}}, {"Y", {"b cd"}}})},
        // Replaced spans are never looked at again.
        {"甲甲", "乙甲乙甲", {"乙甲", "乙甲"}, positive({{"乙甲", {"甲"}}})},
        // Canonically equivalent characters match.
        {"cafe\u0301 time", "Café time", {"Café"}, positive({{"Café", {"caf\u00e9"}}})},
        // Latin boundaries use Latin word characters only: Han neighbours do not block.
        {"用github吧", "用GitHub吧", {"GitHub"}, positive({{"GitHub", {"github"}}})},
        {"ÉCOLE", "école", {"école"}, positive({{"école", {"ecole", "École"}}})},
        // CR LF is one character; a variant may end just before it and start just after it.
        {"git\r\ngithub\r\n",
         "GitHub\r\nGitHub\r\n",
         {"GitHub", "GitHub"},
         positive({{"GitHub", {"github", "git"}}})},
    };
    for (const auto& c : cases) {
        auto r = T::applyPositiveCorpus(c.in, c.rules.entries, c.rules.neverReplace);
        EXPECT_EQ(r.text, c.out) << c.in;
        EXPECT_EQ(r.matchedTargets, c.matched) << c.in;
    }
}

TEST(Pipeline, Table) {
    struct Case {
        const char* in;
        bool enabled;
        CleaningResult expected;
        NegativeCorpus rules = negative();
        PositiveCorpus pos = PositiveCorpus::empty();
    } cases[] = {
        {"   ", true, {"", {}, false}},
        {"", false, {"", {}, false}},
        {"  Hello,, world  ", false, {"Hello,, world", {}, false}},
        {"Hello ,world", true, {"Hello,world", {}, true}},
        {"  hello  ", true, {"hello", {}, false}},
        {"um.", true, {"um.", {}, false}, negative({"um"})},           // fall back to the normalised input
        {"um, um", true, {"um, um", {}, false}, negative({}, {"um"})}, // everything removed
        {"，好的", true, {"好的", {}, true}},
        {"Um, I like github",
         true,
         {"I GitHub", {"GitHub"}, true},
         negative({"um"}, {"like"}),
         positive({{"GitHub", {"github"}}})},
        {"GitHub", true, {"GitHub", {"GitHub"}, false}, negative(), positive({{"GitHub", {"github"}}})},
        {"github", true, {"github", {}, false}, negative(), positive({}, {"github"})},
        {"嗯，我我我觉得ME芯片不错",
         true,
         {"我觉得M1芯片不错", {"M1芯片"}, true},
         P(P::zhCN).defaultNegativeCorpus(),
         PositiveCorpus::defaultValue()},
    };
    for (const auto& c : cases) {
        P profile = c.in[0] && static_cast<unsigned char>(c.in[0]) >= 0x80 ? P::zhCN : P::en;
        auto r = T::processWithStats(c.in, c.enabled, c.rules, c.pos, profile);
        EXPECT_EQ(r, c.expected) << c.in << " -> " << r.text;
        EXPECT_EQ(T::process(c.in, c.enabled, c.rules, c.pos, profile), c.expected.text) << c.in;
        const auto compiled = T::CompiledRules::compile(c.rules, c.pos, profile);
        EXPECT_EQ(T::processWithStats(c.in, c.enabled, compiled), c.expected) << c.in << " (compiled)";
        EXPECT_EQ(T::process(c.in, c.enabled, compiled), c.expected.text) << c.in << " (compiled)";
    }
}

// A handle keeps its rules when the shared cache has long moved on to others.
TEST(Pipeline, CompiledRulesOutliveTheCache) {
    const auto rules =
        T::CompiledRules::compile(negative({"um"}, {"like"}), positive({{"GitHub", {"git hub"}}}), P::en);
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        T::process("filler", true, negative({std::string("f").append(n)}),
                   positive({{std::string("T").append(n), {std::string("v").append(n)}}}), P::en);
    }
    const auto r = T::processWithStats("Um, I like git hub", true, rules);
    EXPECT_EQ(r.text, "I GitHub");
    EXPECT_EQ(r.matchedPositiveTargets, Strings{"GitHub"});
}

TEST(Predicates, Table) {
    for (const char* s : {"a", "3", "😀\uFE0F", "é", " x "})
        EXPECT_TRUE(T::isMeaningfulUtterance(s)) << s;
    for (const char* s : {"。。。", "?!", "   ", "😀😀", "", "$ + €", "\u3000"})
        EXPECT_FALSE(T::isMeaningfulUtterance(s)) << s;

    for (const char* s : {"Claude Code", "don't", "GitHub", "e-mail", "3D", "123", "ỹ"})
        EXPECT_TRUE(T::isLatinWordOrPhrase(s)) << s;
    for (const char* s : {"A+B", "哈哈", "예", "", "...", "Ω", "a哈"})
        EXPECT_FALSE(T::isLatinWordOrPhrase(s)) << s;

    for (const char* s : {"_", "ỹ", "é", "ß", "ő", "Z", "7"})
        EXPECT_TRUE(T::isLatinWordChar(s)) << s;
    for (const char* s : {"'", "-", "×", "+", " ", "α", "я", "汉", "한", ""})
        EXPECT_FALSE(T::isLatinWordChar(s)) << s;
}

// ASCII text takes shortcuts past ICU; they must agree with the Unicode rules.
TEST(TextConventions, Table) {
    struct Trim {
        const char* in;
        const char* out;
    } trims[] = {
        {" \t\v\f\r\nab c\r\n ", "ab c"},
        {"\x1f ab \x1c", "\x1f ab \x1c"}, // information separators are not white space here
        {"\u00a0ab\u3000\u0085", "ab"},
        {"   ", ""},
    };
    for (const auto& c : trims)
        EXPECT_EQ(text::trim(c.in), c.out) << c.in;

    struct Count {
        const char* in;
        std::size_t characters;
    } counts[] = {{"a\r\nb", 3}, {"\n\r", 2}, {"\r\n\r\n", 2}, {"e\u0301", 1}, {"ab", 2}, {"", 0}};
    for (const auto& c : counts)
        EXPECT_EQ(text::characterCount(c.in), c.characters) << c.in;

    EXPECT_EQ(text::nfc("e\u0301"), "\u00e9");
    EXPECT_EQ(text::nfc("a\r\n"), "a\r\n");
    EXPECT_TRUE(text::canonicallyEqual("e\u0301", "\u00e9"));
    EXPECT_FALSE(text::canonicallyEqual("abc", "abd"));
    EXPECT_FALSE(text::canonicallyEqual("ABC", "abc"));
}

TEST(Pipeline, SurvivesHostileInput) {
    auto rules = P(P::en).defaultNegativeCorpus();
    rules.inlineFillers.push_back("(((");
    rules.catchphrases.push_back("\\");
    rules.stutterWords.push_back("[a-");
    auto pos = positive({{"X", {"(a|b)*", "\xff\xfe"}}});
    std::string invalid = "\xc3\x28 um \xa0\xa1 hello \xf0\x28\x8c\x28";
    auto r = T::processWithStats(invalid, true, rules, pos, P::en);
    EXPECT_TRUE(T::isMeaningfulUtterance(r.text));

    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "um the the the github, like, 哈哈哈 ";
    auto large = T::processWithStats(big, true, rules, positive({{"GitHub", {"github"}}}), P::en);
    EXPECT_EQ(large.matchedPositiveTargets.size(), 20000u);
}

TEST(Pipeline, ConcurrentCallsAgree) {
    auto rules = P(P::en).defaultNegativeCorpus();
    auto pos = positive({{"GitHub", {"github"}}, {"Docker", {"dock her"}}});
    auto expected = T::processWithStats("Um, the the github and dock her", true, rules, pos, P::en);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Alternate rule sets so the caches are filled and evicted concurrently.
                const std::string n = std::to_string(i % 7);
                auto other = positive({{std::string("T").append(n), {std::string("v").append(n)}}});
                T::process("v3 text", true, rules, other, P::en);
                if (T::processWithStats("Um, the the github and dock her", true, rules, pos, P::en) !=
                    expected)
                    ++mismatches;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(expected.text, "The GitHub and Docker");
}

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Every pass scans its text a bounded number of times.
TEST(Growth, EveryPassIsLinear) {
    const auto en = P(P::en);
    const auto defaults = en.defaultNegativeCorpus();
    const auto pos = positive({{"GitHub", {"github"}}, {"Docker", {"dock her"}}, {"张三", {"张散"}}});
    struct Case {
        const char* name;
        std::string piece;
        std::function<void(const std::string&)> run;
        int pieces = 500; // enough for a quadratic term to dominate
    } cases[] = {
        {"punctuation", "a , b  ，c 。。 ,, ", [&](const std::string& t) { T::normalizePunctuation(t, en); }},
        {"protected words", "that that ",
         [&](const std::string& t) {
             T::applyNegativeCorpus(t, negative({}, {}, {}, {}, {"that that"}), en);
         }},
        {"leading fillers", "um ",
         [&](const std::string& t) { T::applyNegativeCorpus(t, negative({"um"}), en); }, 8000},
        {"triple stutters", "the the the 我我我 ",
         [&](const std::string& t) { T::applyNegativeCorpus(t, negative(), en); }, 4000},
        {"inline fillers and stutter words", "like I I so, you know, ",
         [&](const std::string& t) {
             T::applyNegativeCorpus(t, negative({}, {"like"}, {"I"}, {"you know"}), en);
         }},
        {"positive replacement", "github and dock her 张散 ",
         [&](const std::string& t) { T::applyPositiveCorpus(t, pos.entries, {}); }},
        {"pipeline", "Um, so so the the the github, like, 5 % ok. ",
         [&](const std::string& t) { T::processWithStats(t, true, defaults, pos, en); }},
    };
    for (const auto& c : cases) {
        const std::string small = repeated(c.piece, c.pieces);
        const std::string large = repeated(c.piece, 8 * c.pieces);
        const test::Growth growth =
            test::eightfoldGrowth([&](int pieces) { c.run(pieces == c.pieces ? small : large); }, c.pieces);
        EXPECT_LT(growth.memory, test::kLinearMemoryLimit)
            << c.name << ": 8x the text asks for " << growth.memory << "x the memory";
        EXPECT_LT(growth.time, test::kLinearTimeLimit)
            << c.name << ": 8x the text costs " << growth.time << "x";
    }
}

TEST(Pipeline, PreparedRulesCleanTheSame) {
    auto rules = negative({"um"}, {"like"}, {}, {"prepared only here"});
    auto pos = positive({{"Prepared", {"prepped only here"}}});
    EXPECT_FALSE(T::isPrepared(rules, pos, P::en));
    T::prepare(rules, pos, P::en);
    EXPECT_TRUE(T::isPrepared(rules, pos, P::en));
    EXPECT_FALSE(T::isPrepared(rules, pos, P::de));
    EXPECT_EQ(T::process("Um, like prepped only here", true, rules, pos, P::en), "Prepared");
}
