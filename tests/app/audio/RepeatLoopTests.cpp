// The decoder-loop filter: loops Moonshine produced on clips that begin with speech, and
// repetitions a speaker makes, which stay.

#include "platform/sherpa/RepeatLoop.h"

#include <gtest/gtest.h>

using pellucast::platform::sherpa::dropRepeatLoop;

namespace {

TEST(RepeatLoop, DropsALoopAtTheEndAndKeepsWhatWasSaid) {
    struct Case {
        const char* decoded;
        const char* kept;
    } cases[] = {
        // Loops: a phrase again and again to the end, the last saying often cut short.
        // Moonshine base on "unless to be rather cold hearted..." in babble at 5 dB:
        {"And it must be rather cold. It must be rather soft. The old plane said it was the old plane said "
         "it was the old plane said it was the old plane said it",
         "And it must be rather cold. It must be rather soft. The old plane said it was"},
        // Moonshine tiny on "our flight was delayed..." and "the old bridge over the river..."
        // in pink noise at 5 dB, cut to begin with the speech:
        {"Power Bite, what delay? Power Bite, power Bite, power Bite, power Bite, power Bite, power Bite, "
         "power Bite, power Bite, power Bite, power Bite, power",
         "Power Bite, what delay? Power Bite"},
        {"You know, it's a misery, it's a misery, it's a misery.", "You know, it's a misery"},
        // The same shapes, short: a phrase cut short in its last saying, a single word.
        {"He was not an ill disposed young man young man young man young man young",
         "He was not an ill disposed young man"},
        {"the the the the", "the"},
        {"And so, and so, and so, and so,", "And so"},
        // What a speaker says twice (or a word three times) is not a loop.
        {"No, no, no.", "No, no, no."},
        {"very very good", "very very good"},
        {"that is that is the point", "that is that is the point"},
        {"He said it again and again.", "He said it again and again."},
        // A repetition that does not reach the end is left alone.
        {"go go go go now", "go go go go now"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dropRepeatLoop(c.decoded), c.kept) << c.decoded;
}

} // namespace
