#pragma once

#include <cstddef>
#include <string_view>

namespace pellucast {

/// The deepest nesting of arrays and objects that any JSON file of ours may have. Walking,
/// comparing and writing JSON values recurse once per level, so a document nested much
/// deeper (a hand-edited or hostile file) would overflow the stack. Readers refuse such a
/// document as invalid before they build anything from it.
inline constexpr std::size_t kMaxJsonDepth = 256;

/// The largest rule file that is read. Rules of this size are far beyond what anyone
/// writes by hand or has an agent keep; a larger file is refused as invalid, so that the
/// previous rules stay in force instead of memory and time growing with the file.
inline constexpr std::size_t kMaxRuleFileBytes = 20 * 1024 * 1024;

/// True when the arrays and objects of `bytes`, read as JSON, nest deeper than
/// `maxDepth`. One linear pass that skips strings; the bytes need not be valid JSON.
bool jsonNestsDeeperThan(std::string_view bytes, std::size_t maxDepth = kMaxJsonDepth);

} // namespace pellucast
