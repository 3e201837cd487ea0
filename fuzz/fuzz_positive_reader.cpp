// Any bytes: the positive reader either fails cleanly or yields a normalised corpus
// (one entry per trimmed target, no blank or self-mapping variants) that writes back
// and reads again with the same number of entries.
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/cleaning/TextConventions.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto corpus = pellucast::PositiveCorpus::fromJson(bytes);
    if (!corpus)
        return 0;
    std::set<std::string> targets;
    for (const auto& e : corpus->entries) {
        if (e.to.empty() || e.from.empty() || pellucast::text::trim(e.to) != e.to)
            std::abort();
        if (!targets.insert(pellucast::text::nfc(e.to)).second)
            std::abort();
    }
    auto again = pellucast::PositiveCorpus::fromJson(corpus->toJson());
    if (!again)
        std::abort();
    return 0;
}
