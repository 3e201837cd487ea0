#include "support/Json.h"

#include "pellucast/support/JsonLimits.h"

#include <limits>

namespace pellucast {

bool jsonNestsDeeperThan(std::string_view bytes, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace pellucast

namespace pellucast::detail {

nlohmann::json parseJson(std::string_view bytes) {
    if (jsonNestsDeeperThan(bytes))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

std::optional<nlohmann::json> parseObject(std::string_view bytes, std::string* error) {
    if (jsonNestsDeeperThan(bytes)) {
        if (error)
            *error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return std::nullopt;
    }
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        if (error)
            *error = std::string("not valid JSON: ") + e.what();
        return std::nullopt;
    }
    if (!value.is_object()) {
        if (error)
            *error = "the top level is not a JSON object";
        return std::nullopt;
    }
    return value;
}

std::optional<nlohmann::json> parseRuleFile(std::string_view bytes, std::string* error) {
    if (bytes.size() > kMaxRuleFileBytes) {
        if (error)
            *error = "larger than " + std::to_string(kMaxRuleFileBytes / (1024 * 1024)) + " MB";
        return std::nullopt;
    }
    return parseObject(bytes, error);
}

std::string prettyJson(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<long long> integerField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<long long>();
    if (it->is_number_unsigned()) {
        auto u = it->get<unsigned long long>();
        if (u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return static_cast<long long>(u);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> stringArrayField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(it->size());
    for (const auto& element : *it) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::string> stringField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace pellucast::detail
