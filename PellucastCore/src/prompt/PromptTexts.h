#pragma once

// The fixed texts of the optimisation prompt, one table per language in
// Texts_<code>.cpp. A translator edits only those tables; the builder
// (OptimizationPrompt.cpp) puts the values between the pieces in this order:
//
//   intro, locale label, beforeProfile, profile raw value, beforeCorpusDir, corpus folder,
//   beforeRawPath, raw log, beforeNegativePath, negative file, beforePositivePath, positive file,
//   beforeHistoryPath, history folder, beforeVersion, version, beforeRawCount, line count,
//   beforeReadRange, read-range sentence, body, [profile paragraph, bodyTail],
//   [dormantIntro, number of terms, dormantMiddle, terms joined by dormantSeparator, dormantClosing]
//
// "\n" in a text is a real line break of the prompt.

#include <string_view>

namespace pellucast::detail {

/// A sentence around one value: `before` + value + `after`.
struct SlotText {
    std::string_view before;
    std::string_view after;
};

struct PromptTexts {
    std::string_view intro;
    std::string_view beforeProfile;
    std::string_view beforeCorpusDir;
    std::string_view beforeRawPath;
    std::string_view beforeNegativePath;
    std::string_view beforePositivePath;
    std::string_view beforeHistoryPath;
    std::string_view beforeVersion;
    std::string_view beforeRawCount;
    std::string_view beforeReadRange;
    std::string_view body;

    // Only Simplified Chinese has a paragraph that depends on the speech profile: the
    // CJK one for the Chinese and Japanese profiles, the other one for every other
    // profile, followed by the rest of the body. Empty in every other language.
    std::string_view homophoneCjk = {};
    std::string_view homophoneOther = {};
    std::string_view bodyTail = {};

    // Read-range sentences. The empty-log one wins over every window.
    std::string_view emptyLog;
    SlotText firstOptimization; ///< around N = min(line count, 250)
    SlotText sinceCursor;       ///< around the cursor date
    SlotText last30Days;        ///< around the date 30 days before now
    SlotText last180Days;       ///< around the date 180 days before now
    SlotText allRecent;         ///< around N = min(line count, 300)

    // The dormant-rule section, appended only when there are dormant terms.
    std::string_view dormantIntro;
    std::string_view dormantMiddle;
    std::string_view dormantSeparator;
    std::string_view dormantClosing;
};

extern const PromptTexts kPromptTextsEn;
extern const PromptTexts kPromptTextsZhHans;
extern const PromptTexts kPromptTextsZhHant;
extern const PromptTexts kPromptTextsJa;
extern const PromptTexts kPromptTextsKo;
extern const PromptTexts kPromptTextsEs;
extern const PromptTexts kPromptTextsFr;
extern const PromptTexts kPromptTextsDe;
extern const PromptTexts kPromptTextsIt;
extern const PromptTexts kPromptTextsPtBR;

} // namespace pellucast::detail
