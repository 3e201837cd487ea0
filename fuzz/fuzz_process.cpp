// Any text against rules taken from the same input: cleaning must not crash or hang,
// its result must be trimmed, and the positive targets it reports must be rule targets.
#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/cleaning/TextPostProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace pellucast;

namespace {

// Splits the input at '\x1f' into: text, then alternating rule entries for each list.
std::vector<std::string> split(std::string_view bytes) {
    std::vector<std::string> parts(1);
    for (char c : bytes) {
        if (c == '\x1f')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    auto profile = SpeechLanguageProfile::allCases()[data[0] % 11];
    auto parts = split(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const std::string& text = parts[0];

    NegativeCorpus negative = profile.defaultNegativeCorpus();
    PositiveCorpus positive;
    std::vector<std::string>* lists[] = {
        &negative.leadingFillers, &negative.inlineFillers,           &negative.stutterWords,
        &negative.catchphrases,   &negative.protectedReduplications, &negative.neverRemove,
        &positive.neverReplace};
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::size_t slot = i % 9;
        if (slot < 7)
            lists[slot]->push_back(parts[i]);
        else
            positive.entries.push_back(
                PositiveEntry::make(parts[i], {parts[i - 1], parts[i] + parts[i - 1]}));
    }

    CleaningResult r = TextPostProcessor::processWithStats(text, true, negative, positive, profile);
    if (text::trim(r.text) != r.text)
        std::abort();
    for (const auto& target : r.matchedPositiveTargets) {
        bool known = false;
        for (const auto& e : positive.entries)
            known = known || text::trim(e.to) == target;
        if (!known)
            std::abort();
    }
    if (TextPostProcessor::process(text, true, negative, positive, profile) != r.text)
        std::abort();
    return 0;
}
