#include "pellucast/rules/PositiveCorpus.h"

#include "pellucast/cleaning/TextConventions.h"
#include "rules/DefaultRules.h"
#include "rules/RuleDocuments.h"
#include "support/Json.h"
#include "support/Uuid.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pellucast {

namespace {

std::optional<PositiveEntry> readEntry(const nlohmann::json& element) {
    if (!element.is_object())
        return std::nullopt;
    auto to = detail::stringField(element, "to");
    if (!to)
        return std::nullopt;
    PositiveEntry e;
    e.id = detail::randomUuid();
    e.to = std::move(*to);
    if (auto list = detail::stringArrayField(element, "from"))
        e.from = std::move(*list);
    else if (auto single = detail::stringField(element, "from"))
        e.from = {std::move(*single)};
    e.hits = detail::integerField(element, "hits").value_or(0);
    e.lastHit = detail::stringField(element, "last_hit");
    auto note = detail::stringField(element, "note");
    if (note && !note->empty())
        e.note = std::move(*note);
    else if (auto reason = detail::stringField(element, "reason"))
        e.note = std::move(*reason);
    return e;
}

// "note" and "reason" may be missing or null, but anything else must be a string.
bool optionalStringOk(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

std::optional<LegacyPositiveReplacement> readLegacy(const nlohmann::json& element) {
    if (!element.is_object())
        return std::nullopt;
    auto from = detail::stringField(element, "from");
    auto to = detail::stringField(element, "to");
    if (!from || !to)
        return std::nullopt;
    LegacyPositiveReplacement r{std::move(*from), std::move(*to), std::nullopt, std::nullopt};
    if (!optionalStringOk(element, "note", r.note) || !optionalStringOk(element, "reason", r.reason))
        return std::nullopt;
    return r;
}

template <typename T, typename Reader>
std::optional<std::vector<T>> readArray(const nlohmann::json& object, const char* key, Reader read) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    std::vector<T> out;
    out.reserve(it->size());
    for (const auto& element : *it) {
        auto value = read(element);
        if (!value)
            return std::nullopt;
        out.push_back(std::move(*value));
    }
    return out;
}

// Variants and targets compare canonically equivalent, so lookups key on NFC forms; a
// hash set keeps merging linear even for an entry with a huge number of variants.
struct VariantList {
    std::vector<std::string> values;
    std::unordered_set<std::string> keys;

    bool contains(const std::string& key) const { return keys.count(key) > 0; }
    void add(std::string value, std::string key) {
        values.push_back(std::move(value));
        keys.insert(std::move(key));
    }
};

std::vector<PositiveEntry> normaliseAndDeduplicate(std::vector<PositiveEntry> raw) {
    std::vector<PositiveEntry> merged;
    std::vector<VariantList> variantsOf;
    std::unordered_map<std::string, std::size_t> indexOfTarget;
    for (PositiveEntry& entry : raw) {
        std::string target = text::trim(entry.to);
        if (target.empty())
            continue;
        std::string targetKey = text::nfc(target);
        std::vector<std::pair<std::string, std::string>> variants;
        for (const std::string& v : entry.from) {
            std::string variant = text::trim(v);
            if (variant.empty())
                continue;
            std::string key = text::nfc(variant);
            if (key == targetKey)
                continue;
            variants.emplace_back(std::move(variant), std::move(key));
        }
        if (variants.empty())
            continue;

        auto found = indexOfTarget.find(targetKey);
        if (found != indexOfTarget.end()) {
            PositiveEntry& into = merged[found->second];
            VariantList& list = variantsOf[found->second];
            for (auto& [variant, key] : variants)
                if (!list.contains(key))
                    list.add(std::move(variant), std::move(key));
            into.hits = std::max(into.hits, entry.hits);
            if (entry.lastHit && (!into.lastHit || text::textOrderLess(*into.lastHit, *entry.lastHit)))
                into.lastHit = entry.lastHit;
            if (into.note.empty() && !entry.note.empty())
                into.note = entry.note;
            continue;
        }
        VariantList list;
        for (auto& [variant, key] : variants)
            if (!list.contains(key))
                list.add(std::move(variant), std::move(key));
        indexOfTarget.emplace(targetKey, merged.size());
        merged.push_back(PositiveEntry::make(std::move(target), {}, entry.hits, entry.lastHit, entry.note));
        variantsOf.push_back(std::move(list));
    }
    for (std::size_t i = 0; i < merged.size(); ++i)
        merged[i].from = std::move(variantsOf[i].values);
    return merged;
}

std::vector<PositiveEntry> aggregateLegacy(const std::vector<LegacyPositiveReplacement>& replacements) {
    std::vector<PositiveEntry> groups;
    std::vector<VariantList> variantsOf;
    std::unordered_map<std::string, std::size_t> indexOfTarget;
    for (const auto& r : replacements) {
        std::string variant = text::trim(r.from);
        std::string target = text::trim(r.to);
        if (variant.empty() || target.empty())
            continue;
        std::string variantKey = text::nfc(variant);
        std::string targetKey = text::nfc(target);
        if (variantKey == targetKey)
            continue;
        auto found = indexOfTarget.find(targetKey);
        if (found != indexOfTarget.end()) {
            VariantList& list = variantsOf[found->second];
            if (!list.contains(variantKey))
                list.add(std::move(variant), std::move(variantKey));
            continue;
        }
        std::string note = r.note ? *r.note : r.reason.value_or("");
        indexOfTarget.emplace(targetKey, groups.size());
        groups.push_back(PositiveEntry::make(std::move(target), {}, 0, std::nullopt, std::move(note)));
        VariantList list;
        list.add(std::move(variant), std::move(variantKey));
        variantsOf.push_back(std::move(list));
    }
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i].from = std::move(variantsOf[i].values);
    return groups;
}

} // namespace

PositiveEntry PositiveEntry::make(std::string to, std::vector<std::string> from, long long hits,
                                  std::optional<std::string> lastHit, std::string note) {
    return PositiveEntry{detail::randomUuid(), std::move(to),  std::move(from), hits,
                         std::move(lastHit),   std::move(note)};
}

const PositiveCorpus& PositiveCorpus::defaultValue() {
    return detail::defaultPositiveCorpusZhCN();
}

long long PositiveCorpus::totalVariantCount() const {
    long long n = 0;
    for (const auto& e : entries)
        n += static_cast<long long>(e.from.size());
    return n;
}

std::optional<PositiveCorpus> PositiveCorpus::fromJson(std::string_view json, std::string* error) {
    auto object = detail::parseRuleFile(json, error);
    if (!object)
        return std::nullopt;
    return detail::positiveCorpusFromDocument(*object);
}

PositiveCorpus detail::positiveCorpusFromDocument(const nlohmann::json& object) {
    PositiveCorpus c;
    c.version = detail::integerField(object, "version").value_or(2);
    c.neverReplace = detail::stringArrayField(object, "never_replace").value_or(std::vector<std::string>{});
    if (auto entries = readArray<PositiveEntry>(object, "entries", readEntry))
        c.entries = normaliseAndDeduplicate(std::move(*entries));
    else if (auto legacy = readArray<LegacyPositiveReplacement>(object, "replacements", readLegacy))
        c.entries = aggregateLegacy(*legacy);
    return c;
}

std::string PositiveCorpus::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) {
        nlohmann::json j = {{"to", e.to}, {"from", e.from}};
        if (e.hits >= 1)
            j["hits"] = e.hits;
        if (e.lastHit && !e.lastHit->empty())
            j["last_hit"] = *e.lastHit;
        if (!e.note.empty())
            j["note"] = e.note;
        list.push_back(std::move(j));
    }
    nlohmann::json j = {{"version", version}, {"entries", std::move(list)}};
    if (!neverReplace.empty())
        j["never_replace"] = neverReplace;
    return detail::prettyJson(j);
}

} // namespace pellucast
