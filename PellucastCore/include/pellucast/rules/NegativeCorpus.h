#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

/// The negative rules of one profile (negative_corpus.json): what cleaning removes
/// and what it must never remove. Lists keep the file's order and duplicates.
struct NegativeCorpus {
    long long version = 2;
    std::vector<std::string> leadingFillers;
    std::vector<std::string> inlineFillers;
    std::vector<std::string> stutterWords;
    std::vector<std::string> catchphrases;
    std::vector<std::string> protectedReduplications;
    std::vector<std::string> neverRemove;

    /// The built-in default, equal to the zhCN profile's default; also the
    /// reader's fallback for missing or mistyped keys of every profile.
    static const NegativeCorpus& defaultValue();
    static const std::vector<std::string>& systemBaselineProtectedReduplications();

    /// Entries of the four removal lists together, duplicates counted.
    int activeRuleCount() const;

    /// Tolerant reader: fails (none, with a reason in `error`) only when the bytes
    /// are not JSON, the top level is not an object, or the document is larger than
    /// kMaxRuleFileBytes or nested deeper than kMaxJsonDepth; bad fields take their fallback.
    static std::optional<NegativeCorpus> fromJson(std::string_view json, std::string* error = nullptr);
    /// Pretty form: indented, keys sorted, UTF-8 and "/" unescaped, trailing newline.
    std::string toJson() const;

    bool operator==(const NegativeCorpus&) const = default;
};

} // namespace pellucast
