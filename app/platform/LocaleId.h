#pragma once

// Locale identifiers as the recognisers read them: "en_us", "en-Latn-US" and "EN" name
// a language and an optional region; the canonical form is "en-US".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::platform {

struct LocaleParts {
    std::string language;
    std::string region;
    std::string canonical() const { return region.empty() ? language : language + "-" + region; }
};

/// The language (2–3 letters, lowercased) and region (2 letters or 3 digits,
/// uppercased) of an identifier; none without a language subtag.
std::optional<LocaleParts> parseLocale(std::string_view id);

/// The region a bare language identifier stands for when several are installed.
std::string preferredRegion(const std::string& language);

/// The entry of `available` (canonical identifiers) that serves `id`: the same locale,
/// or for a bare language its preferred region, else any region of that language.
std::optional<std::string> matchLocale(std::string_view id, const std::vector<std::string>& available);

} // namespace pellucast::platform
