// Any bytes (or a small input amplified to a huge or deeply nested one) as the sync state
// and as the rule metrics file: each reader fails cleanly or yields a value that writes
// back and reads again to the same value.
#include "Amplify.h"
#include "pellucast/store/CorpusStore.h"
#include "store/CorpusStoreInternal.h"

#include <cstdint>
#include <cstdlib>

using namespace pellucast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document = fuzz::amplify(data, size);

    if (auto state = SyncCursorState::fromJson(document)) {
        // Times are written with whole seconds, so the first write may drop a fraction.
        auto once = SyncCursorState::fromJson(state->toJson());
        if (!once || once->lastOptimizedLineCount != state->lastOptimizedLineCount ||
            once->corpusVersion != state->corpusVersion ||
            once->lastOptimizedAt.has_value() != state->lastOptimizedAt.has_value() ||
            once->corpusUpdatedAt.has_value() != state->corpusUpdatedAt.has_value())
            std::abort();
        auto twice = SyncCursorState::fromJson(once->toJson());
        if (!twice || *twice != *once)
            std::abort();
    }

    if (auto metrics = detail::readMetricsFile(document)) {
        auto again = detail::readMetricsFile(detail::writeMetricsFile(*metrics));
        if (!again || *again != *metrics)
            std::abort();
    }
    return 0;
}
