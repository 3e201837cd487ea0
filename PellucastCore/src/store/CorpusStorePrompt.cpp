// The store's side of the optimisation prompt: gathering the facts the prompt states,
// moving the sync cursor on request, and sampling the raw log by window.

#include "pellucast/store/CorpusStore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pellucast {

namespace {

constexpr auto kDay = std::chrono::seconds(86'400);

// The sample summary is fixed Chinese wording and is not translated.
struct SampleSummaryTexts {
    std::string_view emptyLog = "暂无原始语料";
    std::string_view allRecent = "总计 ";
    std::string_view last180Days = "最近半年（180 天）内共 ";
    std::string_view last30Days = "最近 30 天内共 ";
    std::string_view firstOptimization = "首次增量优化，共 ";
    std::string_view sinceCursor = "自上次优化以来新增 ";
    std::string_view sampled = " 条（本次抽样最新 ";
    std::string_view sampledEnd = " 条）";
    std::string_view fallback = "上次优化后暂无新增，自动回退展示最近 ";
    std::string_view fallbackEnd = " 条供复查";
};
constexpr SampleSummaryTexts kSummary;

std::vector<std::string> lastLines(const std::vector<std::string>& lines, std::size_t n) {
    const std::size_t count = std::min(n, lines.size());
    return {lines.end() - static_cast<std::ptrdiff_t>(count), lines.end()};
}

// "<opening><total> 条（本次抽样最新 <returned> 条）"
RawUtteranceSample counted(std::string_view opening, std::size_t total, std::vector<std::string> lines) {
    std::string description(opening);
    description.append(std::to_string(total)).append(kSummary.sampled);
    description.append(std::to_string(lines.size())).append(kSummary.sampledEnd);
    return {std::move(lines), std::move(description)};
}

// A line without a readable stamp counts as inside every window.
std::vector<std::string> linesWhere(const std::vector<std::string>& lines, auto keepStamp) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        const std::optional<Time> stamp = CorpusStore::rawLineTimestamp(line);
        if (!stamp || keepStamp(*stamp))
            kept.push_back(line);
    }
    return kept;
}

std::string absolutePath(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    return (ec ? p : absolute).string();
}

} // namespace

std::string CorpusStore::buildOptimizationPrompt(OptimizationWindow window, bool markCursor,
                                                 std::string_view uiLanguageCode,
                                                 const std::optional<std::string>& speechLocaleLabel,
                                                 Time asOf, std::string* cursorError) {
    // Dormancy is judged on the hits recorded so far, not on the last batch written.
    flushPendingMetrics();

    const long long totalRawCount = static_cast<long long>(readAllRawLines().size());
    std::vector<std::string> dormantTargets;
    for (const PositiveEntry& entry : positiveCorpus().dormantEntries(asOf))
        dormantTargets.push_back(entry.to);

    if (markCursor && totalRawCount > 0)
        this->markCursor(asOf, totalRawCount, cursorError);

    // Filled after the move, so that a marked prompt names the new cursor.
    const CorpusPaths files = paths();
    const SyncCursorState cursor = cursorState();
    const SpeechLanguageProfile profile = activeProfile();

    OptimizationPromptBuilder::Context context;
    context.uiLanguageCode = std::string(uiLanguageCode);
    context.speechProfile = profile;
    context.speechLocaleLabel = speechLocaleLabel ? *speechLocaleLabel : std::string(profile.rawValue());
    context.corpusDirPath = absolutePath(files.corpusDirectory);
    context.rawPath = absolutePath(files.rawCorpusURL);
    context.negativePath = absolutePath(files.negativeCorpusURL);
    context.positivePath = absolutePath(files.positiveCorpusURL);
    context.historyPath = absolutePath(files.historyDirectory);
    context.corpusVersion = cursor.corpusVersion;
    context.totalRawCount = totalRawCount;
    context.window = window;
    context.lastOptimizedAt = cursor.lastOptimizedAt;
    context.dormantTargets = std::move(dormantTargets);
    context.now = asOf;
    return OptimizationPromptBuilder::build(context);
}

RawUtteranceSample CorpusStore::extractRawUtterances(OptimizationWindow window, std::size_t maxLines,
                                                     Time asOf) const {
    const std::vector<std::string> all = readAllRawLines();
    if (all.empty())
        return {{}, std::string(kSummary.emptyLog)};

    // The wide windows always show a useful amount and never more than the prompt's cap.
    const std::size_t clamped = std::clamp<std::size_t>(maxLines, 250, 300);

    switch (window) {
    case OptimizationWindow::allRecent:
        return counted(kSummary.allRecent, all.size(), lastLines(all, clamped));
    case OptimizationWindow::last180Days: {
        const Time cutoff = asOf - 180 * kDay;
        const auto kept = linesWhere(all, [&](Time t) { return t >= cutoff; });
        return counted(kSummary.last180Days, kept.size(), lastLines(kept, clamped));
    }
    case OptimizationWindow::last30Days: {
        const Time cutoff = asOf - 30 * kDay;
        const auto kept = linesWhere(all, [&](Time t) { return t >= cutoff; });
        return counted(kSummary.last30Days, kept.size(), lastLines(kept, maxLines));
    }
    case OptimizationWindow::sinceLastOptimize:
        break;
    }

    const std::optional<Time> cursor = cursorState().lastOptimizedAt;
    if (!cursor)
        return counted(kSummary.firstOptimization, all.size(), lastLines(all, maxLines));
    const auto fresh = linesWhere(all, [&](Time t) { return t > *cursor; });
    if (fresh.empty()) {
        std::vector<std::string> recent = lastLines(all, std::min<std::size_t>(maxLines, 80));
        std::string description(kSummary.fallback);
        description.append(std::to_string(recent.size())).append(kSummary.fallbackEnd);
        return {std::move(recent), std::move(description)};
    }
    return counted(kSummary.sinceCursor, fresh.size(), lastLines(fresh, maxLines));
}

} // namespace pellucast
