// Which spans of the stream become final results and which are decoded ahead of time,
// replayed as event sequences (sample indices in small units).

#include "platform/sherpa/SegmentPlanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace pellucast::platform::sherpa;

namespace {

using Kind = SegmentPlanner::Action::Kind;
using Action = SegmentPlanner::Action;

} // namespace

namespace pellucast::platform::sherpa {
void PrintTo(const SegmentPlanner::Action& action, std::ostream* out) {
    *out << (action.kind == Kind::commit ? "commit " : "speculate ") << action.span.from << "-"
         << action.span.to;
}
} // namespace pellucast::platform::sherpa

namespace {

constexpr SegmentPlanner::Tuning kTuning{.leadIn = 4, .tail = 2, .commitLength = 20, .closingPause = 10};

struct Step {
    enum class Event { closed, advanced, finished } event;
    std::int64_t a = 0, b = 0, received = 0; // closed: [a, b); advanced: a = in speech
    std::optional<Action> expected;
};

Step closed(std::int64_t start, std::int64_t end, std::int64_t received, std::optional<Action> expected) {
    return {Step::Event::closed, start, end, received, expected};
}
Step advanced(std::int64_t received, bool inSpeech, std::optional<Action> expected = std::nullopt) {
    return {Step::Event::advanced, inSpeech, 0, received, expected};
}
Step finished(std::optional<Action> expected) {
    return {Step::Event::finished, 0, 0, 0, expected};
}
Action speculate(std::int64_t from, std::int64_t to) {
    return {Kind::speculate, {from, to}};
}
Action commit(std::int64_t from, std::int64_t to) {
    return {Kind::commit, {from, to}};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(SegmentPlanner, DecidesWhatIsFinalAndWhatIsDecodedAhead) {
    const Case cases[] = {
        {"a short phrase becomes final after the closing pause, as the span speculated on",
         {closed(10, 16, 19, speculate(6, 18)), advanced(25, false), advanced(26, false, commit(6, 18)),
          advanced(40, false), finished(std::nullopt)}},
        {"speech resuming within the closing pause joins the next segment to the group",
         {closed(10, 16, 19, speculate(6, 18)), advanced(24, true), advanced(40, true),
          closed(20, 22, 25, speculate(6, 24)), finished(commit(6, 24))}},
        {"a long group is final at its pause; the next starts after it",
         {closed(10, 30, 33, commit(6, 32)), closed(40, 50, 53, speculate(36, 52)),
          advanced(60, false, commit(36, 52))}},
        {"the lead-in never reaches back into audio already final",
         {closed(10, 30, 33, commit(6, 32)), closed(33, 40, 43, speculate(32, 42)),
          finished(commit(32, 42))}},
        {"short segments add up to a group long enough to be final at once",
         {closed(10, 14, 17, speculate(6, 16)), closed(18, 20, 23, speculate(6, 22)),
          closed(24, 30, 33, commit(6, 32))}},
        {"a segment cut by the end of the input takes no audio that did not arrive",
         {closed(10, 16, 17, speculate(6, 17)), finished(commit(6, 17))}},
        {"a segment at the very start takes no audio before the stream",
         {closed(1, 8, 11, speculate(0, 10)), finished(commit(0, 10))}},
        {"nothing heard: nothing to decide",
         {advanced(100, false), advanced(200, true), finished(std::nullopt)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentPlanner planner(kTuning);
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            std::optional<Action> got;
            switch (step.event) {
            case Step::Event::closed:
                got = planner.segmentClosed(step.a, step.b, step.received);
                break;
            case Step::Event::advanced:
                got = planner.advanced(step.received, step.a != 0);
                break;
            case Step::Event::finished:
                got = planner.finished();
                break;
            }
            EXPECT_EQ(got, step.expected);
        }
    }
}

TEST(SegmentPlanner, PendingAndCommittedTrackTheGroup) {
    SegmentPlanner planner(kTuning);
    EXPECT_EQ(planner.pending(), std::nullopt);
    planner.segmentClosed(10, 16, 19);
    EXPECT_EQ(planner.pending(), (Span{6, 18}));
    EXPECT_EQ(planner.committedEnd(), 0);
    planner.finished();
    EXPECT_EQ(planner.pending(), std::nullopt);
    EXPECT_EQ(planner.committedEnd(), 18);
}

} // namespace
