#pragma once

// The readers and the checks of the rule files, on a document already parsed (by
// detail::parseRuleFile): a caller that needs several of them on one file of up to a few
// megabytes parses it once. Each gives exactly what its counterpart on the bytes gives
// for the bytes the document was parsed from.

#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pellucast::detail {

NegativeCorpus negativeCorpusFromDocument(const nlohmann::json& object);
PositiveCorpus positiveCorpusFromDocument(const nlohmann::json& object);
std::vector<std::string> checkNegativeDocument(const nlohmann::json& object);
std::vector<std::string> checkPositiveDocument(const nlohmann::json& object);

} // namespace pellucast::detail
