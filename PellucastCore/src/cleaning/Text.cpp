#include "cleaning/Text.h"

#include "pellucast/cleaning/TextConventions.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>

namespace pellucast::detail {

icu::UnicodeString u16(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string u8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool isTrimSpace(UChar32 c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// ASCII text is the common case of rule terms and needs no ICU: it is its own NFC form,
// its white space is U+0009–U+000D and U+0020, it lower-cases A–Z alone, and each of its
// characters is a grapheme cluster of its own except CR LF, since no ASCII character
// extends, joins or prepends.
static bool isAscii(const icu::UnicodeString& s) {
    const char16_t* units = s.getBuffer();
    for (int32_t i = 0; i < s.length(); ++i)
        if (units[i] >= 0x80)
            return false;
    return true;
}

static bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

static bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The ends of the clusters of ASCII text, in order.
template <typename Each> static void asciiClusterEnds(const icu::UnicodeString& s, Each each) {
    const int32_t n = s.length();
    for (int32_t i = 0; i < n;) {
        i += (s.charAt(i) == u'\r' && i + 1 < n && s.charAt(i + 1) == u'\n') ? 2 : 1;
        each(i);
    }
}

icu::UnicodeString trimmed(const icu::UnicodeString& s) {
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end) {
        UChar32 c = s.char32At(start);
        if (!isTrimSpace(c))
            break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        UChar32 c = s.char32At(end - 1);
        if (!isTrimSpace(c))
            break;
        end -= U16_LENGTH(c);
    }
    return icu::UnicodeString(s, start, end - start);
}

static const icu::Normalizer2& nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) {
        std::fprintf(stderr, "ICU NFC data unavailable: %s\n", u_errorName(status));
        std::abort();
    }
    return *n;
}

icu::UnicodeString nfc(const icu::UnicodeString& s) {
    const icu::Normalizer2& n = nfcInstance();
    UErrorCode status = U_ZERO_ERROR;
    if (isAscii(s) || (n.isNormalized(s, status) && U_SUCCESS(status)))
        return s;
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n.normalize(s, status);
    return U_SUCCESS(status) ? out : s;
}

icu::UnicodeString lower(const icu::UnicodeString& s) {
    icu::UnicodeString copy(s);
    if (isAscii(s)) {
        for (int32_t i = 0; i < copy.length(); ++i)
            if (const char16_t c = copy.charAt(i); c >= u'A' && c <= u'Z')
                copy.setCharAt(i, static_cast<char16_t>(c - u'A' + u'a'));
        return copy;
    }
    copy.toLower(icu::Locale::getRoot());
    return copy;
}

icu::UnicodeString upper(const icu::UnicodeString& s) {
    icu::UnicodeString copy(s);
    copy.toUpper(icu::Locale::getRoot());
    return copy;
}

// Creating a break iterator loads rule data; clone one prototype per thread instead.
static icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) {
            std::fprintf(stderr, "ICU break iterator unavailable: %s\n", u_errorName(status));
            std::abort();
        }
        return it;
    }();
    return *iterator;
}

std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& s) {
    std::vector<icu::UnicodeString> out;
    if (s.isEmpty())
        return out;
    if (isAscii(s)) {
        int32_t start = 0;
        asciiClusterEnds(s, [&](int32_t end) {
            out.emplace_back(s, start, end - start);
            start = end;
        });
        return out;
    }
    icu::BreakIterator& it = characterIterator();
    it.setText(s);
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
        out.emplace_back(s, start, end - start);
    return out;
}

std::vector<int32_t> characterStarts(const icu::UnicodeString& s) {
    std::vector<int32_t> out{0};
    if (s.isEmpty())
        return out;
    if (isAscii(s)) {
        asciiClusterEnds(s, [&](int32_t end) { out.push_back(end); });
        return out;
    }
    icu::BreakIterator& it = characterIterator();
    it.setText(s);
    it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; end = it.next())
        out.push_back(end);
    return out;
}

int32_t graphemeCount(const icu::UnicodeString& s) {
    if (s.isEmpty())
        return 0;
    if (isAscii(s)) {
        int32_t count = 0;
        asciiClusterEnds(s, [&](int32_t) { ++count; });
        return count;
    }
    icu::BreakIterator& it = characterIterator();
    it.setText(s);
    int32_t count = 0;
    it.first();
    while (it.next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

icu::UnicodeString escapeForPattern(const icu::UnicodeString& s) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length(); ++i) {
        char16_t c = s.charAt(i);
        bool asciiPunct = c < 0x80 && c > 0x20 && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
                          !(c >= u'A' && c <= u'Z');
        if (asciiPunct)
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

icu::UnicodeString quoteReplacement(const icu::UnicodeString& s) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length(); ++i) {
        char16_t c = s.charAt(i);
        if (c == u'$' || c == u'\\')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

std::unique_ptr<icu::RegexPattern> compile(const icu::UnicodeString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(pattern, 0, parseError, status));
    if (U_FAILURE(status))
        return nullptr;
    return p;
}

std::unique_ptr<icu::RegexPattern> compileFixed(const char16_t* pattern) {
    auto p = compile(icu::UnicodeString(pattern));
    if (!p) {
        std::fprintf(stderr, "built-in pattern does not compile: %s\n",
                     u8(icu::UnicodeString(pattern)).c_str());
        std::abort();
    }
    return p;
}

void replaceAll(const icu::RegexPattern& pattern, icu::UnicodeString& text,
                const icu::UnicodeString& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return;
    icu::UnicodeString out = m->replaceAll(replacement, status);
    if (U_SUCCESS(status))
        text = out;
}

void replaceFirst(const icu::RegexPattern& pattern, icu::UnicodeString& text,
                  const icu::UnicodeString& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return;
    icu::UnicodeString out = m->replaceFirst(replacement, status);
    if (U_SUCCESS(status))
        text = out;
}

int32_t matchLengthAt(const icu::RegexPattern& pattern, const icu::UnicodeString& text, int32_t start) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return -1;
    m->region(start, text.length(), status);
    if (U_FAILURE(status) || !m->lookingAt(status) || U_FAILURE(status))
        return -1;
    const int32_t end = m->end(status);
    return U_SUCCESS(status) ? end - start : -1;
}

void upperFirstCharacter(icu::UnicodeString& text) {
    if (text.isEmpty())
        return;
    icu::BreakIterator& it = characterIterator();
    it.setText(text);
    it.first();
    const int32_t end = it.next();
    if (end == icu::BreakIterator::DONE)
        return;
    text.replace(0, end, upper(icu::UnicodeString(text, 0, end)));
}

std::vector<Match> findAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return out;
    while (m->find(status) && U_SUCCESS(status)) {
        Match match{m->start(status), m->end(status), {}};
        if (m->groupCount() >= 1)
            match.group1 = m->group(1, status);
        if (U_FAILURE(status))
            return {};
        out.push_back(std::move(match));
    }
    return out;
}

void replaceLiteral(icu::UnicodeString& text, const icu::UnicodeString& needle,
                    const icu::UnicodeString& with) {
    if (needle.isEmpty())
        return;
    icu::UnicodeString out;
    int32_t from = 0;
    for (int32_t at = text.indexOf(needle, from); at >= 0; at = text.indexOf(needle, from)) {
        out.append(text, from, at - from).append(with);
        from = at + needle.length();
    }
    if (from == 0)
        return;
    out.append(text, from, text.length() - from);
    text = out;
}

} // namespace pellucast::detail

namespace pellucast::text {

using namespace pellucast::detail;

std::string trim(std::string_view s) {
    if (!isAscii(s))
        return u8(trimmed(u16(s)));
    std::size_t start = 0, end = s.size();
    while (start < end && isAsciiSpace(s[start]))
        ++start;
    while (end > start && isAsciiSpace(s[end - 1]))
        --end;
    return std::string(s.substr(start, end - start));
}
std::string nfc(std::string_view s) {
    if (isAscii(s))
        return std::string(s);
    return u8(detail::nfc(u16(s)));
}
std::string toLower(std::string_view s) {
    return u8(lower(u16(s)));
}
std::size_t characterCount(std::string_view s) {
    return static_cast<std::size_t>(graphemeCount(u16(s)));
}
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    return detail::nfc(u16(a)) == detail::nfc(u16(b));
}
bool textOrderLess(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code-point order.
    return text::nfc(a) < text::nfc(b);
}

} // namespace pellucast::text
