#pragma once

#include "pellucast/support/DateFormats.h"
#include "pellucast/rules/RuleHeat.h"
#include "pellucast/support/Time.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

/// One many-to-one correction: every variant in `from` is written as `to`.
struct PositiveEntry {
    std::string id; ///< fresh random UUID per reading; never stored
    std::string to;
    std::vector<std::string> from;
    long long hits = 0;
    std::optional<std::string> lastHit; ///< local day "yyyy-MM-dd", taken unchanged from the file
    std::string note;

    /// An entry with a fresh id.
    static PositiveEntry make(std::string to, std::vector<std::string> from, long long hits = 0,
                              std::optional<std::string> lastHit = std::nullopt, std::string note = {});

    bool operator==(const PositiveEntry&) const = default;

    // Heat: a rule that keeps firing is worth more. Days are 86,400 s counted from the
    // local midnight that starts `lastHit`; a missing or unreadable day counts as 0 days.
    /// Fractional days since the last hit, never negative.
    double daysSinceLastHit(Time asOf) const;
    /// (hits + 1) halved every 30 days without a hit.
    double heatScore(Time asOf) const;
    RuleTemperature temperature(Time asOf) const;
    /// "yyyy-MM-dd", POSIX locale, local time zone: writes and reads `lastHit`.
    /// One instance per thread.
    static const FixedDateFormat& dayFormatter();
};

/// The legacy one-record-per-variant shape ("replacements"), read only.
struct LegacyPositiveReplacement {
    std::string from;
    std::string to;
    std::optional<std::string> note;
    std::optional<std::string> reason;

    bool operator==(const LegacyPositiveReplacement&) const = default;
};

/// The positive rules of one profile (positive_corpus.json). After reading, it holds
/// one entry per distinct trimmed target, in order of first appearance.
struct PositiveCorpus {
    long long version = 2;
    std::vector<PositiveEntry> entries;
    std::vector<std::string> neverReplace;

    /// The built-in default (zhCN): three homophone corrections.
    static const PositiveCorpus& defaultValue();
    /// Version 2, no entries, no never-replace words.
    static PositiveCorpus empty() { return {}; }

    /// Sum of the lengths of all `from` lists.
    long long totalVariantCount() const;

    /// Tolerant reader for the current ("entries") and legacy ("replacements") shapes:
    /// fails (none, with a reason in `error`) only when the bytes are not JSON, the top
    /// level is not an object, or the document is larger than kMaxRuleFileBytes or nested
    /// deeper than kMaxJsonDepth. Terms are trimmed, blank and self-mapping variants
    /// dropped, entries with the same target merged.
    static std::optional<PositiveCorpus> fromJson(std::string_view json, std::string* error = nullptr);
    /// Pretty form of the current shape, with a trailing newline.
    std::string toJson() const;

    bool operator==(const PositiveCorpus&) const = default;

    /// The entries that are `dormant` as of the time, in corpus order.
    std::vector<PositiveEntry> dormantEntries(Time asOf) const;
    /// The hottest `hot` targets (heat descending, then text order), trimmed, without
    /// empty ones and ones of 25 or more characters; at most `limit`.
    std::vector<std::string> topContextualTerms(std::size_t limit, Time asOf) const;
};

} // namespace pellucast
