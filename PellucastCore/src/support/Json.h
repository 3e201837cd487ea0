#pragma once

// The one pretty JSON form of every file the core writes, and the tolerant field
// readers shared by the rule and metrics files.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::detail {

/// Parses any JSON document; discarded when it is not valid JSON or nests deeper than
/// kMaxJsonDepth. Never throws.
nlohmann::json parseJson(std::string_view bytes);

/// Parses a document whose top level must be an object; none (and why in `error`) when it
/// is not valid JSON, nests deeper than kMaxJsonDepth or is not an object. Never throws.
std::optional<nlohmann::json> parseObject(std::string_view bytes, std::string* error);

/// parseObject for a rule file, which must also not be larger than kMaxRuleFileBytes.
std::optional<nlohmann::json> parseRuleFile(std::string_view bytes, std::string* error);

/// Indented, keys sorted, "/" and non-ASCII unescaped; invalid UTF-8 becomes U+FFFD.
std::string prettyJson(const nlohmann::json& value);

/// The integer under `key`, or none when missing or of another type (floats, too-large
/// unsigned values and booleans included).
std::optional<long long> integerField(const nlohmann::json& object, const char* key);
/// The array under `key` when every element is a string; none otherwise.
std::optional<std::vector<std::string>> stringArrayField(const nlohmann::json& object, const char* key);
std::optional<std::string> stringField(const nlohmann::json& object, const char* key);

} // namespace pellucast::detail
