#pragma once

// What the tolerant readers of the two rule files silently drop or replace with a
// default. Shared by `pellucast check` and every tool that writes a rule file, so that a
// write can be refused when the result would not be read back as written.

#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

/// One sentence per problem of a negative rule file; empty when it reads as written.
/// A document the store refuses entirely (not JSON, not an object, too large or too
/// deep) gives a single problem saying so.
std::vector<std::string> checkNegativeRuleFile(std::string_view bytes);
/// The same for a positive rule file.
std::vector<std::string> checkPositiveRuleFile(std::string_view bytes);

} // namespace pellucast
