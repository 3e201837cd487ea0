#pragma once

// Checked edits of the two rule files: a closed set of operations, validated as one
// batch and applied to the files' bytes as they are on disk (never to rules in memory,
// which carry hit counts the files do not). A batch is all or nothing: one invalid
// operation, or a result the tolerant readers would not read back exactly as intended,
// refuses the whole batch and names every problem.
//
// Operations, as JSON objects:
//   {"op":"add"|"remove", "list":L, "value":TERM}           L: one of negativeListNames()
//   {"op":"add_variants"|"remove_variants", "to":TERM, "from":[TERM...]}
//   {"op":"remove_entry", "to":TERM}
//   {"op":"set_note", "to":TERM, "note":TEXT}                an empty note removes it
//   {"op":"add_never_replace"|"remove_never_replace", "value":TERM}
//
// Pure and thread-safe; never throws.

#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

inline constexpr std::size_t kMaxRuleTermCharacters = 100;
inline constexpr std::size_t kMaxRuleNoteCharacters = 500;
inline constexpr std::size_t kMaxVariantsPerEntry = 50;
inline constexpr std::size_t kMaxPositiveEntries = 2000;
inline constexpr std::size_t kMaxRuleOpsPerBatch = 500;

/// The six lists of negative_corpus.json, in the file's terms.
const std::vector<std::string>& negativeListNames();

/// How one operation of a batch was judged.
struct RuleOpVerdict {
    std::size_t index = 0;
    std::string op; ///< the "op" given, empty when there was none
    bool valid = false;
    std::string reason; ///< why it is refused; empty when valid
};

struct RuleEditResult {
    /// Every operation valid and the result reads back exactly: the bytes may be written.
    bool accepted = false;
    std::vector<RuleOpVerdict> verdicts; ///< one per operation, in order
    /// What refuses the batch beyond single operations (an unreadable file, a result
    /// that would not read back as written).
    std::vector<std::string> problems;
    std::string negative; ///< the new file when `negativeChanged`
    std::string positive; ///< the new file when `positiveChanged`
    bool negativeChanged = false;
    bool positiveChanged = false;
    /// What the tolerant reader makes of each file an operation read (none for a file no
    /// operation needed): before the batch, and of the new bytes when they are written.
    /// Equal to reading those bytes again (entry ids aside, which every reading draws
    /// afresh), so that a caller need not parse a large file twice.
    std::optional<NegativeCorpus> negativeBefore, negativeAfter;
    std::optional<PositiveCorpus> positiveBefore, positiveAfter;

    /// Every reason, operations first, one per line; empty when accepted.
    std::string summary() const;
};

/// Judges `ops` (a JSON array) against the two files' bytes (none: the file is missing)
/// and, when all is well, gives the new bytes in the pretty form the application writes.
RuleEditResult editRuleFiles(const std::optional<std::string>& negativeBytes,
                             const std::optional<std::string>& positiveBytes, const nlohmann::json& ops);

/// The rules' identity for conflict checks: the rule version and a digest of both
/// files' bytes, e.g. "v7-3f09c2a1b4d5e6f7".
std::string ruleRevision(long long version, const std::optional<std::string>& negativeBytes,
                         const std::optional<std::string>& positiveBytes);

} // namespace pellucast
