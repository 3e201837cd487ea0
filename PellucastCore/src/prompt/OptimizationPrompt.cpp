#include "pellucast/prompt/OptimizationPrompt.h"

#include "pellucast/support/DateFormats.h"

#include "prompt/PromptTexts.h"
#include "support/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace pellucast {

// ---------------------------------------------------------------------------------------------
// OptimizationWindow

namespace {

struct WindowInfo {
    std::string_view rawValue;
    std::string_view interfaceLabel;
};

// Indexed by OptimizationWindow::Value.
constexpr WindowInfo kWindows[] = {
    {"sinceLastOptimize", "New since last update (Recommended)"},
    {"last30Days", "Last 30 days"},
    {"last180Days", "Last 6 months (180 days)"},
    {"allRecent", "Latest 300 utterances"},
};

constexpr std::array<OptimizationWindow, 4> kAllWindows = {
    OptimizationWindow::sinceLastOptimize, OptimizationWindow::last30Days, OptimizationWindow::last180Days,
    OptimizationWindow::allRecent};

} // namespace

std::span<const OptimizationWindow> OptimizationWindow::allCases() {
    return kAllWindows;
}

std::string_view OptimizationWindow::rawValue() const {
    return kWindows[m_value].rawValue;
}

std::string_view OptimizationWindow::interfaceLabel() const {
    return kWindows[m_value].interfaceLabel;
}

std::optional<OptimizationWindow> OptimizationWindow::fromRawValue(std::string_view raw) {
    for (OptimizationWindow w : kAllWindows)
        if (w.rawValue() == raw)
            return w;
    return std::nullopt;
}

std::string OptimizationWindow::toJson() const {
    return nlohmann::json(std::string(rawValue())).dump();
}

std::optional<OptimizationWindow> OptimizationWindow::fromJson(std::string_view json) {
    nlohmann::json value = detail::parseJson(json);
    if (!value.is_string())
        return std::nullopt;
    return fromRawValue(value.get_ref<const std::string&>());
}

// ---------------------------------------------------------------------------------------------
// OptimizationPromptBuilder

namespace OptimizationPromptBuilder {

namespace {

using detail::PromptTexts;
using detail::SlotText;

constexpr auto kDay = std::chrono::seconds(86'400);

std::string around(const SlotText& slot, std::string_view value) {
    std::string s;
    s.reserve(slot.before.size() + value.size() + slot.after.size());
    s.append(slot.before).append(value).append(slot.after);
    return s;
}

// The raw log's stamp form, so that the agent can compare the dates with the lines.
std::string dateText(Time t) {
    return DateFormats::formatTimestamp(t);
}

// The read-range sentence: which part of the raw log the agent should read.
std::string scopeSummary(const Context& c, const PromptTexts& t) {
    if (c.totalRawCount == 0)
        return std::string(t.emptyLog);
    switch (c.window) {
    case OptimizationWindow::sinceLastOptimize:
        if (c.lastOptimizedAt)
            return around(t.sinceCursor, dateText(*c.lastOptimizedAt));
        return around(t.firstOptimization, std::to_string(std::min(c.totalRawCount, 250LL)));
    case OptimizationWindow::last30Days:
        return around(t.last30Days, dateText(c.now - 30 * kDay));
    case OptimizationWindow::last180Days:
        return around(t.last180Days, dateText(c.now - 180 * kDay));
    case OptimizationWindow::allRecent:
        return around(t.allRecent, std::to_string(std::min(c.totalRawCount, 300LL)));
    }
    return std::string(t.emptyLog);
}

bool usesCjkHomophoneParagraph(SpeechLanguageProfile p) {
    return p == SpeechLanguageProfile::zhCN || p == SpeechLanguageProfile::zhTW ||
           p == SpeechLanguageProfile::zhHK || p == SpeechLanguageProfile::ja;
}

std::string assemble(const Context& c, const PromptTexts& t, const std::string& readRange) {
    std::string s;
    s.reserve(4096);
    s.append(t.intro).append(c.speechLocaleLabel);
    s.append(t.beforeProfile).append(c.speechProfile.rawValue());
    s.append(t.beforeCorpusDir).append(c.corpusDirPath);
    s.append(t.beforeRawPath).append(c.rawPath);
    s.append(t.beforeNegativePath).append(c.negativePath);
    s.append(t.beforePositivePath).append(c.positivePath);
    s.append(t.beforeHistoryPath).append(c.historyPath);
    s.append(t.beforeVersion).append(std::to_string(c.corpusVersion));
    s.append(t.beforeRawCount).append(std::to_string(c.totalRawCount));
    s.append(t.beforeReadRange).append(readRange);
    s.append(t.body);
    s.append(usesCjkHomophoneParagraph(c.speechProfile) ? t.homophoneCjk : t.homophoneOther);
    s.append(t.bodyTail);
    if (!c.dormantTargets.empty()) {
        s.append(t.dormantIntro).append(std::to_string(c.dormantTargets.size())).append(t.dormantMiddle);
        for (std::size_t i = 0; i < c.dormantTargets.size(); ++i) {
            if (i > 0)
                s.append(t.dormantSeparator);
            s.append(c.dormantTargets[i]);
        }
        s.append(t.dormantClosing);
    }
    return s;
}

std::string scopeSummaryJa(const Context& c) {
    return scopeSummary(c, detail::kPromptTextsJa);
}

std::string scopeSummaryKo(const Context& c) {
    return scopeSummary(c, detail::kPromptTextsKo);
}

// Any code other than the four below falls back to the Portuguese wording.
std::string scopeSummaryEuropean(const Context& c, std::string_view lang) {
    const PromptTexts& t = lang == "es"   ? detail::kPromptTextsEs
                           : lang == "fr" ? detail::kPromptTextsFr
                           : lang == "de" ? detail::kPromptTextsDe
                           : lang == "it" ? detail::kPromptTextsIt
                                          : detail::kPromptTextsPtBR;
    return scopeSummary(c, t);
}

std::string buildEn(const Context& c) {
    return assemble(c, detail::kPromptTextsEn, scopeSummary(c, detail::kPromptTextsEn));
}
std::string buildZhHans(const Context& c) {
    return assemble(c, detail::kPromptTextsZhHans, scopeSummary(c, detail::kPromptTextsZhHans));
}
std::string buildZhHant(const Context& c) {
    return assemble(c, detail::kPromptTextsZhHant, scopeSummary(c, detail::kPromptTextsZhHant));
}
std::string buildJa(const Context& c) {
    return assemble(c, detail::kPromptTextsJa, scopeSummaryJa(c));
}
std::string buildKo(const Context& c) {
    return assemble(c, detail::kPromptTextsKo, scopeSummaryKo(c));
}
std::string buildEs(const Context& c) {
    return assemble(c, detail::kPromptTextsEs, scopeSummaryEuropean(c, "es"));
}
std::string buildFr(const Context& c) {
    return assemble(c, detail::kPromptTextsFr, scopeSummaryEuropean(c, "fr"));
}
std::string buildDe(const Context& c) {
    return assemble(c, detail::kPromptTextsDe, scopeSummaryEuropean(c, "de"));
}
std::string buildIt(const Context& c) {
    return assemble(c, detail::kPromptTextsIt, scopeSummaryEuropean(c, "it"));
}
std::string buildPtBR(const Context& c) {
    return assemble(c, detail::kPromptTextsPtBR, scopeSummaryEuropean(c, "pt-BR"));
}

struct LanguageBuilder {
    std::string_view code;
    std::string (*build)(const Context&);
};

// Codes are matched exactly; every other code, "en" included, gets English.
constexpr LanguageBuilder kBuilders[] = {
    {"zh-Hans", buildZhHans}, {"zh-Hant", buildZhHant}, {"ja", buildJa},
    {"ko", buildKo},          {"es", buildEs},          {"fr", buildFr},
    {"de", buildDe},          {"it", buildIt},          {"pt-BR", buildPtBR},
};

} // namespace

std::string build(const Context& context) {
    for (const LanguageBuilder& b : kBuilders)
        if (b.code == context.uiLanguageCode)
            return b.build(context);
    return buildEn(context);
}

} // namespace OptimizationPromptBuilder
} // namespace pellucast
