// The commands that work on the user's corpus folder through the shared store:
// status, append, undo, watch and check.

#include "cli/Cli.h"

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/EventLoop.h"
#include "pellucast/support/JsonLimits.h"
#include "settings/ActiveProfile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace pellucast::cli {

namespace {

using nlohmann::json;

json timeOrNull(std::optional<Time> t) {
    if (!t || *t == Time::min())
        return nullptr;
    return DateFormats::formatIso8601(*t);
}

json statusJson(const CorpusStore& store, const CorpusStoreState& s) {
    json snapshots = json::array();
    for (const auto& snapshot : s.availableSnapshots)
        snapshots.push_back({{"id", snapshot.id}, {"createdAt", timeOrNull(snapshot.createdAt)}});
    return {
        {"profile", std::string(s.activeProfile.rawValue())},
        {"corpusDirectory", store.corpusDirectory().string()},
        {"rawUtteranceCount", s.rawUtteranceCount},
        {"pendingIncrementalCount", s.pendingIncrementalCount},
        {"corpusVersion", s.corpusVersion},
        {"corpusUpdatedAt", timeOrNull(s.corpusUpdatedAt)},
        {"syncWarning", s.syncWarning ? json(*s.syncWarning) : json(nullptr)},
        {"storageProblem", s.storageProblem ? json(*s.storageProblem) : json(nullptr)},
        {"snapshots", std::move(snapshots)},
        {"negativeRuleCount", s.negativeCorpus.activeRuleCount()},
        {"positiveEntryCount", s.positiveCorpus.entries.size()},
        {"positiveVariantCount", s.positiveCorpus.totalVariantCount()},
    };
}

// "1 line", "2 lines".
std::string count(long long n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string compact(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string localTime(std::optional<Time> t) {
    return t && *t != Time::min() ? DateFormats::formatTimestamp(*t) : std::string("unknown");
}

void printStatus(std::ostream& out, const CorpusStore& store, const CorpusStoreState& s) {
    out << "Profile:        " << s.activeProfile.rawValue() << "\n"
        << "Corpus folder:  " << store.corpusDirectory().string() << "\n"
        << "Raw log:        " << count(s.rawUtteranceCount, "line") << ", " << s.pendingIncrementalCount
        << " not yet optimised\n"
        << "Rule version:   " << s.corpusVersion;
    if (s.corpusUpdatedAt)
        out << " (updated " << localTime(s.corpusUpdatedAt) << ")";
    out << "\n";
    if (s.syncWarning)
        out << "Warning:        " << *s.syncWarning << "\n";
    if (s.storageProblem)
        out << "Problem:        " << *s.storageProblem << "\n";
    out << "Negative rules: " << s.negativeCorpus.activeRuleCount() << " active\n"
        << "Positive rules: " << s.positiveCorpus.entries.size() << " entries, "
        << s.positiveCorpus.totalVariantCount() << " variants\n"
        << "Snapshots:      " << s.availableSnapshots.size() << "\n";
    for (const auto& snapshot : s.availableSnapshots)
        out << "  " << snapshot.id << "  " << localTime(snapshot.createdAt) << "\n";
}

// One line per published change in `watch`: what a person needs to see an edit accepted,
// versioned or rejected.
std::string watchLine(const CorpusStoreState& s) {
    std::string line =
        "version " + std::to_string(s.corpusVersion) + ", revision " + std::to_string(s.reloadRevision) +
        ": " + count(s.negativeCorpus.activeRuleCount(), "negative rule") + ", " +
        std::to_string(s.positiveCorpus.entries.size()) +
        (s.positiveCorpus.entries.size() == 1 ? " positive entry" : " positive entries") + " (" +
        count(s.positiveCorpus.totalVariantCount(), "variant") + "), " +
        count(s.rawUtteranceCount, "log line") + " (" + std::to_string(s.pendingIncrementalCount) +
        " pending), " + count(static_cast<long long>(s.availableSnapshots.size()), "snapshot");
    if (s.syncWarning)
        line += "; warning: " + *s.syncWarning;
    return line;
}

// --- check -------------------------------------------------------------------------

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

std::string readFromArgument(const Arguments& a, Io& io) {
    const std::string& arg = a.positionals().front();
    return arg == "-" ? readAll(io.in) : arg;
}

// Blocks SIGINT and SIGTERM in this thread and every thread started after it, and
// quits the loop from a dedicated thread when one arrives.
class QuitOnSignal {
  public:
    explicit QuitOnSignal(std::shared_ptr<EventLoop> loop) {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        m_thread = std::thread([this, loop = std::move(loop)] {
            int signal = 0;
            sigwait(&m_signals, &signal);
            loop->quit();
        });
    }
    ~QuitOnSignal() { m_thread.join(); }

  private:
    sigset_t m_signals;
    std::thread m_thread;
};

} // namespace

std::optional<StoredRules> loadStoredRules(std::optional<SpeechLanguageProfile> profile, Io& io) {
    auto session = openStore(io);
    if (!session)
        return std::nullopt;
    const CorpusStoreState s = session->store->state();
    if (!profile || *profile == s.activeProfile) {
        // Built-in rules standing in for a folder that cannot be read are not the user's.
        if (reportStorageProblem(*session, "clean", io))
            return std::nullopt;
        if (s.syncWarning)
            io.err << "pellucast: warning: " << *s.syncWarning << "\n";
        return StoredRules{s.activeProfile, s.negativeCorpus, s.positiveCorpus};
    }
    // Another profile's folder is read, not switched to: the store stays on the active one.
    const CorpusPaths paths = CorpusPaths::forProfile(session->store->corpusRootDirectory(), *profile);
    StoredRules rules{*profile, profile->defaultNegativeCorpus(), profile->defaultPositiveCorpus()};
    std::string error;
    if (auto bytes = readFile(paths.negativeCorpusURL.string(), error)) {
        if (auto c = NegativeCorpus::fromJson(*bytes))
            rules.negative = std::move(*c);
        else
            io.err << "pellucast: warning: invalid JSON in " << paths.negativeCorpusURL.string()
                   << "; using the profile's default negative rules\n";
    }
    if (auto bytes = readFile(paths.positiveCorpusURL.string(), error)) {
        if (auto c = PositiveCorpus::fromJson(*bytes))
            rules.positive = std::move(*c);
        else
            io.err << "pellucast: warning: invalid JSON in " << paths.positiveCorpusURL.string()
                   << "; using the profile's default positive rules\n";
    }
    return rules;
}

int runStatus(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {"json"});
    a.expectPositionals(0, 0, "");
    auto session = openStore(io);
    if (!session)
        return kExitFailure;
    const CorpusStoreState s = session->store->state();
    if (a.flag("json"))
        io.out << compact(statusJson(*session->store, s)) << "\n";
    else
        printStatus(io.out, *session->store, s);
    return s.storageProblem ? kExitFailure : kExitOk;
}

int runAppend(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {});
    a.expectPositionals(1, 1, "TEXT (use - to read standard input)");
    const std::string text = readFromArgument(a, io);
    if (!CorpusStore::loggableUtterance(text)) {
        io.err << "pellucast append: nothing to log (the text has no visible letters or digits)\n";
        return kExitFailure;
    }
    auto session = openStore(io);
    if (!session)
        return kExitFailure;
    const AppendOutcome outcome = session->store->appendRawUtterance(text, session->store->clock()->now());
    session->loop->processPending();
    if (outcome.status != AppendOutcome::Status::written) {
        io.err << "pellucast append: nothing was logged: "
               << (outcome.error.empty() ? std::string("the text has no visible letters or digits")
                                         : outcome.error)
               << "\n";
        return kExitFailure;
    }
    io.out << "Logged to " << session->store->rawCorpusURL().string() << " ("
           << count(session->store->rawUtteranceCount(), "line") << ", "
           << session->store->pendingIncrementalCount() << " not yet optimised)\n";
    return kExitOk;
}

int runUndo(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {});
    a.expectPositionals(0, 0, "");
    auto session = openStore(io);
    if (!session)
        return kExitFailure;
    const RollbackOutcome outcome = session->store->rollback();
    session->loop->processPending();
    switch (outcome.status) {
    case RollbackOutcome::Status::nothingToUndo:
        io.err << "pellucast undo: nothing to undo (no saved rule version in "
               << session->store->historyDirectory().string() << ")\n";
        return kExitFailure;
    case RollbackOutcome::Status::failed:
        io.err << "pellucast undo: the rules were not restored and the saved version was kept: "
               << outcome.error << "\n";
        return kExitFailure;
    case RollbackOutcome::Status::restored:
        break;
    }
    io.out << "Restored rule version " << outcome.version << "\n";
    return kExitOk;
}

int runWatch(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {"json"});
    a.expectPositionals(0, 0, "");
    const bool asJson = a.flag("json");
    // Signals are blocked before the store starts its watch thread, so they reach the
    // waiting thread only.
    auto loop = std::make_shared<EventLoop>();
    std::optional<QuitOnSignal> quit;
    quit.emplace(loop);
    CorpusStore::setSharedEnvironment(loop, nullptr, resolveActiveProfile());
    std::string error;
    auto store = CorpusStore::shared(&error);
    if (!store) {
        io.err << "pellucast: " << error << "\n";
        ::kill(::getpid(), SIGTERM); // lets the signal thread finish
        return kExitFailure;
    }
    std::string last;
    auto print = [&] {
        const CorpusStoreState s = store->state();
        if (asJson) {
            json j = statusJson(*store, s);
            j["reloadRevision"] = s.reloadRevision;
            const std::string line = compact(j);
            if (line != last)
                io.out << line << std::endl;
            last = line;
        } else {
            const std::string line = watchLine(s);
            if (line != last)
                io.out << DateFormats::formatTimestamp(store->clock()->now()) << "  " << line << std::endl;
            last = line;
        }
    };
    loop->processPending();
    print();
    auto subscription = store->onChange([&](CorpusStoreChanges) { print(); });
    loop->run();
    subscription.reset();
    store->flushPendingMetrics();
    quit.reset();
    return kExitOk;
}

int runCheck(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {});
    a.expectPositionals(0, 0, "");
    auto session = openStore(io);
    if (!session)
        return kExitFailure;
    int total = 0;
    for (const auto& [path, negative] : {std::pair{session->store->negativeCorpusURL(), true},
                                         std::pair{session->store->positiveCorpusURL(), false}}) {
        std::vector<std::string> problems;
        std::string error;
        if (auto bytes = readFile(path.string(), error)) {
            if (auto doc = parseRuleFile(*bytes, problems))
                problems = negative ? checkNegative(*doc) : checkPositive(*doc);
        } else {
            problems.push_back(error + ": the store keeps the rules it has");
        }
        io.out << path.string() << ": " << (problems.empty() ? "everything is read as written" : "")
               << (problems.empty() ? "" : std::to_string(problems.size()) + " problem(s)") << "\n";
        for (const auto& p : problems)
            io.out << "  - " << p << "\n";
        total += static_cast<int>(problems.size());
    }
    return total == 0 ? kExitOk : kExitFailure;
}

} // namespace pellucast::cli
