#pragma once

#include "pellucast/rules/SpeechLanguageProfile.h"
#include "pellucast/support/Time.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

/// Which part of the raw log the optimisation prompt points the agent at. Persisted
/// by its raw value (the setting "pl.optimizationWindow"); a value type like
/// SpeechLanguageProfile.
class OptimizationWindow {
  public:
    enum Value : std::uint8_t { sinceLastOptimize, last30Days, last180Days, allRecent };

    constexpr OptimizationWindow(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    /// The four windows in the order the settings list them.
    static std::span<const OptimizationWindow> allCases();

    /// Identifier and stored form, e.g. "last30Days".
    std::string_view rawValue() const;
    /// Exact, case-sensitive lookup; anything else gives none.
    static std::optional<OptimizationWindow> fromRawValue(std::string_view raw);
    /// The English interface key of the window's label, e.g. "Last 30 days".
    std::string_view interfaceLabel() const;

    /// JSON form: the raw value as a JSON string. Decoding gives none for anything else.
    std::string toJson() const;
    static std::optional<OptimizationWindow> fromJson(std::string_view json);

  private:
    Value m_value;
};

/// Raw log lines sampled for a window (`CorpusStore::extractRawUtterances`), oldest
/// first, with a one-line summary in fixed Chinese wording.
struct RawUtteranceSample {
    std::vector<std::string> lines;
    std::string description;

    bool operator==(const RawUtteranceSample&) const = default;
};

/// Builds the Markdown instruction text that the user hands to an external AI agent so
/// that it improves the rule files from the raw log. Pure and thread-safe; never throws.
namespace OptimizationPromptBuilder {

/// Everything the prompt says, gathered by the corpus store for one call.
struct Context {
    std::string uiLanguageCode; ///< picks the language: "zh-Hans", "zh-Hant", "ja", "ko",
                                ///< "es", "fr", "de", "it", "pt-BR"; anything else is English
    SpeechLanguageProfile speechProfile = SpeechLanguageProfile::en;
    std::string speechLocaleLabel; ///< printed before the profile's raw value
    std::string corpusDirPath;
    std::string rawPath;
    std::string negativePath;
    std::string positivePath;
    std::string historyPath;
    long long corpusVersion = 1;
    long long totalRawCount = 0;
    OptimizationWindow window = OptimizationWindow::sinceLastOptimize;
    std::optional<Time> lastOptimizedAt;     ///< the sync cursor
    std::vector<std::string> dormantTargets; ///< in corpus order
    Time now;

    bool operator==(const Context&) const = default;
};

/// The prompt in the language of `uiLanguageCode`. Dates are written
/// "yyyy-MM-dd HH:mm:ss" in the local time zone, like the raw log's stamps.
std::string build(const Context& context);

} // namespace OptimizationPromptBuilder
} // namespace pellucast
