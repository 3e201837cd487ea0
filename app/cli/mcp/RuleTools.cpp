#include "cli/mcp/RuleTools.h"

#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/prompt/OptimizationPrompt.h"
#include "pellucast/rules/RuleEdits.h"
#include "pellucast/rules/RuleFileCheck.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/EventLoop.h"

#include <algorithm>
#include <charconv>

namespace pellucast::mcp {

namespace {

using nlohmann::json;

// Cleaning before/after is shown for at most this many changed lines of the most
// recent log lines compared.
constexpr std::size_t kMaxCleaningChanges = 50;

json nullable(const std::optional<std::string>& s) {
    return s ? json(*s) : json(nullptr);
}

json timeOrNull(std::optional<Time> t) {
    if (!t || *t == Time::min())
        return nullptr;
    return DateFormats::formatIso8601(*t);
}

json stringList() {
    return {{"type", "array"}, {"items", {{"type", "string"}}}};
}

json object(json properties, std::vector<std::string> required) {
    return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

json nullableString() {
    return {{"type", json::array({"string", "null"})}};
}

NegativeCorpus readNegative(const std::optional<std::string>& bytes) {
    return bytes ? NegativeCorpus::fromJson(*bytes).value_or(NegativeCorpus::defaultValue())
                 : NegativeCorpus::defaultValue();
}

PositiveCorpus readPositive(const std::optional<std::string>& bytes) {
    return bytes ? PositiveCorpus::fromJson(*bytes).value_or(PositiveCorpus::empty())
                 : PositiveCorpus::empty();
}

json negativeLists(const NegativeCorpus& n) {
    return {{"leading_fillers", n.leadingFillers},
            {"inline_fillers", n.inlineFillers},
            {"stutter_words", n.stutterWords},
            {"catchphrases", n.catchphrases},
            {"protected_reduplications", n.protectedReduplications},
            {"never_remove", n.neverRemove}};
}

json counts(const NegativeCorpus& n, const PositiveCorpus& p) {
    return {{"negativeRules", n.activeRuleCount()},
            {"positiveEntries", p.entries.size()},
            {"positiveVariants", p.totalVariantCount()},
            {"neverReplace", p.neverReplace.size()}};
}

json countsSchema() {
    return object({{"negativeRules", {{"type", "integer"}}},
                   {"positiveEntries", {{"type", "integer"}}},
                   {"positiveVariants", {{"type", "integer"}}},
                   {"neverReplace", {{"type", "integer"}}}},
                  {"negativeRules", "positiveEntries", "positiveVariants", "neverReplace"});
}

json opsSchema() {
    json listNames = json::array();
    for (const auto& n : negativeListNames())
        listNames.push_back(n);
    return {{"type", "array"},
            {"minItems", 1},
            {"maxItems", kMaxRuleOpsPerBatch},
            {"description",
             "Applied in order, all or nothing. {op:add|remove, list, value} edits a negative list; "
             "{op:add_variants|remove_variants, to, from:[...]} the variants written as `to`; "
             "{op:remove_entry, to}; {op:set_note, to, note} (empty note removes it); "
             "{op:add_never_replace|remove_never_replace, value}."},
            {"items",
             {{"type", "object"},
              {"properties",
               {{"op",
                 {{"type", "string"},
                  {"enum",
                   {"add", "remove", "add_variants", "remove_variants", "remove_entry", "set_note",
                    "add_never_replace", "remove_never_replace"}}}},
                {"list", {{"type", "string"}, {"enum", listNames}}},
                {"value", {{"type", "string"}}},
                {"to", {{"type", "string"}}},
                {"from", stringList()},
                {"note", {{"type", "string"}}}}},
              {"required", {"op"}}}}};
}

json verdictsJson(const RuleEditResult& r) {
    json ops = json::array();
    for (const auto& v : r.verdicts) {
        json o = {{"index", v.index}, {"op", v.op}, {"status", v.valid ? "valid" : "invalid"}};
        if (!v.valid)
            o["reason"] = v.reason;
        ops.push_back(std::move(o));
    }
    return ops;
}

json verdictsSchema() {
    return {{"type", "array"},
            {"items", object({{"index", {{"type", "integer"}}},
                              {"op", {{"type", "string"}}},
                              {"status", {{"type", "string"}, {"enum", {"valid", "invalid"}}}},
                              {"reason", {{"type", "string"}}}},
                             {"index", "op", "status"})}};
}

json annotations(bool readOnly, bool destructive, bool idempotent) {
    return {{"readOnlyHint", readOnly},
            {"destructiveHint", destructive},
            {"idempotentHint", idempotent},
            {"openWorldHint", false}};
}

// "[2026-01-02 10:00:00] text" as its time and text.
json logLine(const std::string& line) {
    std::string time, text = line;
    if (CorpusStore::rawLineTimestamp(line)) {
        const auto close = line.find(']');
        time = line.substr(1, close - 1);
        text = line.substr(std::min(line.size(), close + 2));
    }
    const std::string cut = truncateUtf8(text, kMaxReturnedLineBytes);
    json j = {{"time", time}, {"text", cut}};
    if (cut.size() != text.size())
        j["truncated"] = true;
    return j;
}

std::string logText(const std::string& line) {
    if (CorpusStore::rawLineTimestamp(line)) {
        const auto close = line.find(']');
        return line.substr(std::min(line.size(), close + 2));
    }
    return line;
}

std::optional<ReviewMark> parseMark(const std::string& mark) {
    const auto separator = mark.find('|');
    if (separator == std::string::npos)
        return std::nullopt;
    auto at = DateFormats::parseIso8601(std::string_view(mark).substr(0, separator));
    long long count = -1;
    const char* begin = mark.data() + separator + 1;
    const char* end = mark.data() + mark.size();
    auto [ptr, ec] = std::from_chars(begin, end, count);
    if (!at || ec != std::errc() || ptr != end || count < 0)
        return std::nullopt;
    return ReviewMark{*at, count};
}

class Tools {
  public:
    explicit Tools(RuleToolsContext context) : m(std::move(context)) {}

    void settle() { m.loop->processPending(); }

    ToolOutcome status(const json&) {
        settle();
        const RuleFilesOnDisk files = m.store->readRuleFiles();
        settle();
        const CorpusStoreState s = m.store->state();
        // Counted now: lines the application logged a moment ago are not published here yet.
        const std::vector<std::string> lines = m.store->readAllRawLines();
        json snapshots = json::array();
        for (const auto& snapshot : s.availableSnapshots)
            snapshots.push_back({{"id", snapshot.id}, {"createdAt", timeOrNull(snapshot.createdAt)}});
        json problems = {
            {"negative", files.negative ? checkNegativeRuleFile(*files.negative)
                                        : std::vector<std::string>{"negative_corpus.json cannot be read"}},
            {"positive", files.positive ? checkPositiveRuleFile(*files.positive)
                                        : std::vector<std::string>{"positive_corpus.json cannot be read"}}};
        return ToolOutcome::success({
            {"profile", std::string(s.activeProfile.rawValue())},
            {"profileOrigin", m.profileOrigin},
            {"corpusDirectory", m.store->corpusDirectory().string()},
            {"version", files.version},
            {"revision", ruleRevision(files.version, files.negative, files.positive)},
            {"logLines", lines.size()},
            {"pendingLines", m.store->computePendingIncrementalCount(lines)},
            {"snapshots", std::move(snapshots)},
            {"counts", counts(readNegative(files.negative), readPositive(files.positive))},
            {"problems", std::move(problems)},
            {"warning", nullable(s.syncWarning)},
            {"storageProblem", nullable(s.storageProblem)},
        });
    }

    ToolOutcome readLog(const json& args) {
        std::string windowName = "sinceLastOptimize";
        if (auto it = args.find("window"); it != args.end()) {
            if (!it->is_string() || !OptimizationWindow::fromRawValue(it->get<std::string>()))
                return ToolOutcome::failure(
                    "\"window\" must be sinceLastOptimize, last30Days, last180Days or allRecent");
            windowName = it->get<std::string>();
        }
        long long maxLines = 250;
        if (auto it = args.find("maxLines"); it != args.end()) {
            if (!it->is_number_integer() || it->get<long long>() < 1 ||
                it->get<long long>() > kMaxReturnedLines)
                return ToolOutcome::failure("\"maxLines\" must be an integer from 1 to 300");
            maxLines = it->get<long long>();
        }
        settle();
        const Time now = m.store->clock()->now();
        const long long total = static_cast<long long>(m.store->readAllRawLines().size());
        RawUtteranceSample sample = m.store->extractRawUtterances(
            *OptimizationWindow::fromRawValue(windowName), static_cast<std::size_t>(maxLines), now);
        json lines = json::array();
        const std::size_t first =
            sample.lines.size() > kMaxReturnedLines ? sample.lines.size() - kMaxReturnedLines : 0;
        for (std::size_t i = first; i < sample.lines.size(); ++i)
            lines.push_back(logLine(sample.lines[i]));
        return ToolOutcome::success(
            {{"window", windowName},
             {"summary", sample.description},
             {"lines", std::move(lines)},
             {"mark", DateFormats::formatIso8601(now) + "|" + std::to_string(total)}});
    }

    ToolOutcome getRules(const json&) {
        const RuleFilesOnDisk files = m.store->readRuleFiles();
        const Time now = m.store->clock()->now();
        PositiveCorpus positive = readPositive(files.positive);
        const auto metrics = m.store->ruleMetrics();
        json entries = json::array();
        for (auto& e : positive.entries) {
            if (auto it = metrics.find(e.to); it != metrics.end()) {
                e.hits = std::max(e.hits, it->second.hits);
                if (it->second.lastHit && (!e.lastHit || *e.lastHit < *it->second.lastHit))
                    e.lastHit = it->second.lastHit;
            }
            entries.push_back({{"to", e.to},
                               {"from", e.from},
                               {"note", e.note},
                               {"hits", e.hits},
                               {"lastHit", nullable(e.lastHit)},
                               {"temperature", std::string(rawValue(e.temperature(now)))}});
        }
        return ToolOutcome::success(
            {{"version", files.version},
             {"revision", ruleRevision(files.version, files.negative, files.positive)},
             {"negative", negativeLists(readNegative(files.negative))},
             {"positive", std::move(entries)},
             {"never_replace", positive.neverReplace}});
    }

    ToolOutcome preview(const json& args) {
        auto base = baseRevision(args);
        if (!base)
            return ToolOutcome::failure("\"baseRevision\" must be the revision from get_rules or status");
        const RuleFilesOnDisk files = m.store->readRuleFiles();
        const std::string current = ruleRevision(files.version, files.negative, files.positive);
        if (*base != current)
            return conflict(*base, current);
        const RuleEditResult edit = editRuleFiles(files.negative, files.positive, opsOf(args));
        if (!edit.accepted)
            return refused(edit);
        // The files as the batch read them: a file at the limit is parsed once, not again
        // here; only a file no operation needed is read now.
        std::optional<NegativeCorpus> negUntouched;
        std::optional<PositiveCorpus> posUntouched;
        if (!edit.negativeBefore)
            negUntouched = readNegative(files.negative);
        if (!edit.positiveBefore)
            posUntouched = readPositive(files.positive);
        const NegativeCorpus& negBefore = edit.negativeBefore ? *edit.negativeBefore : *negUntouched;
        const PositiveCorpus& posBefore = edit.positiveBefore ? *edit.positiveBefore : *posUntouched;
        const NegativeCorpus& negAfter = edit.negativeChanged ? *edit.negativeAfter : negBefore;
        const PositiveCorpus& posAfter = edit.positiveChanged ? *edit.positiveAfter : posBefore;

        // The newest lines show what the change does to what the user says now.
        const auto profile = m.store->activeProfile();
        const std::vector<std::string> all = m.store->readAllRawLines();
        const std::size_t first = all.size() > kMaxReturnedLines ? all.size() - kMaxReturnedLines : 0;
        // Compiled once for all the lines: found by their contents per line, rules at the
        // limit would cost more than the cleaning.
        const auto rulesBefore = TextPostProcessor::CompiledRules::compile(negBefore, posBefore, profile);
        const auto rulesAfter = TextPostProcessor::CompiledRules::compile(negAfter, posAfter, profile);
        json changes = json::array();
        std::size_t changed = 0;
        for (std::size_t i = first; i < all.size(); ++i) {
            const std::string text = logText(all[i]);
            const std::string before = TextPostProcessor::process(text, true, rulesBefore);
            const std::string after = TextPostProcessor::process(text, true, rulesAfter);
            if (before == after)
                continue;
            if (++changed > kMaxCleaningChanges)
                continue;
            json line = logLine(all[i]);
            changes.push_back({{"time", line["time"]},
                               {"text", line["text"]},
                               {"before", truncateUtf8(before, kMaxReturnedLineBytes)},
                               {"after", truncateUtf8(after, kMaxReturnedLineBytes)}});
        }
        return ToolOutcome::success({{"baseRevision", current},
                                     {"ops", verdictsJson(edit)},
                                     {"countsBefore", counts(negBefore, posBefore)},
                                     {"countsAfter", counts(negAfter, posAfter)},
                                     {"linesCompared", all.size() - first},
                                     {"linesChanged", changed},
                                     {"cleaningChanges", std::move(changes)}});
    }

    ToolOutcome apply(const json& args) {
        auto base = baseRevision(args);
        if (!base)
            return ToolOutcome::failure("\"baseRevision\" must be the revision from get_rules or status");
        std::optional<ReviewMark> mark;
        if (auto it = args.find("markReviewed"); it != args.end() && !it->is_null()) {
            if (it->is_string())
                mark = parseMark(it->get<std::string>());
            if (!mark || mark->at > m.store->clock()->now() + std::chrono::minutes(1))
                return ToolOutcome::failure("\"markReviewed\" must be the \"mark\" that read_log returned");
        }
        const json ops = opsOf(args);
        std::optional<std::string> conflictWith;
        RuleEditResult edit;
        std::string before;
        RuleFilesOnDisk read; // the files the batch was judged against
        const RuleEditOutcome outcome = m.store->editRuleFiles(
            [&](const RuleFilesOnDisk& files, std::string& refusal) -> std::optional<RuleFileBytes> {
                read = files;
                before = ruleRevision(files.version, files.negative, files.positive);
                if (*base != before) {
                    conflictWith = before;
                    refusal = "conflict";
                    return std::nullopt;
                }
                edit = editRuleFiles(files.negative, files.positive, ops);
                if (!edit.accepted) {
                    refusal = "invalid";
                    return std::nullopt;
                }
                RuleFileBytes bytes;
                if (edit.negativeChanged) {
                    bytes.negative = edit.negative;
                    bytes.negativeRules = edit.negativeAfter;
                }
                if (edit.positiveChanged) {
                    bytes.positive = edit.positive;
                    bytes.positiveRules = edit.positiveAfter;
                }
                return bytes;
            },
            mark);
        settle();
        if (conflictWith)
            return conflict(*base, *conflictWith);
        if (outcome.status == RuleEditOutcome::Status::refused && !edit.accepted)
            return refused(edit);
        if (outcome.status != RuleEditOutcome::Status::applied)
            return ToolOutcome::failure("the rules were not changed: " + outcome.error);
        const RuleFilesOnDisk& after = outcome.after;
        // The batch has read the bytes it wrote and those it left; only other bytes (a
        // file that changed meanwhile) are read again.
        const auto negativeNow = [&] {
            if (edit.negativeChanged && after.negative == edit.negative)
                return *edit.negativeAfter;
            if (edit.negativeBefore && after.negative == read.negative)
                return *edit.negativeBefore;
            return readNegative(after.negative);
        };
        const auto positiveNow = [&] {
            if (edit.positiveChanged && after.positive == edit.positive)
                return *edit.positiveAfter;
            if (edit.positiveBefore && after.positive == read.positive)
                return *edit.positiveBefore;
            return readPositive(after.positive);
        };
        return ToolOutcome::success(
            {{"version", outcome.version},
             {"snapshot", outcome.snapshotId.empty() ? json(nullptr) : json(outcome.snapshotId)},
             {"previousRevision", before},
             {"revision", ruleRevision(after.version, after.negative, after.positive)},
             {"counts", counts(negativeNow(), positiveNow())},
             {"markedReviewed", mark.has_value()}});
    }

    ToolOutcome undo(const json& args) {
        auto expected = args.find("expectedVersion");
        if (expected == args.end() || !expected->is_number_integer())
            return ToolOutcome::failure("\"expectedVersion\" must be the current rule version (an integer)");
        const RollbackOutcome outcome = m.store->rollback(expected->get<long long>());
        settle();
        switch (outcome.status) {
        case RollbackOutcome::Status::versionMismatch:
            return ToolOutcome::failure("conflict: " + outcome.error + "; read status again before undoing");
        case RollbackOutcome::Status::nothingToUndo:
            return ToolOutcome::failure("nothing to undo: there is no saved rule version");
        case RollbackOutcome::Status::failed:
            return ToolOutcome::failure("the rules were not restored: " + outcome.error);
        case RollbackOutcome::Status::restored:
            break;
        }
        const RuleFilesOnDisk files = m.store->readRuleFiles();
        return ToolOutcome::success(
            {{"version", files.version},
             {"revision", ruleRevision(files.version, files.negative, files.positive)}});
    }

  private:
    static std::optional<std::string> baseRevision(const json& args) {
        auto it = args.find("baseRevision");
        if (it == args.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    }

    static json opsOf(const json& args) {
        auto it = args.find("ops");
        return it == args.end() ? json(nullptr) : *it;
    }

    static ToolOutcome conflict(const std::string& base, const std::string& current) {
        return ToolOutcome::failure(
            "conflict: the rules changed since revision " + base + " (now " + current +
                "); nothing was written. Call get_rules and make the ops again.",
            {{"conflict", true}, {"baseRevision", base}, {"currentRevision", current}});
    }

    static ToolOutcome refused(const RuleEditResult& edit) {
        return ToolOutcome::failure("the batch was refused and nothing was written:\n" + edit.summary(),
                                    {{"ops", verdictsJson(edit)}, {"problems", edit.problems}});
    }

    RuleToolsContext m;
};

} // namespace

std::string truncateUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string serverInstructions() {
    return "Pellucast cleans dictated text with two rule lists of the user's speech language: negative "
           "rules (fillers, stutters and catchphrases to remove; words never to remove) and positive rules "
           "(misheard variants written as their correct target; words never to replace). Improve them from "
           "the dictation log: read_log, then get_rules, then preview_rules with the revision get_rules "
           "gave, "
           "then apply_rules with the same revision and ops (pass read_log's mark as markReviewed to record "
           "the lines as reviewed). Every apply is a new rule version that undo can take back.";
}

std::vector<Tool> ruleTools(RuleToolsContext context) {
    auto tools = std::make_shared<Tools>(std::move(context));
    auto bind = [tools](ToolOutcome (Tools::*method)(const json&)) {
        return [tools, method](const json& args) { return ((*tools).*method)(args); };
    };
    const json emptyInput = {
        {"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}};
    const json revision = {{"type", "string"},
                           {"description", "The revision from get_rules or status; a stale one is refused."}};
    return {
        {{{"name", "status"},
          {"title", "Pellucast status"},
          {"description",
           "The speech-language profile in use and how it was found, its corpus folder, the rule version and "
           "revision, log and pending line counts, saved versions, rule counts, and what `pellucast check` "
           "finds in the rule files."},
          {"inputSchema", emptyInput},
          {"outputSchema",
           object({{"profile", {{"type", "string"}}},
                   {"profileOrigin", {{"type", "string"}}},
                   {"corpusDirectory", {{"type", "string"}}},
                   {"version", {{"type", "integer"}}},
                   {"revision", {{"type", "string"}}},
                   {"logLines", {{"type", "integer"}}},
                   {"pendingLines", {{"type", "integer"}}},
                   {"snapshots",
                    {{"type", "array"},
                     {"items",
                      object({{"id", {{"type", "string"}}}, {"createdAt", nullableString()}}, {"id"})}}},
                   {"counts", countsSchema()},
                   {"problems", object({{"negative", stringList()}, {"positive", stringList()}},
                                       {"negative", "positive"})},
                   {"warning", nullableString()},
                   {"storageProblem", nullableString()}},
                  {"profile", "profileOrigin", "corpusDirectory", "version", "revision", "logLines",
                   "pendingLines", "snapshots", "counts", "problems"})},
          {"annotations", annotations(true, false, true)}},
         bind(&Tools::status)},
        {{{"name", "read_log"},
          {"title", "Read the dictation log"},
          {"description",
           "Dictated lines of a window of the log, oldest first, with their times and a one-line summary. "
           "Returns a mark to pass to apply_rules as markReviewed."},
          {"inputSchema",
           {{"type", "object"},
            {"properties",
             {{"window",
               {{"type", "string"},
                {"enum", {"sinceLastOptimize", "last30Days", "last180Days", "allRecent"}},
                {"default", "sinceLastOptimize"}}},
              {"maxLines",
               {{"type", "integer"}, {"minimum", 1}, {"maximum", kMaxReturnedLines}, {"default", 250}}}}},
            {"additionalProperties", false}}},
          {"outputSchema", object({{"window", {{"type", "string"}}},
                                   {"summary", {{"type", "string"}}},
                                   {"lines",
                                    {{"type", "array"},
                                     {"items", object({{"time", {{"type", "string"}}},
                                                       {"text", {{"type", "string"}}},
                                                       {"truncated", {{"type", "boolean"}}}},
                                                      {"time", "text"})}}},
                                   {"mark", {{"type", "string"}}}},
                                  {"window", "summary", "lines", "mark"})},
          {"annotations", annotations(true, false, true)}},
         bind(&Tools::readLog)},
        {{{"name", "get_rules"},
          {"title", "Get the cleaning rules"},
          {"description",
           "The rule files as they are on disk: revision, the six negative lists, the positive entries "
           "(target `to`, variants `from`, note, hits, last hit, temperature) and never_replace."},
          {"inputSchema", emptyInput},
          {"outputSchema",
           object({{"version", {{"type", "integer"}}},
                   {"revision", {{"type", "string"}}},
                   {"negative", {{"type", "object"}, {"additionalProperties", stringList()}}},
                   {"positive",
                    {{"type", "array"},
                     {"items",
                      object({{"to", {{"type", "string"}}},
                              {"from", stringList()},
                              {"note", {{"type", "string"}}},
                              {"hits", {{"type", "integer"}}},
                              {"lastHit", nullableString()},
                              {"temperature", {{"type", "string"}, {"enum", {"hot", "warm", "dormant"}}}}},
                             {"to", "from", "note", "hits", "lastHit", "temperature"})}}},
                   {"never_replace", stringList()}},
                  {"version", "revision", "negative", "positive", "never_replace"})},
          {"annotations", annotations(true, false, true)}},
         bind(&Tools::getRules)},
        {{{"name", "preview_rules"},
          {"title", "Preview a rule change"},
          {"description",
           "Checks a batch of ops against the rules at baseRevision without writing anything: each op's "
           "status, the counts before and after, and how cleaning of recent log lines would change."},
          {"inputSchema",
           {{"type", "object"},
            {"properties", {{"baseRevision", revision}, {"ops", opsSchema()}}},
            {"required", {"baseRevision", "ops"}},
            {"additionalProperties", false}}},
          {"outputSchema", object({{"baseRevision", {{"type", "string"}}},
                                   {"ops", verdictsSchema()},
                                   {"countsBefore", countsSchema()},
                                   {"countsAfter", countsSchema()},
                                   {"linesCompared", {{"type", "integer"}}},
                                   {"linesChanged", {{"type", "integer"}}},
                                   {"cleaningChanges",
                                    {{"type", "array"},
                                     {"items", object({{"time", {{"type", "string"}}},
                                                       {"text", {{"type", "string"}}},
                                                       {"before", {{"type", "string"}}},
                                                       {"after", {{"type", "string"}}}},
                                                      {"time", "text", "before", "after"})}}}},
                                  {"baseRevision", "ops", "countsBefore", "countsAfter", "linesCompared",
                                   "linesChanged", "cleaningChanges"})},
          {"annotations", annotations(true, false, true)}},
         bind(&Tools::preview)},
        {{{"name", "apply_rules"},
          {"title", "Apply a rule change"},
          {"description",
           "Checks and writes a batch of ops as one new rule version, with the previous rules saved for "
           "undo. Refused, with nothing written, when the rules changed since baseRevision or any op is "
           "invalid."},
          {"inputSchema",
           {{"type", "object"},
            {"properties",
             {{"baseRevision", revision},
              {"ops", opsSchema()},
              {"markReviewed",
               {{"type", "string"},
                {"description", "The mark from read_log: its lines no longer count as pending."}}}}},
            {"required", {"baseRevision", "ops"}},
            {"additionalProperties", false}}},
          {"outputSchema",
           object({{"version", {{"type", "integer"}}},
                   {"snapshot", nullableString()},
                   {"previousRevision", {{"type", "string"}}},
                   {"revision", {{"type", "string"}}},
                   {"counts", countsSchema()},
                   {"markedReviewed", {{"type", "boolean"}}}},
                  {"version", "snapshot", "previousRevision", "revision", "counts", "markedReviewed"})},
          {"annotations", annotations(false, true, false)}},
         bind(&Tools::apply)},
        {{{"name", "undo"},
          {"title", "Undo the last rule version"},
          {"description",
           "Restores the newest saved rule version, only while the rules are still at expectedVersion."},
          {"inputSchema",
           {{"type", "object"},
            {"properties", {{"expectedVersion", {{"type", "integer"}}}}},
            {"required", {"expectedVersion"}},
            {"additionalProperties", false}}},
          {"outputSchema", object({{"version", {{"type", "integer"}}}, {"revision", {{"type", "string"}}}},
                                  {"version", "revision"})},
          {"annotations", annotations(false, true, false)}},
         bind(&Tools::undo)},
    };
}

} // namespace pellucast::mcp
