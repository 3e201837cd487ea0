// The commands that work on the user's corpus folder through the shared store:
// status, append, undo, watch and check.

#include "cli/Cli.h"

#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/rules/RuleFileCheck.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/EventLoop.h"
#include "settings/ActiveProfile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <map>
#include <ostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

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
    case RollbackOutcome::Status::versionMismatch:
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
            problems = negative ? checkNegativeRuleFile(*bytes) : checkPositiveRuleFile(*bytes);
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
