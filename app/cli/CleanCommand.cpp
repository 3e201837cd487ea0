#include "cli/Cli.h"

#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/SpeechLanguageProfile.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace pellucast::cli {

namespace {

SpeechLanguageProfile profileArgument(const std::optional<std::string>& raw,
                                      SpeechLanguageProfile otherwise) {
    if (!raw)
        return otherwise;
    if (auto p = SpeechLanguageProfile::fromRawValue(*raw))
        return *p;
    std::string known;
    for (auto p : SpeechLanguageProfile::allCases())
        known += (known.empty() ? "" : ", ") + std::string(p.rawValue());
    throw UsageError("unknown profile '" + *raw + "' (one of: " + known + ")");
}

// Reads a rule file with the given tolerant reader; an unreadable file or one that
// is not a JSON object is reported, never silently replaced by defaults.
template <typename Corpus>
std::optional<Corpus> loadRules(const std::string& path, std::string_view kind, Io& io) {
    std::string error;
    auto bytes = readFile(path, error);
    if (!bytes) {
        io.err << "pellucast: " << kind << " rules: " << error << "\n";
        return std::nullopt;
    }
    auto corpus = Corpus::fromJson(*bytes, &error);
    if (!corpus)
        io.err << "pellucast: " << kind << " rules '" << path << "': " << error << "\n";
    return corpus;
}

} // namespace

int runClean(std::span<const std::string> args, Io& io) {
    Arguments a(args, {"profile", "negative", "positive"}, {"disabled", "json"});
    a.expectPositionals(1, 1, "TEXT (use - to read standard input)");
    std::optional<SpeechLanguageProfile> requested;
    if (auto raw = a.value("profile"))
        requested = profileArgument(raw, SpeechLanguageProfile::en);
    // What is not given on the command line comes from the user's corpus folder.
    std::optional<StoredRules> stored;
    if (!requested || !a.value("negative") || !a.value("positive")) {
        stored = loadStoredRules(requested, io);
        if (!stored)
            return kExitFailure;
    }
    SpeechLanguageProfile profile = requested ? *requested : stored->profile;

    NegativeCorpus negative = stored ? stored->negative : profile.defaultNegativeCorpus();
    if (auto path = a.value("negative")) {
        auto read = loadRules<NegativeCorpus>(*path, "negative", io);
        if (!read)
            return kExitFailure;
        negative = std::move(*read);
    }
    PositiveCorpus positive = stored ? stored->positive : profile.defaultPositiveCorpus();
    if (auto path = a.value("positive")) {
        auto read = loadRules<PositiveCorpus>(*path, "positive", io);
        if (!read)
            return kExitFailure;
        positive = std::move(*read);
    }

    const std::string& textArg = a.positionals().front();
    const std::string input = textArg == "-" ? readAll(io.in) : textArg;
    CleaningResult r =
        TextPostProcessor::processWithStats(input, !a.flag("disabled"), negative, positive, profile);
    if (a.flag("json")) {
        nlohmann::json j = {
            {"text", r.text},
            {"matchedPositiveTargets", r.matchedPositiveTargets},
            {"wasModified", r.wasModified},
        };
        io.out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        io.out << r.text << "\n";
    }
    return kExitOk;
}

int runProfile(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {});
    a.expectPositionals(1, 1, "LOCALE_ID");
    io.out << SpeechLanguageProfile::from(a.positionals().front()).rawValue() << "\n";
    return kExitOk;
}

} // namespace pellucast::cli
