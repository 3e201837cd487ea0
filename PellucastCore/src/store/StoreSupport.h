#pragma once

// Small text helpers of the corpus store's file handling.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::detail {

bool isValidUtf8(std::string_view bytes);
/// The text with every byte that is not part of a valid UTF-8 sequence replaced by
/// U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);
/// The lines of a text as the store reads them: split at "\n", each trimmed, empty
/// ones dropped.
std::vector<std::string> splitTrimmedLines(std::string_view text);
/// Lines joined with "\n" plus a final "\n"; the empty text for no lines.
std::string joinLines(const std::vector<std::string>& lines);
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
/// The pieces joined into one string. (Also sidesteps GCC 12's false -Wrestrict on
/// `"literal" + std::string` at -O3.)
std::string concat(std::initializer_list<std::string_view> pieces);

} // namespace pellucast::detail
