#include "support/Json.h"

#include <limits>

namespace pellucast::detail {

std::optional<nlohmann::json> parseObject(std::string_view bytes, std::string* error) {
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
