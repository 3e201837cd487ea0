#include "settings/SpeechLocaleOption.h"

#include <algorithm>
#include <array>
#include <string>

namespace pellucast {

namespace {

using O = SpeechLocaleOption;

struct OptionInfo {
    O::Value value;
    std::string_view id;
    std::string_view displayName;
};

constexpr std::array<OptionInfo, 14> kOptions = {{
    {O::enUS, "en-US", "English (US)"},
    {O::enGB, "en-GB", "English (UK)"},
    {O::zhCN, "zh-CN", "简体中文（普通话）"},
    {O::zhTW, "zh-TW", "繁體中文（國語）"},
    {O::zhHK, "zh-HK", "繁體中文（粵語）"},
    {O::jaJP, "ja-JP", "日本語"},
    {O::koKR, "ko-KR", "한국어"},
    {O::esES, "es-ES", "Español (España)"},
    {O::esMX, "es-MX", "Español (México)"},
    {O::frFR, "fr-FR", "Français (France)"},
    {O::frCA, "fr-CA", "Français (Canada)"},
    {O::deDE, "de-DE", "Deutsch"},
    {O::itIT, "it-IT", "Italiano"},
    {O::ptBR, "pt-BR", "Português (Brasil)"},
}};

// Tested in order on the lower-cased string; the first prefix that matches decides.
constexpr std::array<std::pair<std::string_view, O::Value>, 18> kPrefixes = {{
    {"zh-hk", O::zhHK},
    {"yue", O::zhHK},
    {"zh-tw", O::zhTW},
    {"zh-hant", O::zhTW},
    {"zh", O::zhCN},
    {"en-gb", O::enGB},
    {"en", O::enUS},
    {"ja", O::jaJP},
    {"ko", O::koKR},
    {"es-mx", O::esMX},
    {"es-419", O::esMX},
    {"es-us", O::esMX},
    {"es", O::esES},
    {"fr-ca", O::frCA},
    {"fr", O::frFR},
    {"de", O::deDE},
    {"it", O::itIT},
    {"pt", O::ptBR},
}};

constexpr std::array<SpeechLocaleOption, 14> kAll = {O::enUS, O::enGB, O::zhCN, O::zhTW, O::zhHK,
                                                     O::jaJP, O::koKR, O::esES, O::esMX, O::frFR,
                                                     O::frCA, O::deDE, O::itIT, O::ptBR};

const OptionInfo& info(O::Value v) {
    return kOptions[static_cast<std::size_t>(v)];
}

} // namespace

std::span<const SpeechLocaleOption> SpeechLocaleOption::allCases() {
    return kAll;
}

std::string_view SpeechLocaleOption::id() const {
    return info(m_value).id;
}

std::string_view SpeechLocaleOption::displayName() const {
    return info(m_value).displayName;
}

std::optional<SpeechLocaleOption> SpeechLocaleOption::fromRawValue(std::string_view raw) {
    for (const OptionInfo& o : kOptions)
        if (o.id == raw)
            return o.value;
    return std::nullopt;
}

SpeechLanguageProfile SpeechLocaleOption::profile() const {
    return SpeechLanguageProfile::from(id());
}

std::optional<SpeechLocaleOption> SpeechLocaleOption::parse(std::string_view s) {
    std::string normalized(s);
    std::replace(normalized.begin(), normalized.end(), '_', '-');
    if (auto exact = fromRawValue(normalized))
        return exact;
    // Locale identifiers are ASCII; lower-casing the ASCII letters is all the prefixes need.
    std::transform(normalized.begin(), normalized.end(), normalized.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const auto& [prefix, value] : kPrefixes)
        if (normalized.starts_with(prefix))
            return value;
    return std::nullopt;
}

} // namespace pellucast
