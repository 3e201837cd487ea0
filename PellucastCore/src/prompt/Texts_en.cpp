// The optimisation prompt in English (interface language "en" and every code without a table of its own).
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsEn = {
    .intro = "Please optimize my local voice-input corpus for Pellucast by reading and updating these local files in place:\n"
             "\n"
             "- Active speech language profile: ",
    .beforeProfile = " (`",
    .beforeCorpusDir = "`)\n"
                       "- Corpus folder: `",
    .beforeRawPath = "`\n"
                     "- Raw corpus (read-only — NEVER modify): `",
    .beforeNegativePath = "`\n"
                          "- Negative corpus (editable): `",
    .beforePositivePath = "`\n"
                          "- Positive corpus (editable): `",
    .beforeHistoryPath = "`\n"
                         "- History backups (auto-keeps last 20 versions as `v<N>_<timestamp>`): `",
    .beforeVersion = "`\n"
                     "\n"
                     "## Scope & Current State\n"
                     "- Current corpus version: v",
    .beforeRawCount = " (",
    .beforeReadRange = " raw utterances)\n"
                       "- Read range: ",
    .body = "\n"
            "- Always read the existing `negative_corpus.json` and `positive_corpus.json` first as your baseline.\n"
            "\n"
            "## Schema & Safety Guardrails (General, Any Phrase Length)\n"
            "1. **Negative corpus (`negative_corpus.json` — filler removal & stutter collapse)**: Keep the existing JSON fields (`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`). Any repeated stutter word or short phrase can go in `stutter_words`; put only unmistakable, meaningless verbal tics in `catchphrases` (when in doubt, leave it out). Never delete anything listed in `never_remove`.\n"
            "2. **Positive corpus (`positive_corpus.json` — many-to-one corrections, v2 format)**: Each entry has the shape `{\"to\": \"Correct Term\", \"from\": [\"misheard 1\", \"misheard 2\"], \"note\": \"short reason\"}` (hit metrics are tracked internally by the app, so you do not need to maintain `hits` or `last_hit`).\n"
            "   - Merge all misheard variants of the same target into one `from` array (names, technical terms, casing like `github -> GitHub`, or multi-word slips like `dock her -> Docker`, `clawed code -> Claude Code`);\n"
            "   - Preserve valid existing rules and strictly respect `never_replace`;\n"
            "   - **Disambiguate homophones with phrases**: Never add bare risky swaps for common words (such as `their/there` or `to/too/two`); use unambiguous 2–4 word phrases instead.\n"
            "3. **App is strictly read-only — save in place to apply**: Pellucast never overwrites your JSON files (even across app updates). Saving `negative_corpus.json` and `positive_corpus.json` automatically archives the previous version into `history/`, bumps the version number, and hot-reloads immediately. After saving, briefly summarize the additions/removals you made.",
    .emptyLog = "The raw corpus for this language is currently empty. Dictate a few sentences first before optimizing.",
    .firstOptimization = {"First optimization: read up to the latest ", " lines at the end of `raw_corpus.txt`."},
    .sinceCursor = {"Read new entries in `raw_corpus.txt` after `[", "]` (up to the latest 250 lines; if very few new lines exist, also inspect the last 80 lines)."},
    .last30Days = {"Read entries in `raw_corpus.txt` after `[", "]` (last 30 days), up to the latest 250 lines."},
    .last180Days = {"Read entries in `raw_corpus.txt` after `[", "]` (last 180 days), up to the latest 300 lines."},
    .allRecent = {"Read the latest ", " lines at the end of `raw_corpus.txt`."},
    .dormantIntro = "\n"
                    "4. **Dormant rule cleanup (optional)**: The following ",
    .dormantMiddle = " rules have had zero hits for over 365 days and can be reviewed for pruning: ",
    .dormantSeparator = ", ",
    .dormantClosing = ".",
};
// clang-format on

} // namespace pellucast::detail
