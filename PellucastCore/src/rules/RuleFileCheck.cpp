#include "pellucast/rules/RuleFileCheck.h"

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/JsonLimits.h"
#include "rules/RuleDocuments.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace pellucast {

namespace {

using nlohmann::json;

std::string compact(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An integer the reader takes: one above the largest signed 64-bit value is dropped.
bool isInteger(const json& v) {
    return v.is_number_integer() &&
           (!v.is_number_unsigned() ||
            v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

const char* typeName(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "a list";
    case json::value_t::object:
        return "an object";
    case json::value_t::number_float:
        return "a decimal number";
    case json::value_t::number_unsigned:
        return isInteger(v) ? "a number" : "a number above 9223372036854775807";
    default:
        return "a number";
    }
}

bool isStringList(const json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

std::string quoted(const std::string& s) {
    return compact(json(s));
}

// Parses one rule file; reports a document the store would reject entirely.
std::optional<json> parseRuleFile(const std::string& bytes, std::vector<std::string>& problems) {
    if (bytes.size() > kMaxRuleFileBytes) {
        problems.push_back("larger than " + std::to_string(kMaxRuleFileBytes / (1024 * 1024)) +
                           " MB: the store keeps the previous rules and shows a warning");
        return std::nullopt;
    }
    if (jsonNestsDeeperThan(bytes)) {
        problems.push_back("lists or objects nested deeper than " + std::to_string(kMaxJsonDepth) +
                           " levels: the store keeps the previous rules and shows a warning");
        return std::nullopt;
    }
    json value = json::parse(bytes, nullptr, false);
    if (value.is_discarded()) {
        problems.push_back("not valid JSON: the store keeps the previous rules and shows a warning");
        return std::nullopt;
    }
    if (!value.is_object()) {
        problems.push_back(std::string("the top level is ") + typeName(value) +
                           ", not an object: the store keeps the previous rules and shows a warning");
        return std::nullopt;
    }
    return value;
}

void checkVersion(const json& doc, std::vector<std::string>& problems) {
    if (auto it = doc.find("version"); it != doc.end() && !isInteger(*it))
        problems.push_back(std::string("\"version\" is ") + typeName(*it) + ", not an integer: 2 is used");
}

std::vector<std::string> checkNegative(const json& doc) {
    std::vector<std::string> problems;
    checkVersion(doc, problems);
    struct Field {
        const char* key;
        const char* fallback;
    };
    const Field fields[] = {
        {"leading_fillers", "the built-in default list (Chinese fillers) is used"},
        {"inline_fillers", "the built-in default list (Chinese fillers) is used"},
        {"stutter_words", "the built-in default list (Chinese stutters) is used"},
        {"catchphrases", "an empty list is used"},
        {"protected_reduplications", "the built-in default list (Chinese words) is used"},
        {"never_remove", "an empty list is used"},
    };
    for (const auto& f : fields) {
        auto it = doc.find(f.key);
        if (it == doc.end()) {
            if (std::string_view(f.fallback).find("built-in") != std::string_view::npos)
                problems.push_back(std::string("\"") + f.key + "\" is missing: " + f.fallback);
        } else if (!isStringList(*it)) {
            problems.push_back(std::string("\"") + f.key + "\" is " +
                               (it->is_array() ? std::string("a list with an element that is not a string")
                                               : std::string(typeName(*it))) +
                               ", not a list of strings: " + f.fallback);
        }
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        if (key != "version" &&
            std::none_of(std::begin(fields), std::end(fields), [&](const Field& f) { return key == f.key; }))
            problems.push_back("unknown key " + quoted(key) + " is ignored");
    }
    return problems;
}

// Why an element of "entries" does not read, or none.
std::optional<std::string> unreadableEntry(const json& e) {
    if (!e.is_object())
        return std::string("is ") + typeName(e) + ", not an object";
    auto to = e.find("to");
    if (to == e.end())
        return std::string("has no \"to\"");
    if (!to->is_string())
        return std::string("has a \"to\" that is ") + typeName(*to) + ", not a string";
    return std::nullopt;
}

std::optional<std::string> unreadableReplacement(const json& r) {
    if (!r.is_object())
        return std::string("is ") + typeName(r) + ", not an object";
    for (const char* key : {"from", "to"}) {
        auto it = r.find(key);
        if (it == r.end() || !it->is_string())
            return std::string("has no string \"") + key + "\"";
    }
    for (const char* key : {"note", "reason"}) {
        auto it = r.find(key);
        if (it != r.end() && !it->is_null() && !it->is_string())
            return std::string("has a \"") + key + "\" that is " + typeName(*it) + ", not a string";
    }
    return std::nullopt;
}

void checkEntries(const json& entries, std::vector<std::string>& problems) {
    // Targets already seen, by canonical form, with the index of their first entry.
    std::unordered_map<std::string, std::size_t> targets;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const json& e = entries[i];
        const std::string where = "entries[" + std::to_string(i) + "]";
        const std::string target = text::trim(e["to"].get<std::string>());
        std::vector<std::string> from;
        if (auto it = e.find("from"); it != e.end()) {
            if (isStringList(*it))
                from = it->get<std::vector<std::string>>();
            else if (it->is_string())
                from = {it->get<std::string>()};
            else
                problems.push_back(where + " " + quoted(target) + ": \"from\" is " + typeName(*it) +
                                   ", not a list of strings: no variants are read");
        }
        if (auto it = e.find("hits"); it != e.end() && !isInteger(*it))
            problems.push_back(where + " " + quoted(target) + ": \"hits\" is " + typeName(*it) +
                               ", not an integer: 0 is used");
        if (auto it = e.find("last_hit"); it != e.end()) {
            if (!it->is_string())
                problems.push_back(where + " " + quoted(target) + ": \"last_hit\" is " + typeName(*it) +
                                   ", not a string: it is ignored");
            else if (!it->get<std::string>().empty() && !DateFormats::parseDay(it->get<std::string>()))
                problems.push_back(where + " " + quoted(target) + ": \"last_hit\" " +
                                   quoted(it->get<std::string>()) +
                                   " is not a day (yyyy-MM-dd): the rule counts as never hit");
        }
        for (const char* key : {"note", "reason"})
            if (auto it = e.find(key); it != e.end() && !it->is_string())
                problems.push_back(where + " " + quoted(target) + ": \"" + key + "\" is " + typeName(*it) +
                                   ", not a string: it is ignored");
        if (target.empty()) {
            problems.push_back(where + ": \"to\" is blank: the entry is dropped");
            continue;
        }
        const std::string targetKey = text::nfc(target);
        std::unordered_set<std::string> kept; // canonical forms
        for (const auto& v : from) {
            const std::string variant = text::trim(v);
            const std::string key = text::nfc(variant);
            if (variant.empty())
                problems.push_back(where + " " + quoted(target) + ": a blank variant is dropped");
            else if (key == targetKey)
                problems.push_back(where + " " + quoted(target) + ": the variant " + quoted(variant) +
                                   " equals the target and is dropped");
            else if (!kept.insert(key).second)
                problems.push_back(where + " " + quoted(target) + ": the variant " + quoted(variant) +
                                   " is repeated; the repeat is dropped");
        }
        if (kept.empty()) {
            problems.push_back(where + " " + quoted(target) + ": no variant is left: the entry is dropped");
            continue;
        }
        auto [first, added] = targets.try_emplace(targetKey, i);
        if (!added)
            problems.push_back(where + " " + quoted(target) + " has the same target as entries[" +
                               std::to_string(first->second) + "]: the two are merged into one entry");
    }
}

std::vector<std::string> checkPositive(const json& doc) {
    std::vector<std::string> problems;
    checkVersion(doc, problems);
    if (auto it = doc.find("never_replace"); it != doc.end() && !isStringList(*it))
        problems.push_back(std::string("\"never_replace\" is ") + typeName(*it) +
                           ", not a list of strings: an empty list is used");
    bool entriesRead = false;
    if (auto it = doc.find("entries"); it != doc.end()) {
        if (!it->is_array()) {
            problems.push_back(std::string("\"entries\" is ") + typeName(*it) +
                               ", not a list: it is ignored");
        } else {
            std::optional<std::string> bad;
            std::size_t badIndex = 0;
            for (std::size_t i = 0; i < it->size() && !bad; ++i)
                if ((bad = unreadableEntry((*it)[i])))
                    badIndex = i;
            if (bad) {
                problems.push_back("entries[" + std::to_string(badIndex) + "] " + *bad +
                                   ": the whole \"entries\" list (" + std::to_string(it->size()) +
                                   " entries) is ignored");
            } else {
                entriesRead = true;
                checkEntries(*it, problems);
            }
        }
    }
    if (auto it = doc.find("replacements"); it != doc.end()) {
        if (entriesRead) {
            problems.push_back("\"replacements\" is ignored because \"entries\" is readable");
        } else if (!it->is_array()) {
            problems.push_back(std::string("\"replacements\" is ") + typeName(*it) +
                               ", not a list: it is ignored");
        } else {
            for (std::size_t i = 0; i < it->size(); ++i) {
                if (auto bad = unreadableReplacement((*it)[i])) {
                    problems.push_back("replacements[" + std::to_string(i) + "] " + *bad +
                                       ": the whole \"replacements\" list is ignored");
                    break;
                }
                const std::string from = text::trim((*it)[i]["from"].get<std::string>());
                const std::string to = text::trim((*it)[i]["to"].get<std::string>());
                if (from.empty() || to.empty() || text::canonicallyEqual(from, to))
                    problems.push_back("replacements[" + std::to_string(i) +
                                       "] is blank or maps a term to itself: it is dropped");
            }
        }
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        if (key != "version" && key != "entries" && key != "never_replace" && key != "replacements")
            problems.push_back("unknown key " + quoted(key) + " is ignored");
    }
    return problems;
}

} // namespace

std::vector<std::string> checkNegativeRuleFile(std::string_view bytes) {
    std::vector<std::string> problems;
    if (auto doc = parseRuleFile(std::string(bytes), problems))
        return checkNegative(*doc);
    return problems;
}

std::vector<std::string> checkPositiveRuleFile(std::string_view bytes) {
    std::vector<std::string> problems;
    if (auto doc = parseRuleFile(std::string(bytes), problems))
        return checkPositive(*doc);
    return problems;
}

std::vector<std::string> detail::checkNegativeDocument(const nlohmann::json& object) {
    return checkNegative(object);
}

std::vector<std::string> detail::checkPositiveDocument(const nlohmann::json& object) {
    return checkPositive(object);
}

} // namespace pellucast
