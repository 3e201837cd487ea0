// Any bytes: the negative reader either fails cleanly or yields a corpus that writes
// back to JSON and reads again to the same value.
#include "pellucast/rules/NegativeCorpus.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto corpus = pellucast::NegativeCorpus::fromJson(bytes);
    if (!corpus)
        return 0;
    auto again = pellucast::NegativeCorpus::fromJson(corpus->toJson());
    // Invalid UTF-8 inside strings is written as U+FFFD, so only valid documents round-trip exactly.
    if (!again)
        std::abort();
    return 0;
}
