#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// UTF-8 helpers for the text conventions shared by the whole core: a character is an
/// extended grapheme cluster, strings are equal when canonically equivalent, text order
/// is code-point order of the NFC forms. Pure and thread-safe; never throw.
namespace pellucast::text {

/// Removes white space and line breaks (Z*, U+0009–U+000D, U+0085) at both ends.
std::string trim(std::string_view s);
std::string nfc(std::string_view s);
/// Full Unicode lower-case mapping (root locale).
std::string toLower(std::string_view s);
/// Number of user-perceived characters.
std::size_t characterCount(std::string_view s);
bool canonicallyEqual(std::string_view a, std::string_view b);
/// Strict "a before b" in text order.
bool textOrderLess(std::string_view a, std::string_view b);

} // namespace pellucast::text
