#include "pellucast/cleaning/TextPostProcessor.h"

#include "cleaning/ContentCache.h"
#include "cleaning/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pellucast::TextPostProcessor {

namespace {

using detail::u16;
using detail::u8;
using icu::RegexPattern;
using icu::UnicodeString;

// ---------------------------------------------------------------------------
// Fixed patterns, compiled once on first use.

struct Rule {
    std::unique_ptr<RegexPattern> pattern;
    UnicodeString replacement;
    bool skippedForFrench = false;
};

const std::array<Rule, 10>& punctuationRules() {
    static const std::array<Rule, 10> rules = [] {
        auto rule = [](const char16_t* pattern, const char16_t* replacement, bool skippedForFrench = false) {
            return Rule{detail::compileFixed(pattern), UnicodeString(replacement), skippedForFrench};
        };
        return std::array<Rule, 10>{
            rule(u"\\s+([，。？！、；：）》」』】])", u"$1"), // spaceBeforeCNPunct
            rule(u"([（《「『【，。？！、；：])\\s+", u"$1"), // spaceAfterCNPunct
            rule(u"[，,、]+([。？！])", u"$1"),               // mixedPauseBeforeEnd
            rule(u"([。？！])[，,、]+", u"$1"),               // mixedPauseAfterEnd
            rule(u"([，。？！、；]){2,}", u"$1"),             // dupSamePunct
            rule(u"\\s+([,\\.])", u"$1"),                     // spaceBeforeCommaPeriod
            rule(u"\\s+([?!;:])", u"$1", true),               // spaceBeforeWesternEndPunct
            rule(u",(?:\\s*,)+", u","),                       // dupWesternComma
            rule(u",\\s*([\\.?!])", u"$1"),                   // commaBeforeWesternEnd
            rule(u"[ \\t]{2,}", u" "),                        // multiSpaces
        };
    }();
    return rules;
}

struct StutterPatterns {
    std::unique_ptr<RegexPattern> tripleCJK = detail::compileFixed(u"([\\p{Han}])\\1{2,}");
    std::unique_ptr<RegexPattern> triplePhrase = detail::compileFixed(u"([\\p{Han}]{2,4})\\1{2,}");
    std::unique_ptr<RegexPattern> tripleLatinWord = detail::compileFixed(
        u"(?i)(?<![\\p{L}\\p{N}_'])([\\p{Latin}']{1,12})(?:[\\s,]+\\1){2,}(?![\\p{L}\\p{N}_'])");
    std::unique_ptr<RegexPattern> leadingStrayPunct = detail::compileFixed(u"^[，,、；;：:\\s]+");
};

const StutterPatterns& stutterPatterns() {
    static const StutterPatterns patterns;
    return patterns;
}

const std::array<const char16_t*, 6> kProtectedTripleChars = {u"哈", u"嘻", u"呜", u"啦", u"嘿", u"呵"};
const std::array<const char16_t*, 8> kProtectedTripleLatinWords = {u"ha", u"ho", u"he", u"la",
                                                                   u"no", u"ja", u"na", u"oh"};
const char16_t* const kZhCNExtraProtected = u"呃逆";

// Word boundary of the Latin-style patterns: not preceded / followed by a letter, digit
// or "_". The rule patterns are case-insensitive as a whole, but compiling a property set
// under (?i) makes ICU close it over case, which costs milliseconds per pattern for
// \p{L}. So only the entry is matched under (?i:…), and the boundary set spells out
// what case closure would have added to it (U+0345, which folds to a Greek letter):
// the same matches at a fraction of the compile cost.
const UnicodeString kWordSet(u"[\\p{L}\\p{N}_\\x{0345}]");
const UnicodeString kNotAfterWord = u"(?<!" + kWordSet + u")";
const UnicodeString kNotBeforeWord = u"(?!" + kWordSet + u")";

UnicodeString caseless(const UnicodeString& pattern) {
    return u"(?i:" + pattern + u")";
}

// A rule pattern compiled on first use. Building \p{L} and \p{N} sets still costs ICU a
// fraction of a millisecond per pattern, and most entries never occur in a given
// utterance, so a reload must not pay for all of them up front.
class LazyPattern {
  public:
    explicit LazyPattern(UnicodeString source) : m_source(std::move(source)) {}

    /// Null when the pattern does not compile.
    const RegexPattern* get() const {
        std::call_once(m_once, [this] { m_pattern = detail::compile(m_source); });
        return m_pattern.get();
    }

  private:
    UnicodeString m_source;
    mutable std::once_flag m_once;
    mutable std::unique_ptr<RegexPattern> m_pattern;
};

using Lazy = std::unique_ptr<LazyPattern>;
Lazy lazy(UnicodeString source) {
    return std::make_unique<LazyPattern>(std::move(source));
}

bool isLatinWordCodePoint(UChar32 c) {
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_')
        return true;
    bool inLatinBlocks = (c >= 0x00C0 && c <= 0x024F) || (c >= 0x1E00 && c <= 0x1EFF);
    return inLatinBlocks && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// `starts`: the character boundaries of `s`, as detail::characterStarts gives them.
bool isLatinWordOrPhrase(const UnicodeString& s, const std::vector<int32_t>& starts) {
    bool any = false;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        UChar32 first = s.char32At(starts[i]);
        if (detail::isTrimSpace(first) || (U_GET_GC_MASK(first) & U_GC_P_MASK) != 0)
            continue;
        if (!isLatinWordCodePoint(first))
            return false;
        any = true;
    }
    return any;
}

bool isLatinWordOrPhrase16(const UnicodeString& s) {
    return isLatinWordOrPhrase(s, detail::characterStarts(s));
}

UnicodeString folded(const UnicodeString& s) {
    UnicodeString copy(s);
    copy.foldCase(U_FOLD_CASE_DEFAULT);
    return copy;
}

// The working text of a pass, with its case-folded form computed on demand. The folded
// form lets a case-insensitive rule be skipped cheaply when its entry cannot occur.
class Working {
  public:
    explicit Working(UnicodeString text) : m_text(std::move(text)) {}

    UnicodeString& text() {
        m_foldedValid = false;
        return m_text;
    }
    const UnicodeString& view() const { return m_text; }

    bool mayContain(const UnicodeString& entry, const UnicodeString& foldedEntry) {
        if (foldedEntry.isEmpty())
            return m_text.indexOf(entry) >= 0;
        if (!m_foldedValid) {
            m_folded = folded(m_text);
            m_foldedValid = true;
        }
        return m_folded.indexOf(foldedEntry) >= 0;
    }

  private:
    UnicodeString m_text;
    UnicodeString m_folded;
    bool m_foldedValid = false;
};

std::vector<UnicodeString> trimmedNonEmpty(const std::vector<std::string>& list) {
    std::vector<UnicodeString> out;
    out.reserve(list.size());
    for (const auto& s : list) {
        UnicodeString t = detail::trimmed(u16(s));
        if (!t.isEmpty())
            out.push_back(std::move(t));
    }
    return out;
}

void sortLongestFirst(std::vector<UnicodeString>& list) {
    std::vector<std::pair<int32_t, UnicodeString>> keyed;
    keyed.reserve(list.size());
    for (auto& s : list)
        keyed.emplace_back(detail::graphemeCount(s), std::move(s));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        list[i] = std::move(keyed[i].second);
}

// ---------------------------------------------------------------------------
// Standalone phrase removal (inline fillers and catchphrases).

struct StandalonePhrase {
    UnicodeString entry;
    UnicodeString foldedEntry; // empty for a case-sensitive (non-Latin) phrase
    Lazy steps[3];
    UnicodeString replacements[3];
};

StandalonePhrase makeStandalone(const UnicodeString& phrase) {
    StandalonePhrase p;
    p.entry = phrase;
    UnicodeString e = detail::escapeForPattern(phrase);
    if (isLatinWordOrPhrase16(phrase)) {
        p.foldedEntry = folded(phrase);
        p.steps[0] = lazy(u",\\s*" + kNotAfterWord + caseless(e) + kNotBeforeWord + u"\\s*,");
        p.replacements[0] = u",";
        p.steps[1] = lazy(kNotAfterWord + caseless(e) + kNotBeforeWord + u"\\s*,");
        p.steps[2] = lazy(kNotAfterWord + caseless(e) + kNotBeforeWord);
    } else {
        p.steps[0] = lazy(u"(^|[，。？！、；：])\\s*" + e + u"[，,、]?");
        p.replacements[0] = u"$1";
        p.steps[1] = lazy(u"\\s*" + e + u"\\s*");
    }
    return p;
}

void applyStandalone(const StandalonePhrase& p, Working& w) {
    for (int i = 0; i < 3; ++i) {
        if (!p.steps[i] || !w.mayContain(p.entry, p.foldedEntry))
            continue;
        if (const RegexPattern* pattern = p.steps[i]->get())
            detail::replaceAll(*pattern, w.text(), p.replacements[i]);
    }
}

// ---------------------------------------------------------------------------
// The negative corpus, prepared once per distinct rule set.

struct Shield {
    UnicodeString entry;
    UnicodeString foldedEntry; // Latin entries only
    Lazy pattern;              // Latin entries only
};

struct Stutter {
    UnicodeString entry;
    UnicodeString foldedEntry; // Latin-style only
    Lazy pattern;
    UnicodeString replacement;
};

struct PreparedNegative {
    std::vector<Shield> shields; // the protected list, longest first; index = position
    std::unique_ptr<RegexPattern> leadingLatin;
    std::unique_ptr<RegexPattern> leadingOther;
    std::vector<StandalonePhrase> inlineFillers;
    std::vector<Stutter> stutters;
    std::vector<StandalonePhrase> catchphrases;
};

bool usesJoinedStutters(SpeechLanguageProfile profile) {
    switch (profile) {
    case SpeechLanguageProfile::zhCN:
    case SpeechLanguageProfile::zhTW:
    case SpeechLanguageProfile::zhHK:
    case SpeechLanguageProfile::ja:
        return true;
    default:
        return false;
    }
}

std::vector<UnicodeString> preparedRuleList(const std::vector<std::string>& list,
                                            const std::vector<UnicodeString>& neverRemoveLower) {
    std::vector<UnicodeString> out;
    for (UnicodeString& entry : trimmedNonEmpty(list)) {
        UnicodeString key = detail::nfc(detail::lower(entry));
        if (std::find(neverRemoveLower.begin(), neverRemoveLower.end(), key) == neverRemoveLower.end())
            out.push_back(std::move(entry));
    }
    sortLongestFirst(out);
    return out;
}

std::unique_ptr<RegexPattern> leadingPattern(const std::vector<UnicodeString>& entries, bool latin) {
    if (entries.empty())
        return nullptr;
    UnicodeString alternation;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            alternation.append(u'|');
        alternation.append(detail::escapeForPattern(entries[i]));
    }
    if (latin)
        return detail::compile(u"^" + caseless(alternation) + kNotBeforeWord + u"(?:[，,、。\\.?!;\\s]+)");
    return detail::compile(u"^(?:" + alternation + u")(?:[，,、。？！\\s]+)");
}

PreparedNegative prepareNegative(const NegativeCorpus& corpus, SpeechLanguageProfile profile) {
    PreparedNegative prep;

    std::vector<UnicodeString> neverRemoveLower;
    for (const UnicodeString& s : trimmedNonEmpty(corpus.neverRemove))
        neverRemoveLower.push_back(detail::nfc(detail::lower(s)));

    // Protected list: baseline, file, the zhCN extra word, never-remove; deduplicated.
    std::vector<std::string> all = profile.systemBaselineProtectedReduplications();
    all.insert(all.end(), corpus.protectedReduplications.begin(), corpus.protectedReduplications.end());
    if (profile == SpeechLanguageProfile::zhCN)
        all.push_back(u8(UnicodeString(kZhCNExtraProtected)));
    all.insert(all.end(), corpus.neverRemove.begin(), corpus.neverRemove.end());
    std::vector<UnicodeString> protectedList;
    std::vector<UnicodeString> seen;
    for (UnicodeString& entry : trimmedNonEmpty(all)) {
        UnicodeString key = detail::nfc(entry);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        protectedList.push_back(std::move(entry));
    }
    sortLongestFirst(protectedList);
    for (UnicodeString& entry : protectedList) {
        Shield s;
        if (isLatinWordOrPhrase16(entry)) {
            s.foldedEntry = folded(entry);
            s.pattern = lazy(kNotAfterWord + caseless(detail::escapeForPattern(entry)) + kNotBeforeWord);
        }
        s.entry = std::move(entry);
        prep.shields.push_back(std::move(s));
    }

    std::vector<UnicodeString> latinLeading, otherLeading;
    for (UnicodeString& entry : preparedRuleList(corpus.leadingFillers, neverRemoveLower))
        (isLatinWordOrPhrase16(entry) ? latinLeading : otherLeading).push_back(std::move(entry));
    prep.leadingLatin = leadingPattern(latinLeading, true);
    prep.leadingOther = leadingPattern(otherLeading, false);

    for (const UnicodeString& entry : preparedRuleList(corpus.inlineFillers, neverRemoveLower))
        prep.inlineFillers.push_back(makeStandalone(entry));
    for (const UnicodeString& entry : preparedRuleList(corpus.catchphrases, neverRemoveLower))
        prep.catchphrases.push_back(makeStandalone(entry));

    for (UnicodeString& entry : preparedRuleList(corpus.stutterWords, neverRemoveLower)) {
        Stutter s;
        UnicodeString e = detail::escapeForPattern(entry);
        if (isLatinWordOrPhrase16(entry) || !usesJoinedStutters(profile)) {
            s.foldedEntry = folded(entry);
            s.pattern = lazy(kNotAfterWord + caseless(u"(" + e + u")(?:[\\s,]+\\1)+") + kNotBeforeWord);
            s.replacement = u"$1";
        } else {
            s.pattern = lazy(u"(?:" + e + u"){2,}");
            s.replacement = detail::quoteReplacement(entry);
        }
        s.entry = std::move(entry);
        prep.stutters.push_back(std::move(s));
    }
    return prep;
}

struct NegativeKey {
    NegativeCorpus corpus;
    SpeechLanguageProfile profile;
};

detail::ContentCache<NegativeKey, PreparedNegative>& negativeCache() {
    static detail::ContentCache<NegativeKey, PreparedNegative> cache(8);
    return cache;
}

std::shared_ptr<const PreparedNegative> preparedNegative(const NegativeCorpus& corpus,
                                                         SpeechLanguageProfile profile) {
    return negativeCache().get(
        [&](const NegativeKey& k) { return k.profile == profile && k.corpus == corpus; },
        [&] {
            return NegativeKey{corpus, profile};
        },
        [&] { return prepareNegative(corpus, profile); });
}

UnicodeString placeholder(std::size_t index, std::optional<std::size_t> occurrence) {
    UnicodeString p(u"\uE000MU");
    p.append(u16(std::to_string(index)));
    if (occurrence)
        p.append(u'_').append(u16(std::to_string(*occurrence)));
    p.append(u'\uE001');
    return p;
}

struct UnicodeStringHash {
    std::size_t operator()(const UnicodeString& s) const { return static_cast<std::size_t>(s.hashCode()); }
};

// The shielded texts, in order of creation, found by their placeholder. Restoring walks
// the text once and looks every placeholder up here, instead of searching the whole text
// once per placeholder.
class ShieldList {
  public:
    void add(UnicodeString placeholder, UnicodeString text) {
        m_position.emplace(std::move(placeholder), m_texts.size());
        m_texts.push_back(std::move(text));
    }
    bool empty() const { return m_texts.empty(); }

    /// The length of the placeholder that starts at `at`, or 0 when none does.
    int32_t placeholderAt(const UnicodeString& text, int32_t at, std::size_t* position) const {
        // "\uE000MU" + two numbers + "_" + "\uE001" stays well within this.
        constexpr int32_t kLongest = 48;
        if (text.charAt(at) != u'\uE000')
            return 0;
        const int32_t limit = std::min(text.length(), at + kLongest);
        for (int32_t end = at + 1; end < limit; ++end) {
            const char16_t c = text.charAt(end);
            if (c == u'\uE001') {
                auto it = m_position.find(UnicodeString(text, at, end + 1 - at));
                if (it == m_position.end())
                    return 0;
                *position = it->second;
                return end + 1 - at;
            }
            if (c == u'\uE000')
                return 0;
        }
        return 0;
    }

    /// Replaces every placeholder by its text. A restored text may itself hold placeholders
    /// (a later shield can enclose an earlier one); those made before it are restored too,
    /// exactly as restoring the list from the last pair to the first would.
    UnicodeString restore(const UnicodeString& text) const {
        if (m_texts.empty())
            return text;
        struct Frame {
            const UnicodeString* text;
            int32_t at;
            std::size_t madeBefore; // only placeholders created before this one are restored
        };
        UnicodeString out;
        std::vector<Frame> stack{{&text, 0, m_texts.size()}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            const UnicodeString& s = *f.text;
            const int32_t next = s.indexOf(u'\uE000', f.at);
            if (next < 0) {
                out.append(s, f.at, s.length() - f.at);
                stack.pop_back();
                continue;
            }
            out.append(s, f.at, next - f.at);
            std::size_t position = 0;
            const int32_t length = placeholderAt(s, next, &position);
            if (length == 0 || position >= f.madeBefore) {
                out.append(s.charAt(next));
                f.at = next + 1;
                continue;
            }
            f.at = next + length;
            stack.push_back({&m_texts[position], 0, position});
        }
        return out;
    }

  private:
    std::vector<UnicodeString> m_texts;
    std::unordered_map<UnicodeString, std::size_t, UnicodeStringHash> m_position;
};

// Both triple-stutter collapses: each match becomes its group 1 unless `keep` says the
// run stays. The output is built in one pass.
template <typename Keep> void collapseMatches(const RegexPattern& pattern, UnicodeString& text, Keep keep) {
    const auto matches = detail::findAll(pattern, text);
    if (matches.empty())
        return;
    UnicodeString out;
    int32_t from = 0;
    for (const detail::Match& m : matches) {
        if (keep(m.group1))
            continue;
        out.append(text, from, m.start - from).append(m.group1);
        from = m.end;
    }
    if (from == 0)
        return;
    out.append(text, from, text.length() - from);
    text = std::move(out);
}

void collapseTripleStutters16(UnicodeString& text) {
    collapseMatches(*stutterPatterns().tripleCJK, text, [](const UnicodeString& ch) {
        return std::any_of(kProtectedTripleChars.begin(), kProtectedTripleChars.end(),
                           [&](const char16_t* c) { return ch == UnicodeString(c); });
    });
}

void collapseTripleLatinStutters16(UnicodeString& text) {
    collapseMatches(*stutterPatterns().tripleLatinWord, text, [](const UnicodeString& group) {
        UnicodeString word = detail::lower(group);
        return std::any_of(kProtectedTripleLatinWords.begin(), kProtectedTripleLatinWords.end(),
                           [&](const char16_t* w) { return word == UnicodeString(w); });
    });
}

// Shields one Latin entry: every match becomes its own placeholder, numbered from the
// last match (0) to the first.
void shieldLatin(const RegexPattern& pattern, std::size_t index, Working& w, ShieldList& shielded) {
    const auto matches = detail::findAll(pattern, w.view());
    if (matches.empty())
        return;
    const UnicodeString& text = w.view();
    UnicodeString out;
    int32_t from = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const detail::Match& m = matches[i];
        UnicodeString ph = placeholder(index, matches.size() - 1 - i);
        out.append(text, from, m.start - from).append(ph);
        shielded.add(std::move(ph), UnicodeString(text, m.start, m.end - m.start));
        from = m.end;
    }
    out.append(text, from, text.length() - from);
    w.text() = std::move(out);
}

// Removes leading fillers while they keep peeling something off the start. Matching
// from an offset instead of cutting the text after every filler keeps a long run of
// fillers linear.
void removeLeadingFillers(const PreparedNegative& prep, Working& w) {
    const UnicodeString& text = w.view();
    int32_t start = 0;
    for (;;) {
        const int32_t before = start;
        for (const RegexPattern* pattern : {prep.leadingLatin.get(), prep.leadingOther.get()})
            if (pattern)
                start += std::max(0, detail::matchLengthAt(*pattern, text, start));
        if (start == before)
            break;
    }
    if (start > 0)
        w.text() = UnicodeString(text, start);
}

UnicodeString applyNegative16(const UnicodeString& input, const PreparedNegative& prep) {
    Working w(input);
    const bool capitalisedStart = !input.isEmpty() && u_isupper(input.char32At(0));

    // Shield protected words so that no later step can touch them.
    ShieldList shielded;
    for (std::size_t index = 0; index < prep.shields.size(); ++index) {
        const Shield& s = prep.shields[index];
        if (!s.foldedEntry.isEmpty()) {
            if (!w.mayContain(s.entry, s.foldedEntry))
                continue;
            if (const RegexPattern* pattern = s.pattern->get())
                shieldLatin(*pattern, index, w, shielded);
        } else if (w.view().indexOf(s.entry) >= 0) {
            UnicodeString ph = placeholder(index, std::nullopt);
            detail::replaceLiteral(w.text(), s.entry, ph);
            shielded.add(std::move(ph), s.entry);
        }
    }

    // Leading fillers, with the capital of the start restored. When the new start is a
    // shielded word, its capital is restored together with the word.
    bool capitaliseRestoredStart = false;
    if (!w.view().isEmpty()) {
        const int32_t lengthBefore = w.view().length();
        removeLeadingFillers(prep, w);
        if (w.view().length() != lengthBefore && capitalisedStart && !w.view().isEmpty()) {
            std::size_t position = 0;
            if (u_islower(w.view().char32At(0)))
                detail::upperFirstCharacter(w.text());
            else
                capitaliseRestoredStart = shielded.placeholderAt(w.view(), 0, &position) > 0;
        }
    }

    for (const auto& filler : prep.inlineFillers)
        applyStandalone(filler, w);

    collapseTripleStutters16(w.text());
    detail::replaceAll(*stutterPatterns().triplePhrase, w.text(), u"$1");
    collapseTripleLatinStutters16(w.text());

    for (const Stutter& s : prep.stutters) {
        if (!w.mayContain(s.entry, s.foldedEntry))
            continue;
        if (const RegexPattern* pattern = s.pattern->get())
            detail::replaceAll(*pattern, w.text(), s.replacement);
    }

    for (const auto& phrase : prep.catchphrases)
        applyStandalone(phrase, w);

    std::size_t position = 0;
    capitaliseRestoredStart = capitaliseRestoredStart && shielded.placeholderAt(w.view(), 0, &position) > 0;
    UnicodeString text = shielded.restore(w.view());
    if (capitaliseRestoredStart && !text.isEmpty() && u_islower(text.char32At(0)))
        detail::upperFirstCharacter(text);
    return text;
}

UnicodeString normalize16(UnicodeString text, SpeechLanguageProfile profile) {
    for (const Rule& rule : punctuationRules()) {
        if (rule.skippedForFrench && profile.preservesSpaceBeforeFrenchPunct())
            continue;
        detail::replaceAll(*rule.pattern, text, rule.replacement);
    }
    return detail::trimmed(text);
}

// ---------------------------------------------------------------------------
// Positive replacement: one left-to-right scan over characters.

// The characters of the candidates, numbered from 1, so that the trie and the
// comparisons work on numbers; 0 stands for a character that no candidate holds.
class CharacterIds {
  public:
    std::uint32_t intern(const UnicodeString& ch) {
        if (const int a = ascii(ch); a >= 0)
            return m_ascii[a] != 0 ? m_ascii[a] : (m_ascii[a] = ++m_count);
        auto it = m_ids.find(ch);
        if (it == m_ids.end())
            it = m_ids.emplace(ch, ++m_count).first;
        return it->second;
    }
    std::uint32_t find(const UnicodeString& ch) const {
        if (const int a = ascii(ch); a >= 0)
            return m_ascii[a];
        auto it = m_ids.find(ch);
        return it == m_ids.end() ? 0 : it->second;
    }

  private:
    // Single ASCII characters, most of every rule file and every text, skip the hashing.
    static int ascii(const UnicodeString& ch) {
        return ch.length() == 1 && ch.charAt(0) < 0x80 ? ch.charAt(0) : -1;
    }

    std::array<std::uint32_t, 128> m_ascii{};
    std::unordered_map<UnicodeString, std::uint32_t, UnicodeStringHash> m_ids;
    std::uint32_t m_count = 0;
};

struct Candidate {
    std::uint32_t length = 0;        // in characters
    std::uint32_t target = 0;        // in PositiveIndex::targets
    std::vector<std::uint32_t> from; // exact (NFC) character ids; only without a Latin boundary
    bool isLatinBoundary = false;
};

// A target, once for all its variants.
struct Target {
    UnicodeString to16;
    std::string to;
};

// The trie's edges, (node, character id) -> child, in one open-addressing table: at the
// rules limit there are half a million, and chasing a node-based map's pointers for each
// was most of the cost of building the trie. Keys are never 0 (character ids start at 1),
// so 0 marks a free slot.
class EdgeTable {
  public:
    /// The child stored for `key`, or `fresh` stored as it; whether it was stored now.
    std::pair<std::uint32_t, bool> tryEmplace(std::uint64_t key, std::uint32_t fresh) {
        if (2 * (m_size + 1) > m_slots.size())
            rehash(std::max<std::size_t>(16, 2 * m_slots.size()));
        Slot& slot = m_slots[probe(key)];
        if (slot.key == key)
            return {slot.value, false};
        slot = {key, fresh};
        ++m_size;
        return {fresh, true};
    }
    std::optional<std::uint32_t> find(std::uint64_t key) const {
        if (m_slots.empty())
            return std::nullopt;
        const Slot& slot = m_slots[probe(key)];
        return slot.key == key ? std::optional(slot.value) : std::nullopt;
    }

  private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t value = 0;
    };
    // The slot that holds `key`, or the free one where it would go.
    std::size_t probe(std::uint64_t key) const {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
        while (m_slots[i].key != 0 && m_slots[i].key != key)
            i = (i + 1) & mask;
        return i;
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        for (const Slot& slot : old)
            if (slot.key != 0)
                m_slots[probe(slot.key)] = slot;
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};

// Candidates in a trie over their lower-cased characters. Walking it from a text position
// finds every candidate whose lower-cased variant starts there in O(longest variant),
// instead of trying each candidate that shares the first character. Because candidates
// are numbered in priority order (longest first), the first candidate that matches is
// the one with the lowest number, which is the same one a linear scan would pick.
struct PositiveIndex {
    std::vector<Target> targets;
    std::vector<Candidate> candidates;
    CharacterIds lowerIds;
    CharacterIds exactIds;
    EdgeTable edges;                                   // (node, lower-case id) -> node
    std::vector<std::vector<std::uint32_t>> ending{1}; // per node, in priority order

    static std::uint64_t edge(std::uint32_t node, std::uint32_t id) {
        return (static_cast<std::uint64_t>(node) << 32) | id;
    }
    std::optional<std::uint32_t> child(std::uint32_t node, std::uint32_t id) const {
        return edges.find(edge(node, id));
    }
};

UnicodeString lowerCharacter(const UnicodeString& ch) {
    // An ASCII character lowers to ASCII, which is in NFC already.
    if (ch.length() == 1 && ch.charAt(0) < 0x80) {
        const char16_t c = ch.charAt(0);
        return c >= u'A' && c <= u'Z' ? UnicodeString(static_cast<char16_t>(c - u'A' + u'a')) : ch;
    }
    return detail::nfc(detail::lower(ch));
}

PositiveIndex buildPositiveIndex(const std::vector<PositiveEntry>& entries,
                                 const std::vector<std::string>& neverReplace) {
    std::unordered_set<UnicodeString, UnicodeStringHash> neverLower;
    for (const auto& s : neverReplace)
        neverLower.insert(detail::nfc(detail::lower(detail::trimmed(u16(s)))));

    struct Pair {
        UnicodeString from;
        std::vector<int32_t> starts; // character boundaries
        std::uint32_t target;
        std::size_t length() const { return starts.size() - 1; }
    };
    PositiveIndex index;
    std::vector<Pair> pairs;
    for (const auto& entry : entries) {
        UnicodeString to = detail::trimmed(u16(entry.to));
        if (to.isEmpty())
            continue;
        const UnicodeString toKey = detail::nfc(to);
        bool used = false;
        for (const auto& variant : entry.from) {
            UnicodeString from = detail::trimmed(u16(variant));
            if (from.isEmpty() || detail::nfc(from) == toKey)
                continue;
            if (!neverLower.empty() && neverLower.count(detail::nfc(detail::lower(from))) > 0)
                continue;
            std::vector<int32_t> starts = detail::characterStarts(from);
            const auto target = static_cast<std::uint32_t>(index.targets.size());
            pairs.push_back({std::move(from), std::move(starts), target});
            used = true;
        }
        if (used) {
            std::string to8 = u8(to);
            index.targets.push_back({std::move(to), std::move(to8)});
        }
    }
    // Longest first, in file order among equals; the pairs stay put, their order is sorted.
    std::vector<std::uint32_t> order(pairs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return pairs[a].length() > pairs[b].length(); });

    index.candidates.reserve(pairs.size());
    for (const std::uint32_t i : order) {
        const Pair& p = pairs[i];
        if (p.length() == 0)
            continue;
        Candidate c;
        c.length = static_cast<std::uint32_t>(p.length());
        c.isLatinBoundary = isLatinWordOrPhrase(p.from, p.starts);
        c.target = p.target;
        std::uint32_t node = 0;
        for (std::size_t k = 0; k < p.length(); ++k) {
            const UnicodeString ch(p.from, p.starts[k], p.starts[k + 1] - p.starts[k]);
            if (!c.isLatinBoundary)
                c.from.push_back(index.exactIds.intern(detail::nfc(ch)));
            const std::uint32_t id = index.lowerIds.intern(lowerCharacter(ch));
            bool added = false;
            std::tie(node, added) = index.edges.tryEmplace(PositiveIndex::edge(node, id),
                                                           static_cast<std::uint32_t>(index.ending.size()));
            if (added)
                index.ending.emplace_back();
        }
        index.ending[node].push_back(static_cast<std::uint32_t>(index.candidates.size()));
        index.candidates.push_back(std::move(c));
    }
    return index;
}

struct PositiveKey {
    std::vector<std::pair<std::string, std::vector<std::string>>> rules;
    std::vector<std::string> neverReplace;

    bool matches(const std::vector<PositiveEntry>& entries, const std::vector<std::string>& never) const {
        if (rules.size() != entries.size() || neverReplace != never)
            return false;
        for (std::size_t i = 0; i < rules.size(); ++i)
            if (rules[i].first != entries[i].to || rules[i].second != entries[i].from)
                return false;
        return true;
    }
};

detail::ContentCache<PositiveKey, PositiveIndex>& positiveCache() {
    static detail::ContentCache<PositiveKey, PositiveIndex> cache(4);
    return cache;
}

std::shared_ptr<const PositiveIndex> positiveIndex(const std::vector<PositiveEntry>& entries,
                                                   const std::vector<std::string>& neverReplace) {
    return positiveCache().get([&](const PositiveKey& k) { return k.matches(entries, neverReplace); },
                               [&] {
                                   PositiveKey k;
                                   k.neverReplace = neverReplace;
                                   for (const auto& e : entries)
                                       k.rules.emplace_back(e.to, e.from);
                                   return k;
                               },
                               [&] { return buildPositiveIndex(entries, neverReplace); });
}

struct Positive16 {
    UnicodeString text;
    std::vector<std::string> matchedTargets;
};

Positive16 applyPositive16(const UnicodeString& text, const PositiveIndex& index) {
    Positive16 result;
    if (index.candidates.empty()) {
        result.text = text;
        return result;
    }
    // Character starts, and the id of every character's lower-case form.
    const std::vector<int32_t> starts = detail::characterStarts(text);
    const std::size_t n = starts.size() - 1;
    auto character = [&](std::size_t i) { return UnicodeString(text, starts[i], starts[i + 1] - starts[i]); };
    std::vector<std::uint32_t> lowered(n);
    for (std::size_t i = 0; i < n; ++i)
        lowered[i] = index.lowerIds.find(lowerCharacter(character(i)));

    auto isWordChar = [&](std::size_t i) { return isLatinWordCodePoint(text.char32At(starts[i])); };
    // The trie walk already established that the lower-cased characters agree.
    auto matchesAt = [&](const Candidate& c, std::size_t i) {
        const std::size_t k = c.length;
        if (c.isLatinBoundary)
            return !(i > 0 && isWordChar(i - 1)) && !(i + k < n && isWordChar(i + k));
        for (std::size_t j = 0; j < k; ++j)
            if (index.exactIds.find(detail::nfc(character(i + j))) != c.from[j])
                return false;
        return true;
    };

    std::size_t i = 0;
    int32_t copiedUpTo = 0;
    while (i < n) {
        std::optional<std::uint32_t> best;
        std::uint32_t node = 0;
        for (std::size_t j = i; j < n && lowered[j] != 0; ++j) {
            auto next = index.child(node, lowered[j]);
            if (!next)
                break;
            node = *next;
            for (std::uint32_t ci : index.ending[node]) {
                if (best && ci > *best)
                    break;
                if (matchesAt(index.candidates[ci], i)) {
                    best = ci;
                    break;
                }
            }
        }
        if (best) {
            const Candidate& hit = index.candidates[*best];
            const Target& target = index.targets[hit.target];
            result.text.append(text, copiedUpTo, starts[i] - copiedUpTo).append(target.to16);
            result.matchedTargets.push_back(target.to);
            i += hit.length;
            copiedUpTo = starts[i];
        } else {
            ++i;
        }
    }
    result.text.append(text, copiedUpTo, text.length() - copiedUpTo);
    return result;
}

// `negativeRules()` gives the prepared negative rules, `positiveRules()` the positive
// index or null when there are no entries: looked up by content when a call first needs
// them, or handed over compiled.
template <typename NegativeRules, typename PositiveRules>
CleaningResult clean(std::string_view input, bool enabled, SpeechLanguageProfile profile,
                     NegativeRules negativeRules, PositiveRules positiveRules) {
    CleaningResult result;
    const UnicodeString trimmedInput = detail::trimmed(u16(input));
    if (trimmedInput.isEmpty())
        return result;
    if (!enabled) {
        result.text = u8(trimmedInput);
        return result;
    }

    const UnicodeString normalised = normalize16(trimmedInput, profile);
    UnicodeString text = applyNegative16(normalised, *negativeRules());
    text = normalize16(std::move(text), profile);
    detail::replaceFirst(*stutterPatterns().leadingStrayPunct, text, UnicodeString());
    text = detail::trimmed(text);
    if (text.isEmpty())
        text = normalised; // the negative rules removed everything: keep what was said

    if (const std::shared_ptr<const PositiveIndex> index = positiveRules()) {
        Positive16 r = applyPositive16(text, *index);
        text = std::move(r.text);
        result.matchedPositiveTargets = std::move(r.matchedTargets);
    }
    text = detail::trimmed(text);
    result.wasModified = detail::nfc(text) != detail::nfc(trimmedInput);
    result.text = u8(text);
    return result;
}

CleaningResult cleanLookingUp(std::string_view input, bool enabled, const NegativeCorpus& negative,
                              const PositiveCorpus& positive, SpeechLanguageProfile profile) {
    auto positiveRules = [&]() -> std::shared_ptr<const PositiveIndex> {
        if (positive.entries.empty())
            return nullptr;
        return positiveIndex(positive.entries, positive.neverReplace);
    };
    return clean(input, enabled, profile, [&] { return preparedNegative(negative, profile); }, positiveRules);
}

} // namespace

struct CompiledRules::Parts {
    SpeechLanguageProfile profile;
    std::shared_ptr<const PreparedNegative> negative;
    std::shared_ptr<const PositiveIndex> positive; // null without entries
};

CompiledRules CompiledRules::compile(const NegativeCorpus& negative, const PositiveCorpus& positive,
                                     SpeechLanguageProfile profile) {
    return CompiledRules(std::make_shared<const Parts>(Parts{
        profile, preparedNegative(negative, profile),
        positive.entries.empty() ? nullptr : positiveIndex(positive.entries, positive.neverReplace)}));
}

namespace {

CleaningResult cleanCompiled(std::string_view input, bool enabled, const CompiledRules& rules) {
    const CompiledRules::Parts& parts = rules.parts();
    return clean(
        input, enabled, parts.profile, [&] { return parts.negative; }, [&] { return parts.positive; });
}

} // namespace

std::string process(std::string_view text, bool enabled, const NegativeCorpus& negative,
                    const PositiveCorpus& positive, SpeechLanguageProfile profile) {
    return cleanLookingUp(text, enabled, negative, positive, profile).text;
}

CleaningResult processWithStats(std::string_view text, bool enabled, const NegativeCorpus& negative,
                                const PositiveCorpus& positive, SpeechLanguageProfile profile) {
    return cleanLookingUp(text, enabled, negative, positive, profile);
}

std::string process(std::string_view text, bool enabled, const CompiledRules& rules) {
    return cleanCompiled(text, enabled, rules).text;
}

CleaningResult processWithStats(std::string_view text, bool enabled, const CompiledRules& rules) {
    return cleanCompiled(text, enabled, rules);
}

void prepare(const NegativeCorpus& negative, const PositiveCorpus& positive, SpeechLanguageProfile profile) {
    // Patterns are otherwise compiled when an utterance first needs them; here they all
    // are, the fixed ones of every rule set included.
    punctuationRules();
    stutterPatterns();
    const auto prep = preparedNegative(negative, profile);
    for (const Shield& s : prep->shields)
        if (s.pattern)
            s.pattern->get();
    for (const auto* phrases : {&prep->inlineFillers, &prep->catchphrases})
        for (const StandalonePhrase& p : *phrases)
            for (const Lazy& step : p.steps)
                if (step)
                    step->get();
    for (const Stutter& s : prep->stutters)
        s.pattern->get();
    if (!positive.entries.empty())
        positiveIndex(positive.entries, positive.neverReplace);
}

bool isPrepared(const NegativeCorpus& negative, const PositiveCorpus& positive,
                SpeechLanguageProfile profile) {
    const bool negativeReady = negativeCache().contains(
        [&](const NegativeKey& k) { return k.profile == profile && k.corpus == negative; });
    const bool positiveReady =
        positive.entries.empty() || positiveCache().contains([&](const PositiveKey& k) {
            return k.matches(positive.entries, positive.neverReplace);
        });
    return negativeReady && positiveReady;
}

std::string normalizePunctuation(std::string_view text, SpeechLanguageProfile profile) {
    return u8(normalize16(u16(text), profile));
}

std::string applyNegativeCorpus(std::string_view text, const NegativeCorpus& corpus,
                                SpeechLanguageProfile profile) {
    return u8(applyNegative16(u16(text), *preparedNegative(corpus, profile)));
}

PositiveResult applyPositiveCorpus(std::string_view text, const std::vector<PositiveEntry>& entries,
                                   const std::vector<std::string>& neverReplace) {
    Positive16 r = applyPositive16(u16(text), *positiveIndex(entries, neverReplace));
    return PositiveResult{u8(r.text), std::move(r.matchedTargets)};
}

std::string removeStandalonePhrase(std::string_view phrase, std::string_view text) {
    Working w(u16(text));
    applyStandalone(makeStandalone(u16(phrase)), w);
    return u8(w.view());
}

std::string collapseTripleStutters(std::string_view text) {
    UnicodeString t = u16(text);
    collapseTripleStutters16(t);
    return u8(t);
}

std::string collapseTripleLatinStutters(std::string_view text) {
    UnicodeString t = u16(text);
    collapseTripleLatinStutters16(t);
    return u8(t);
}

bool isLatinWordChar(std::string_view character) {
    UnicodeString s = u16(character);
    return !s.isEmpty() && isLatinWordCodePoint(s.char32At(0));
}

bool isLatinWordOrPhrase(std::string_view text) {
    return isLatinWordOrPhrase16(u16(text));
}

bool isMeaningfulUtterance(std::string_view text) {
    UnicodeString s = u16(text);
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        if (detail::isTrimSpace(c))
            continue;
        if ((U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0)
            continue;
        return true;
    }
    return false;
}

} // namespace pellucast::TextPostProcessor
