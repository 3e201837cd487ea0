#include "platform/sherpa/RepeatLoop.h"

#include <cctype>
#include <vector>

namespace pellucast::platform::sherpa {

namespace {

// The longest phrase looked for; a decoder's loops are short.
constexpr std::size_t kMaxPhraseWords = 12;

struct Word {
    std::size_t end = 0; // just past its last character in the text
    std::string key;     // lowercased letters, digits and apostrophes
};

std::vector<Word> wordsOf(std::string_view text) {
    std::vector<Word> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == text.size())
            break;
        Word w;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Bytes of other scripts are kept as they are: they are letters too.
            if (std::isalnum(c) || c == '\'' || c >= 0x80)
                w.key += static_cast<char>(std::tolower(c));
            ++i;
        }
        w.end = i;
        out.push_back(std::move(w));
    }
    return out;
}

bool samePhrase(const std::vector<Word>& w, std::size_t a, std::size_t b, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        if (w[a + k].key != w[b + k].key)
            return false;
    return true;
}

} // namespace

std::string dropRepeatLoop(std::string_view text) {
    const std::vector<Word> w = wordsOf(text);
    const std::size_t count = w.size();
    std::size_t keep = count; // words kept; the fewest wins
    for (std::size_t n = 1; n <= kMaxPhraseWords && 3 * n <= count; ++n) {
        const std::size_t needed = n == 1 ? 4 : 3;
        // `cut` words at the end begin one more saying that stopped short.
        for (std::size_t cut = 0; cut < n; ++cut) {
            if (count < needed * n + cut)
                break;
            const std::size_t last = count - cut - n; // where the last whole saying starts
            if (cut > 0 && !samePhrase(w, last, last + n, cut))
                continue;
            std::size_t first = last, sayings = 1;
            while (first >= n && samePhrase(w, first - n, first, n)) {
                first -= n;
                ++sayings;
            }
            if (sayings >= needed && first + n < keep)
                keep = first + n;
        }
    }
    if (keep == count)
        return std::string(text);
    std::string out(text.substr(0, w[keep - 1].end));
    // The kept saying ended the sentence only by accident of where the loop began.
    while (!out.empty() && (out.back() == ',' || out.back() == ';'))
        out.pop_back();
    return out;
}

} // namespace pellucast::platform::sherpa
