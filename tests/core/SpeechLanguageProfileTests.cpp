#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/SpeechLanguageProfile.h"

#include <gtest/gtest.h>

using pellucast::SpeechLanguageProfile;
using P = SpeechLanguageProfile;

TEST(SpeechLanguageProfile, FromLocaleIdUsesOrderedPrefixes) {
    struct Case {
        const char* locale;
        P::Value expected;
    } cases[] = {
        {"zh_Hant_TW", P::zhTW}, {"zh-TW", P::zhTW}, {"zh-Hant", P::zhTW},     {"zh-Hant-HK", P::zhTW},
        {"zh-HK", P::zhHK},      {"zh_HK", P::zhHK}, {"yue-Hant-HK", P::zhHK}, {"zh-yue", P::zhHK},
        {"zh-Hans-CN", P::zhCN}, {"zh", P::zhCN},    {"zh-SG", P::zhCN},       {"zhx", P::zhCN},
        {"en-US", P::en},        {"en_GB", P::en},   {"nl-NL", P::en},         {"", P::en},
        {"auto", P::en},         {"pt-BR", P::pt},   {"pt_PT", P::pt},         {"es-419", P::es},
        {"es-MX", P::es},        {"fr-CA", P::fr},   {"delta", P::de},         {"ja-JP", P::ja},
        {"ko_KR", P::ko},        {"it-IT", P::it},   {"DE-de", P::de},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::from(c.locale), c.expected) << c.locale;
}

TEST(SpeechLanguageProfile, RawValuesRoundTripExactly) {
    ASSERT_EQ(P::allCases().size(), 11u);
    const char* raws[] = {"zh-CN", "zh-TW", "zh-HK", "en", "ja", "ko", "es", "fr", "de", "it", "pt"};
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(P::allCases()[i].rawValue(), raws[i]);
        EXPECT_EQ(P::fromRawValue(raws[i]), P::allCases()[i]);
        EXPECT_EQ(P::fromJson(P::allCases()[i].toJson()), P::allCases()[i]);
    }
    EXPECT_FALSE(P::fromRawValue("zh-cn"));
    EXPECT_FALSE(P::fromRawValue("EN"));
    EXPECT_FALSE(P::fromJson("\"english\""));
    EXPECT_FALSE(P::fromJson("3"));
    EXPECT_FALSE(P::fromJson("not json"));
    EXPECT_EQ(P(P::zhCN).toJson(), "\"zh-CN\"");
}

TEST(SpeechLanguageProfile, PerProfileFlags) {
    for (auto p : P::allCases()) {
        bool noSpaces = p == P::zhCN || p == P::zhTW || p == P::zhHK || p == P::ja;
        EXPECT_EQ(p.usesSpaceBetweenWords(), !noSpaces) << p.rawValue();
        EXPECT_EQ(p.preservesSpaceBeforeFrenchPunct(), p == P::fr) << p.rawValue();
    }
}

TEST(SpeechLanguageProfile, DefaultRuleListSizes) {
    struct Case {
        P::Value profile;
        std::size_t leading, inlineFillers, stutter, protectedWords, positive;
    } cases[] = {
        {P::zhCN, 9, 3, 32, 74, 3}, {P::zhTW, 9, 3, 20, 69, 0}, {P::zhHK, 6, 2, 19, 69, 0},
        {P::en, 6, 6, 18, 6, 0},    {P::ja, 7, 4, 10, 14, 0},   {P::ko, 4, 2, 11, 8, 0},
        {P::es, 3, 3, 16, 2, 0},    {P::fr, 4, 2, 21, 2, 0},    {P::de, 4, 3, 17, 2, 0},
        {P::it, 4, 2, 17, 3, 0},    {P::pt, 3, 3, 18, 2, 0},
    };
    for (const auto& c : cases) {
        P p(c.profile);
        auto neg = p.defaultNegativeCorpus();
        SCOPED_TRACE(std::string(p.rawValue()));
        EXPECT_EQ(neg.version, 2);
        EXPECT_EQ(neg.leadingFillers.size(), c.leading);
        EXPECT_EQ(neg.inlineFillers.size(), c.inlineFillers);
        EXPECT_EQ(neg.stutterWords.size(), c.stutter);
        EXPECT_EQ(neg.protectedReduplications.size(), c.protectedWords);
        EXPECT_TRUE(neg.catchphrases.empty());
        EXPECT_TRUE(neg.neverRemove.empty());
        EXPECT_EQ(p.systemBaselineProtectedReduplications(), neg.protectedReduplications);
        auto pos = p.defaultPositiveCorpus();
        EXPECT_EQ(pos.entries.size(), c.positive);
        EXPECT_EQ(pos.version, 2);
        EXPECT_TRUE(pos.neverReplace.empty());
    }
    EXPECT_EQ(P(P::zhTW).systemBaselineProtectedReduplications(),
              P(P::zhHK).systemBaselineProtectedReduplications());
    EXPECT_EQ(P(P::en).defaultNegativeCorpus().stutterWords.front(), "I");
    EXPECT_EQ(P(P::it).defaultNegativeCorpus().protectedReduplications[1], "piano piano");
    EXPECT_EQ(P(P::zhCN).defaultNegativeCorpus(), pellucast::NegativeCorpus::defaultValue());
}
