#include "pellucast/rules/SpeechLanguageProfile.h"

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "rules/DefaultRules.h"
#include "support/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace pellucast {

namespace {

using P = SpeechLanguageProfile;

struct ProfileInfo {
    P::Value value;
    std::string_view raw;
    bool spaceBetweenWords;
    bool frenchPunctSpace;
};

constexpr std::array<ProfileInfo, 11> kProfiles = {{
    {P::zhCN, "zh-CN", false, false},
    {P::zhTW, "zh-TW", false, false},
    {P::zhHK, "zh-HK", false, false},
    {P::en, "en", true, false},
    {P::ja, "ja", false, false},
    {P::ko, "ko", true, false},
    {P::es, "es", true, false},
    {P::fr, "fr", true, true},
    {P::de, "de", true, false},
    {P::it, "it", true, false},
    {P::pt, "pt", true, false},
}};

// Tested in order; the first prefix that matches decides.
constexpr std::array<std::pair<std::string_view, P::Value>, 14> kLocalePrefixes = {{
    {"zh-hk", P::zhHK},
    {"yue", P::zhHK},
    {"zh-yue", P::zhHK},
    {"zh-tw", P::zhTW},
    {"zh-hant", P::zhTW},
    {"zh", P::zhCN},
    {"ja", P::ja},
    {"ko", P::ko},
    {"es", P::es},
    {"fr", P::fr},
    {"de", P::de},
    {"it", P::it},
    {"pt", P::pt},
    {"", P::en},
}};

const ProfileInfo& info(P::Value v) {
    return kProfiles[static_cast<std::size_t>(v)];
}

} // namespace

std::span<const SpeechLanguageProfile> SpeechLanguageProfile::allCases() {
    static const std::array<SpeechLanguageProfile, 11> all = {zhCN, zhTW, zhHK, en, ja, ko,
                                                              es,   fr,   de,   it, pt};
    return all;
}

std::string_view SpeechLanguageProfile::rawValue() const {
    return info(m_value).raw;
}

std::optional<SpeechLanguageProfile> SpeechLanguageProfile::fromRawValue(std::string_view raw) {
    for (const auto& p : kProfiles)
        if (p.raw == raw)
            return SpeechLanguageProfile(p.value);
    return std::nullopt;
}

SpeechLanguageProfile SpeechLanguageProfile::from(std::string_view localeId) {
    std::string id(localeId);
    std::replace(id.begin(), id.end(), '_', '-');
    id = text::toLower(id);
    for (const auto& [prefix, value] : kLocalePrefixes)
        if (id.starts_with(prefix))
            return value;
    return en;
}

bool SpeechLanguageProfile::usesSpaceBetweenWords() const {
    return info(m_value).spaceBetweenWords;
}
bool SpeechLanguageProfile::preservesSpaceBeforeFrenchPunct() const {
    return info(m_value).frenchPunctSpace;
}

NegativeCorpus SpeechLanguageProfile::defaultNegativeCorpus() const {
    return detail::defaultNegativeCorpus(m_value);
}

PositiveCorpus SpeechLanguageProfile::defaultPositiveCorpus() const {
    return m_value == zhCN ? detail::defaultPositiveCorpusZhCN() : PositiveCorpus::empty();
}

const std::vector<std::string>& SpeechLanguageProfile::systemBaselineProtectedReduplications() const {
    return detail::defaultNegativeCorpus(m_value).protectedReduplications;
}

std::string SpeechLanguageProfile::toJson() const {
    return nlohmann::json(std::string(rawValue())).dump();
}

std::optional<SpeechLanguageProfile> SpeechLanguageProfile::fromJson(std::string_view json) {
    nlohmann::json value = detail::parseJson(json);
    if (!value.is_string())
        return std::nullopt;
    return fromRawValue(value.get_ref<const std::string&>());
}

} // namespace pellucast
