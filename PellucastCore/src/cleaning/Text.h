#pragma once

// ICU-facing text helpers shared by the core's implementation files.
// Everything here is pure and thread-safe.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::detail {

icu::UnicodeString u16(std::string_view utf8);
std::string u8(const icu::UnicodeString& s);

bool isTrimSpace(UChar32 c);
icu::UnicodeString trimmed(const icu::UnicodeString& s);
icu::UnicodeString nfc(const icu::UnicodeString& s);
icu::UnicodeString lower(const icu::UnicodeString& s);
icu::UnicodeString upper(const icu::UnicodeString& s);

/// Splits into extended grapheme clusters.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& s);
int32_t graphemeCount(const icu::UnicodeString& s);
/// The start of every grapheme cluster, then the length of the text.
std::vector<int32_t> characterStarts(const icu::UnicodeString& s);

/// Backslash before every ASCII character that could mean something in a pattern.
icu::UnicodeString escapeForPattern(const icu::UnicodeString& s);
/// Makes a literal safe as a replacement template ("$" and "\" quoted).
icu::UnicodeString quoteReplacement(const icu::UnicodeString& s);

/// Compiles a pattern; null when it does not compile.
std::unique_ptr<icu::RegexPattern> compile(const icu::UnicodeString& pattern);
/// Compiles one of the built-in literal patterns; a failure is a programming error.
std::unique_ptr<icu::RegexPattern> compileFixed(const char16_t* pattern);

/// Replaces all matches with a `$1`-style template. Leaves text unchanged on error.
void replaceAll(const icu::RegexPattern& pattern, icu::UnicodeString& text,
                const icu::UnicodeString& replacement);
/// Replaces the first match only.
void replaceFirst(const icu::RegexPattern& pattern, icu::UnicodeString& text,
                  const icu::UnicodeString& replacement);

/// The length of the match that starts exactly at `start` (the pattern's "^" matching
/// there), or -1 when there is none.
int32_t matchLengthAt(const icu::RegexPattern& pattern, const icu::UnicodeString& text, int32_t start);

/// Replaces the first character (grapheme cluster) by its upper-case form.
void upperFirstCharacter(icu::UnicodeString& text);

struct Match {
    int32_t start;
    int32_t end;
    icu::UnicodeString group1;
};
std::vector<Match> findAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text);

/// Literal, non-overlapping, left-to-right replacement of every occurrence.
void replaceLiteral(icu::UnicodeString& text, const icu::UnicodeString& needle,
                    const icu::UnicodeString& with);

} // namespace pellucast::detail
