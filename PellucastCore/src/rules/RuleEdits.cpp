#include "pellucast/rules/RuleEdits.h"

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/RuleFileCheck.h"
#include "rules/RuleDocuments.h"
#include "support/Json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pellucast {

namespace {

using nlohmann::json;

std::string quote(const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string canonical(std::string_view s) {
    return text::nfc(text::trim(s));
}

// Line breaks and other control characters would split or hide a term in the log,
// in a prompt or in a diff; no rule needs one.
bool hasControlCharacter(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
        const auto next = [&](std::size_t k) {
            return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
        };
        if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) // C1 controls
            return true;
        if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) // U+2028, U+2029
            return true;
    }
    return false;
}

std::optional<std::string> termProblem(const json* value, const std::string& what) {
    if (!value || !value->is_string())
        return what + " must be a string";
    const auto& s = value->get_ref<const std::string&>();
    if (text::trim(s).empty())
        return what + " is blank";
    if (hasControlCharacter(s))
        return what + " " + quote(s) + " holds a control character";
    if (text::trim(s) != s)
        return what + " " + quote(s) + " has white space at its ends";
    if (text::characterCount(s) > kMaxRuleTermCharacters)
        return what + " is longer than " + std::to_string(kMaxRuleTermCharacters) + " characters";
    return std::nullopt;
}

bool isStringList(const json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

struct OpSpec {
    const char* name;
    std::vector<std::string> fields; ///< besides "op"
};

const std::vector<OpSpec>& opSpecs() {
    static const std::vector<OpSpec> specs = {
        {"add", {"list", "value"}},       {"remove", {"list", "value"}},
        {"add_variants", {"to", "from"}}, {"remove_variants", {"to", "from"}},
        {"remove_entry", {"to"}},         {"set_note", {"to", "note"}},
        {"add_never_replace", {"value"}}, {"remove_never_replace", {"value"}},
    };
    return specs;
}

using NegativeList = std::vector<std::string> NegativeCorpus::*;

NegativeList negativeMember(const std::string& key) {
    static const std::map<std::string, NegativeList> members = {
        {"leading_fillers", &NegativeCorpus::leadingFillers},
        {"inline_fillers", &NegativeCorpus::inlineFillers},
        {"stutter_words", &NegativeCorpus::stutterWords},
        {"catchphrases", &NegativeCorpus::catchphrases},
        {"protected_reduplications", &NegativeCorpus::protectedReduplications},
        {"never_remove", &NegativeCorpus::neverRemove},
    };
    auto it = members.find(key);
    return it == members.end() ? nullptr : it->second;
}

// Removes every canonically equal element; how many went.
std::size_t eraseCanonical(std::vector<std::string>& list, const std::string& key) {
    const auto before = list.size();
    std::erase_if(list, [&](const std::string& e) { return canonical(e) == key; });
    return before - list.size();
}

std::size_t eraseCanonical(json& list, const std::string& key) {
    std::size_t removed = 0;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].is_string() && canonical(list[i].get_ref<const std::string&>()) == key) {
            list.erase(i);
            ++removed;
        }
    }
    return removed;
}

bool containsCanonical(const std::vector<std::string>& list, const std::string& key) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return canonical(e) == key; });
}

// One rule file as parsed from disk, edited in place, and the reader's view of it
// edited alongside, to prove that the file reads back as intended.
template <typename Model> struct FileState {
    FileState(const char* fileName, const std::optional<std::string>& fileBytes)
        : name(fileName), bytes(fileBytes) {}

    const char* name;
    const std::optional<std::string>& bytes;
    bool loaded = false;
    std::optional<std::string> error;
    json doc;
    Model model;
    std::optional<Model> before; ///< the model as read, before any operation
    bool changed = false;
};

using NegativeState = FileState<NegativeCorpus>;
using PositiveState = FileState<PositiveCorpus>;

std::optional<std::string> loadProblem(const char* name, const std::optional<std::string>& bytes, json& doc) {
    if (!bytes)
        return std::string(name) + " is missing";
    std::string error;
    auto object = detail::parseRuleFile(*bytes, &error);
    if (!object)
        return std::string(name) + " cannot be read (" + error + "): fix it by hand or undo first";
    doc = std::move(*object);
    return std::nullopt;
}

bool load(NegativeState& s) {
    if (!s.loaded) {
        s.loaded = true;
        s.error = loadProblem(s.name, s.bytes, s.doc);
        if (!s.error) {
            s.model = detail::negativeCorpusFromDocument(s.doc);
            s.before = s.model;
        }
    }
    return !s.error;
}

// Why an "entries" element would void the whole list for the reader, or none.
std::optional<std::string> unreadableEntry(const json& e) {
    if (!e.is_object())
        return std::string("is not an object");
    auto to = e.find("to");
    if (to == e.end() || !to->is_string())
        return std::string("has no string \"to\"");
    return std::nullopt;
}

bool load(PositiveState& s) {
    if (s.loaded)
        return !s.error;
    s.loaded = true;
    s.error = loadProblem(s.name, s.bytes, s.doc);
    if (s.error)
        return false;
    s.model = detail::positiveCorpusFromDocument(s.doc);
    s.before = s.model;
    auto entries = s.doc.find("entries");
    if (entries == s.doc.end()) {
        // An older file (one record per variant) or none at all: the entries are written
        // out as the reader sees them, which makes the old records redundant.
        s.doc["entries"] = json::parse(s.model.toJson())["entries"];
        s.doc.erase("replacements");
        return true;
    }
    // A list the reader ignores as a whole is the user's to mend; rewriting it from
    // what the reader makes of the file would throw their entries away.
    if (!entries->is_array()) {
        s.error = std::string("\"entries\" in ") + s.name + " is not a list: fix it by hand or undo first";
        return false;
    }
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (auto bad = unreadableEntry((*entries)[i])) {
            s.error = std::string("entries[") + std::to_string(i) + "] in " + s.name + " " + *bad +
                      ", so the reader ignores every entry: fix it by hand or undo first";
            return false;
        }
    }
    return true;
}

// The variants an "entries" element gives the reader: a list of strings or one string.
std::optional<std::vector<std::string>> elementVariants(const json& element) {
    auto from = element.find("from");
    if (from == element.end())
        return std::nullopt;
    if (isStringList(*from))
        return from->get<std::vector<std::string>>();
    if (from->is_string())
        return std::vector<std::string>{from->get<std::string>()};
    return std::nullopt;
}

bool elementHasTarget(const json& element, const std::string& key) {
    return canonical(element["to"].get_ref<const std::string&>()) == key;
}

PositiveEntry* findEntry(PositiveCorpus& model, const std::string& key) {
    auto it = std::find_if(model.entries.begin(), model.entries.end(),
                           [&](const PositiveEntry& e) { return canonical(e.to) == key; });
    return it == model.entries.end() ? nullptr : &*it;
}

class Batch {
  public:
    Batch(const std::optional<std::string>& negative, const std::optional<std::string>& positive)
        : m_negative{"negative_corpus.json", negative}, m_positive{"positive_corpus.json", positive} {}

    // Checks one operation against the files as the earlier valid operations left them,
    // and applies it when valid; the reason otherwise.
    std::optional<std::string> apply(const json& op) {
        if (!op.is_object())
            return std::string("an operation must be an object");
        auto name = op.find("op");
        if (name == op.end() || !name->is_string())
            return std::string("\"op\" must name the operation");
        const std::string& opName = name->get_ref<const std::string&>();
        auto spec = std::find_if(opSpecs().begin(), opSpecs().end(),
                                 [&](const OpSpec& s) { return opName == s.name; });
        if (spec == opSpecs().end())
            return "unknown operation " + quote(opName) +
                   " (add, remove, add_variants, remove_variants, remove_entry, set_note, "
                   "add_never_replace, remove_never_replace)";
        for (auto it = op.begin(); it != op.end(); ++it)
            if (it.key() != "op" &&
                std::find(spec->fields.begin(), spec->fields.end(), it.key()) == spec->fields.end())
                return "unknown field " + quote(it.key()) + " for " + opName;
        for (const auto& field : spec->fields)
            if (!op.contains(field))
                return opName + " needs " + quote(field);

        if (opName == "add" || opName == "remove")
            return negativeOp(opName == "add", op);
        if (opName == "add_never_replace" || opName == "remove_never_replace")
            return neverReplaceOp(opName == "add_never_replace", op);
        if (!load(m_positive))
            return m_positive.error;
        if (auto problem = termProblem(&op["to"], "\"to\""))
            return problem;
        const std::string& to = op["to"].get_ref<const std::string&>();
        if (opName == "add_variants")
            return addVariants(to, op["from"]);
        PositiveEntry* entry = findEntry(m_positive.model, canonical(to));
        if (!entry)
            return "no entry corrects to " + quote(to);
        if (opName == "remove_variants")
            return removeVariants(*entry, op["from"]);
        if (opName == "remove_entry")
            return removeEntry(*entry);
        return setNote(*entry, op["note"]);
    }

    void finish(RuleEditResult& result) {
        if (m_negative.changed) {
            result.negative = detail::prettyJson(m_negative.doc);
            result.negativeChanged = result.negative != *m_negative.bytes;
            // The new bytes are parsed once, for the reader and for `check` alike.
            std::vector<std::string> problemsAfter;
            if (auto doc = detail::parseRuleFile(result.negative, nullptr)) {
                result.negativeAfter = detail::negativeCorpusFromDocument(*doc);
                problemsAfter = detail::checkNegativeDocument(*doc);
            } else {
                problemsAfter = checkNegativeRuleFile(result.negative);
            }
            if (!result.negativeAfter || !(*result.negativeAfter == m_negative.model))
                result.problems.push_back("negative_corpus.json would not read back as written");
            if (!problemsAfter.empty()) // what the file had before matters only then
                addNewProblems(checkNegativeRuleFile(*m_negative.bytes), problemsAfter, m_negative.name,
                               result.problems);
        }
        if (m_positive.changed) {
            result.positive = detail::prettyJson(m_positive.doc);
            result.positiveChanged = result.positive != *m_positive.bytes;
            std::vector<std::string> problemsAfter;
            if (auto doc = detail::parseRuleFile(result.positive, nullptr)) {
                result.positiveAfter = detail::positiveCorpusFromDocument(*doc);
                problemsAfter = detail::checkPositiveDocument(*doc);
            } else {
                problemsAfter = checkPositiveRuleFile(result.positive);
            }
            if (!result.positiveAfter || !sameRules(*result.positiveAfter, m_positive.model))
                result.problems.push_back("positive_corpus.json would not read back as written");
            if (!problemsAfter.empty())
                addNewProblems(checkPositiveRuleFile(*m_positive.bytes), problemsAfter, m_positive.name,
                               result.problems);
        }
    }

    void readingsBefore(RuleEditResult& result) {
        result.negativeBefore = std::move(m_negative.before);
        result.positiveBefore = std::move(m_positive.before);
    }

  private:
    std::optional<std::string> negativeOp(bool add, const json& op) {
        if (!load(m_negative))
            return m_negative.error;
        const json& list = op["list"];
        NegativeList member = list.is_string() ? negativeMember(list.get<std::string>()) : nullptr;
        if (!member)
            return "unknown list " + (list.is_string() ? quote(list.get<std::string>()) : list.dump()) +
                   " (leading_fillers, inline_fillers, stutter_words, catchphrases, "
                   "protected_reduplications, never_remove)";
        const std::string key = list.get<std::string>();
        if (auto problem = termProblem(&op["value"], "\"value\""))
            return problem;
        const std::string& value = op["value"].get_ref<const std::string&>();
        std::vector<std::string>& modelList = m_negative.model.*member;
        auto it = m_negative.doc.find(key);
        if (it != m_negative.doc.end() && !isStringList(*it))
            return "\"" + key + "\" in negative_corpus.json is not a list of strings: fix it by hand first";
        if (add) {
            if (containsCanonical(modelList, canonical(value)))
                return quote(value) + " is already in " + key;
            // A missing list stands for the built-in default, which stays in force.
            if (it == m_negative.doc.end())
                m_negative.doc[key] = modelList;
            m_negative.doc[key].push_back(value);
            modelList.push_back(value);
        } else {
            if (!containsCanonical(modelList, canonical(value)))
                return quote(value) + " is not in " + key;
            if (it == m_negative.doc.end())
                m_negative.doc[key] = modelList;
            eraseCanonical(m_negative.doc[key], canonical(value));
            eraseCanonical(modelList, canonical(value));
        }
        m_negative.changed = true;
        return std::nullopt;
    }

    std::optional<std::string> neverReplaceOp(bool add, const json& op) {
        if (!load(m_positive))
            return m_positive.error;
        if (auto problem = termProblem(&op["value"], "\"value\""))
            return problem;
        const std::string& value = op["value"].get_ref<const std::string&>();
        auto it = m_positive.doc.find("never_replace");
        if (it != m_positive.doc.end() && !isStringList(*it))
            return std::string(
                "\"never_replace\" in positive_corpus.json is not a list of strings: fix it by "
                "hand first");
        auto& model = m_positive.model.neverReplace;
        if (add) {
            if (containsCanonical(model, canonical(value)))
                return quote(value) + " is already in never_replace";
            if (it == m_positive.doc.end())
                m_positive.doc["never_replace"] = json::array();
            m_positive.doc["never_replace"].push_back(value);
            model.push_back(value);
        } else {
            if (!containsCanonical(model, canonical(value)))
                return quote(value) + " is not in never_replace";
            eraseCanonical(m_positive.doc["never_replace"], canonical(value));
            eraseCanonical(model, canonical(value));
        }
        m_positive.changed = true;
        return std::nullopt;
    }

    // The variants of an operation: a non-empty list of valid, distinct terms.
    std::optional<std::string> variantList(const json& from, std::vector<std::string>& out) {
        if (!from.is_array() || from.empty())
            return std::string("\"from\" must be a non-empty list of variants");
        std::unordered_set<std::string> seen;
        std::vector<std::string> problems;
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (auto problem = termProblem(&from[i], "the variant"))
                problems.push_back(*problem);
            else if (!seen.insert(canonical(from[i].get<std::string>())).second)
                problems.push_back("the variant " + quote(from[i].get<std::string>()) + " is repeated");
            else
                out.push_back(from[i].get<std::string>());
        }
        if (problems.empty())
            return std::nullopt;
        std::string joined;
        for (const auto& p : problems)
            joined += (joined.empty() ? "" : "; ") + p;
        return joined;
    }

    std::optional<std::string> addVariants(const std::string& to, const json& from) {
        std::vector<std::string> variants;
        if (auto problem = variantList(from, variants))
            return problem;
        const std::string targetKey = canonical(to);
        PositiveCorpus& model = m_positive.model;
        PositiveEntry* entry = findEntry(model, targetKey);
        for (const auto& v : variants) {
            const std::string key = canonical(v);
            if (key == targetKey)
                return "the variant " + quote(v) + " equals the target";
            if (const std::string* holder = firstHolder(key)) {
                if (canonical(*holder) == targetKey)
                    return quote(v) + " is already a variant of " + quote(*holder);
                return quote(v) + " already corrects to " + quote(*holder);
            }
        }
        const std::size_t total = (entry ? entry->from.size() : 0) + variants.size();
        if (total > kMaxVariantsPerEntry)
            return quote(to) + " would have " + std::to_string(total) + " variants (at most " +
                   std::to_string(kMaxVariantsPerEntry) + ")";
        if (!entry && model.entries.size() + 1 > kMaxPositiveEntries)
            return "there would be more than " + std::to_string(kMaxPositiveEntries) + " entries";

        json& entries = m_positive.doc["entries"];
        if (entry) {
            // The reader merges elements of one target in file order, so new variants go
            // to the last of them to come out last, as in the entry they extend.
            for (std::size_t i = entries.size(); i-- > 0;) {
                json& element = entries[i];
                if (!elementHasTarget(element, targetKey))
                    continue;
                auto current = elementVariants(element);
                if (!current)
                    continue;
                json list = *current;
                for (const auto& v : variants)
                    list.push_back(v);
                element["from"] = std::move(list);
                break;
            }
            entry->from.insert(entry->from.end(), variants.begin(), variants.end());
        } else {
            entries.push_back({{"to", to}, {"from", variants}});
            model.entries.push_back(PositiveEntry::make(to, variants));
            entry = &model.entries.back();
        }
        for (const auto& v : variants)
            addHolder(canonical(v), entry->to);
        m_positive.changed = true;
        return std::nullopt;
    }

    std::optional<std::string> removeVariants(PositiveEntry& entry, const json& from) {
        if (!from.is_array() || from.empty())
            return std::string("\"from\" must be a non-empty list of variants");
        std::unordered_set<std::string> keys;
        for (const auto& v : from) {
            if (!v.is_string())
                return std::string("a variant must be a string");
            if (!containsCanonical(entry.from, canonical(v.get<std::string>())))
                return quote(v.get<std::string>()) + " is not a variant of " + quote(entry.to);
            keys.insert(canonical(v.get<std::string>()));
        }
        const std::size_t left = static_cast<std::size_t>(
            std::count_if(entry.from.begin(), entry.from.end(),
                          [&](const std::string& v) { return !keys.count(canonical(v)); }));
        if (left == 0)
            return "this would leave " + quote(entry.to) + " without variants: use remove_entry";
        const std::string targetKey = canonical(entry.to);
        for (json& element : m_positive.doc["entries"]) {
            if (!elementHasTarget(element, targetKey))
                continue;
            auto current = elementVariants(element);
            if (!current)
                continue;
            std::erase_if(*current, [&](const std::string& v) { return keys.count(canonical(v)) > 0; });
            element["from"] = *current;
        }
        for (const auto& v : entry.from)
            if (keys.count(canonical(v)) > 0)
                dropHolder(canonical(v), entry.to);
        std::erase_if(entry.from, [&](const std::string& v) { return keys.count(canonical(v)) > 0; });
        m_positive.changed = true;
        return std::nullopt;
    }

    std::optional<std::string> removeEntry(const PositiveEntry& entry) {
        for (const auto& v : entry.from)
            dropHolder(canonical(v), entry.to);
        const std::string targetKey = canonical(entry.to);
        json& entries = m_positive.doc["entries"];
        for (std::size_t i = entries.size(); i-- > 0;)
            if (elementHasTarget(entries[i], targetKey))
                entries.erase(i);
        std::erase_if(m_positive.model.entries,
                      [&](const PositiveEntry& e) { return canonical(e.to) == targetKey; });
        m_positive.changed = true;
        return std::nullopt;
    }

    std::optional<std::string> setNote(PositiveEntry& entry, const json& note) {
        if (!note.is_string())
            return std::string("\"note\" must be a string");
        const std::string& text = note.get_ref<const std::string&>();
        if (hasControlCharacter(text))
            return std::string("the note holds a control character");
        if (text::characterCount(text) > kMaxRuleNoteCharacters)
            return "the note is longer than " + std::to_string(kMaxRuleNoteCharacters) + " characters";
        // Every element of the target carries the note (or none), so whichever of them
        // the reader takes first gives it; an old "reason" would stand in for an empty note.
        const std::string targetKey = canonical(entry.to);
        for (json& element : m_positive.doc["entries"]) {
            if (!elementHasTarget(element, targetKey))
                continue;
            element.erase("reason");
            if (text.empty())
                element.erase("note");
            else
                element["note"] = text;
        }
        entry.note = text;
        m_positive.changed = true;
        return std::nullopt;
    }

  public:
    /// The variants the batch's add_variants operations will check, by canonical form:
    /// which entries hold them is then found in one pass over a file's variants (100,000
    /// at the limit), not one pass per new variant.
    void expectNewVariants(const json& ops) {
        for (const json& op : ops) {
            if (!op.is_object() || op.value("op", json()) != "add_variants")
                continue;
            if (auto from = op.find("from"); from != op.end() && from->is_array())
                for (const json& v : *from)
                    if (v.is_string())
                        m_holders.try_emplace(canonical(v.get_ref<const std::string&>()));
        }
    }

  private:
    // For each expected variant, the targets of the entries that hold it, in entry order;
    // filled by the first add_variants and kept up to date by every operation on variants.
    void findHolders() {
        if (std::exchange(m_holdersFound, true))
            return;
        for (const auto& e : m_positive.model.entries)
            for (const auto& v : e.from)
                if (auto it = m_holders.find(canonical(v)); it != m_holders.end())
                    it->second.push_back(e.to);
    }

    // The target of the first entry that holds the variant, or null.
    const std::string* firstHolder(const std::string& key) {
        findHolders();
        auto it = m_holders.find(key);
        if (it == m_holders.end()) { // not expected: looked up the long way
            for (const auto& e : m_positive.model.entries)
                if (containsCanonical(e.from, key))
                    return &e.to;
            return nullptr;
        }
        return it->second.empty() ? nullptr : &it->second.front();
    }

    void addHolder(const std::string& key, const std::string& to) {
        if (auto it = m_holders.find(key); it != m_holders.end())
            it->second.push_back(to);
    }

    void dropHolder(const std::string& key, const std::string& to) {
        if (auto it = m_holders.find(key); it != m_holders.end())
            std::erase(it->second, to);
    }

    static bool sameRules(const PositiveCorpus& a, const PositiveCorpus& b) {
        if (a.version != b.version || a.neverReplace != b.neverReplace ||
            a.entries.size() != b.entries.size())
            return false;
        for (std::size_t i = 0; i < a.entries.size(); ++i) {
            const auto& x = a.entries[i];
            const auto& y = b.entries[i];
            if (x.to != y.to || x.from != y.from || x.hits != y.hits || x.lastHit != y.lastHit ||
                x.note != y.note)
                return false;
        }
        return true;
    }

    // Problems `check` finds in the result that it did not find before; entry numbers
    // shift with edits, so they are left out of the comparison.
    static void addNewProblems(const std::vector<std::string>& before, const std::vector<std::string>& after,
                               const char* name, std::vector<std::string>& out) {
        static const std::regex index(R"(\[[0-9]+\])");
        std::multiset<std::string> old;
        for (const auto& p : before)
            old.insert(std::regex_replace(p, index, "[]"));
        for (const auto& p : after) {
            auto it = old.find(std::regex_replace(p, index, "[]"));
            if (it != old.end())
                old.erase(it);
            else
                out.push_back(std::string(name) + " would not be read as written: " + p);
        }
    }

    NegativeState m_negative;
    PositiveState m_positive;
    std::unordered_map<std::string, std::vector<std::string>> m_holders;
    bool m_holdersFound = false;
};

} // namespace

const std::vector<std::string>& negativeListNames() {
    static const std::vector<std::string> names = {
        "leading_fillers", "inline_fillers",           "stutter_words",
        "catchphrases",    "protected_reduplications", "never_remove"};
    return names;
}

std::string RuleEditResult::summary() const {
    std::string out;
    for (const auto& v : verdicts)
        if (!v.valid)
            out += "operation " + std::to_string(v.index) + (v.op.empty() ? "" : " (" + v.op + ")") + ": " +
                   v.reason + "\n";
    for (const auto& p : problems)
        out += p + "\n";
    return out;
}

RuleEditResult editRuleFiles(const std::optional<std::string>& negativeBytes,
                             const std::optional<std::string>& positiveBytes, const nlohmann::json& ops) {
    RuleEditResult result;
    if (!ops.is_array() || ops.empty()) {
        result.problems.push_back("\"ops\" must be a non-empty list of operations");
        return result;
    }
    if (ops.size() > kMaxRuleOpsPerBatch) {
        result.problems.push_back("at most " + std::to_string(kMaxRuleOpsPerBatch) + " operations per batch");
        return result;
    }
    Batch batch(negativeBytes, positiveBytes);
    batch.expectNewVariants(ops);
    bool allValid = true;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        RuleOpVerdict verdict;
        verdict.index = i;
        if (ops[i].is_object())
            if (auto name = ops[i].find("op"); name != ops[i].end() && name->is_string())
                verdict.op = name->get<std::string>();
        auto problem = batch.apply(ops[i]);
        verdict.valid = !problem;
        if (problem)
            verdict.reason = *problem;
        allValid = allValid && verdict.valid;
        result.verdicts.push_back(std::move(verdict));
    }
    batch.readingsBefore(result);
    if (!allValid)
        return result;
    batch.finish(result);
    result.accepted = result.problems.empty();
    if (!result.accepted) {
        result.negative.clear();
        result.positive.clear();
        result.negativeChanged = result.positiveChanged = false;
        result.negativeAfter.reset();
        result.positiveAfter.reset();
    }
    return result;
}

std::string ruleRevision(long long version, const std::optional<std::string>& negativeBytes,
                         const std::optional<std::string>& positiveBytes) {
    // FNV-1a over both files, each marked as present or missing: a conflict check
    // between cooperating writers, not a defence against forgery.
    std::uint64_t hash = 1469598103934665603ULL;
    auto feed = [&](std::string_view bytes) {
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
    };
    for (const auto* file : {&negativeBytes, &positiveBytes}) {
        feed(*file ? std::string("+").append(std::to_string(file->value().size())).append(":")
                   : std::string("-"));
        if (*file)
            feed(**file);
    }
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("v").append(std::to_string(version)).append("-").append(digest);
}

} // namespace pellucast
