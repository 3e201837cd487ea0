#pragma once

#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/SpeechLanguageProfile.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

struct CleaningResult {
    std::string text;                                ///< cleaned, trimmed
    std::vector<std::string> matchedPositiveTargets; ///< one `to` per replacement, in text order
    bool wasModified = false;                        ///< text differs from the trimmed input

    bool operator==(const CleaningResult&) const = default;
};

/// The transcript cleaning pipeline. Every function is pure, never throws and is safe
/// to call from several threads at once. Text is UTF-8; invalid sequences are read as
/// U+FFFD. Compiled rule patterns are cached by rule contents, so repeated calls with
/// the same rules (the live preview) cost only the matching.
namespace TextPostProcessor {

std::string process(std::string_view text, bool enabled, const NegativeCorpus& negative,
                    const PositiveCorpus& positive, SpeechLanguageProfile profile);
CleaningResult processWithStats(std::string_view text, bool enabled, const NegativeCorpus& negative,
                                const PositiveCorpus& positive, SpeechLanguageProfile profile);

/// One set of rules compiled for cleaning, for a caller that cleans many texts with the
/// same rules (a preview of a rule change over the log): each call with the handle goes
/// straight to the matching, where a call with the rules themselves first finds their
/// compiled form by comparing them with the cached ones, which at the rules limit costs
/// more than cleaning a line. Cleans exactly as `process` with the same rules does.
/// Cheap to copy, immutable, safe to share between threads.
class CompiledRules {
  public:
    /// The rules' compiled form, taken from the shared cache or built (and cached).
    static CompiledRules compile(const NegativeCorpus& negative, const PositiveCorpus& positive,
                                 SpeechLanguageProfile profile);

    struct Parts; ///< private to the cleaning
    const Parts& parts() const { return *m_parts; }

  private:
    explicit CompiledRules(std::shared_ptr<const Parts> parts) : m_parts(std::move(parts)) {}
    std::shared_ptr<const Parts> m_parts;
};

std::string process(std::string_view text, bool enabled, const CompiledRules& rules);
CleaningResult processWithStats(std::string_view text, bool enabled, const CompiledRules& rules);

/// Builds everything cleaning needs for these rules (compiled patterns, the positive
/// index) into the shared cache, so that the next call with the same rules pays only for
/// the matching. Meant for a worker thread whenever rules are loaded; a cleaning call
/// that needs the rules meanwhile waits for this preparation instead of repeating it.
void prepare(const NegativeCorpus& negative, const PositiveCorpus& positive, SpeechLanguageProfile profile);
/// True when cleaning with these rules would find them prepared.
bool isPrepared(const NegativeCorpus& negative, const PositiveCorpus& positive,
                SpeechLanguageProfile profile);

// The passes of the pipeline, exposed for tests and tools.
std::string normalizePunctuation(std::string_view text, SpeechLanguageProfile profile);
std::string applyNegativeCorpus(std::string_view text, const NegativeCorpus& corpus,
                                SpeechLanguageProfile profile);

struct PositiveResult {
    std::string text;
    std::vector<std::string> matchedTargets;
};
PositiveResult applyPositiveCorpus(std::string_view text, const std::vector<PositiveEntry>& entries,
                                   const std::vector<std::string>& neverReplace);

std::string removeStandalonePhrase(std::string_view phrase, std::string_view text);
std::string collapseTripleStutters(std::string_view text);
std::string collapseTripleLatinStutters(std::string_view text);

/// Judges a character (grapheme cluster) by its first code point.
bool isLatinWordChar(std::string_view character);
bool isLatinWordOrPhrase(std::string_view text);
/// True when the text holds a code point that is not white space, punctuation or a symbol.
bool isMeaningfulUtterance(std::string_view text);

} // namespace TextPostProcessor
} // namespace pellucast
