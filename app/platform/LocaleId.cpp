#include "platform/LocaleId.h"

#include <algorithm>
#include <cctype>

namespace pellucast::platform {

std::optional<LocaleParts> parseLocale(std::string_view id) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : id) {
        if (c == '-' || c == '_') {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(std::move(current));
    auto allOf = [](const std::string& s, int (*pred)(int)) {
        return std::all_of(s.begin(), s.end(), [pred](unsigned char c) { return pred(c) != 0; });
    };
    LocaleParts out;
    if (parts[0].size() < 2 || parts[0].size() > 3 || !allOf(parts[0], std::isalpha))
        return std::nullopt;
    for (char c : parts[0])
        out.language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 1; i < parts.size() && out.region.empty(); ++i) {
        const std::string& p = parts[i];
        if ((p.size() == 2 && allOf(p, std::isalpha)) || (p.size() == 3 && allOf(p, std::isdigit)))
            for (char c : p)
                out.region += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string preferredRegion(const std::string& language) {
    if (language == "en")
        return "US";
    if (language == "pt")
        return "BR";
    if (language == "zh")
        return "CN";
    std::string upper;
    for (char c : language)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::optional<std::string> matchLocale(std::string_view id, const std::vector<std::string>& available) {
    auto wanted = parseLocale(id);
    if (!wanted)
        return std::nullopt;
    auto has = [&](const std::string& locale) {
        return std::find(available.begin(), available.end(), locale) != available.end();
    };
    if (has(wanted->canonical()))
        return wanted->canonical();
    if (!wanted->region.empty())
        return std::nullopt;
    LocaleParts preferred{wanted->language, preferredRegion(wanted->language)};
    if (has(preferred.canonical()))
        return preferred.canonical();
    for (const std::string& locale : available)
        if (auto parts = parseLocale(locale); parts && parts->language == wanted->language)
            return locale;
    return std::nullopt;
}

} // namespace pellucast::platform
