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

constexpr SegmentPlanner::Tuning kTuning{.leadIn = 4,
                                         .tail = 2,
                                         .commitLength = 20,
                                         .closingPause = 10,
                                         .longSpeech = 30,
                                         .cutWindow = 15,
                                         .cutGuard = 2};

struct Step {
    enum class Event { closed, advanced, finished, released, cut } event;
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
Step released(std::optional<Action> expected) {
    return {Step::Event::released, 0, 0, 0, expected};
}
// Long open speech since `openStart`, `received` samples in: cut at `at` when a cut is
// due (`expected` set), else none due.
Step cut(std::int64_t openStart, std::int64_t at, std::int64_t received, std::optional<Action> expected) {
    return {Step::Event::cut, openStart, at, received, expected};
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
        {"at the release the group decoded ahead stays as it is; the open speech is a group of its own",
         {closed(10, 16, 19, speculate(6, 18)), released(commit(6, 18)), closed(20, 24, 25, speculate(18, 25)),
          finished(commit(18, 25))}},
        {"speech the detector never closes is cut in the window, and cut again once it runs on as long",
         {cut(10, 0, 39, std::nullopt), cut(10, 30, 40, commit(6, 30)), cut(10, 0, 59, std::nullopt),
          cut(10, 52, 60, commit(30, 52))}},
        {"a cut takes the group still pending with it",
         {closed(10, 16, 19, speculate(6, 18)), advanced(22, true), cut(20, 0, 49, std::nullopt),
          cut(20, 44, 50, commit(6, 44))}},
        {"a segment the cut has already made final in full adds nothing",
         {cut(10, 30, 40, commit(6, 30)), closed(10, 27, 35, std::nullopt), finished(std::nullopt)}},
        {"what the detector closes after a cut starts at the cut",
         {cut(10, 30, 40, commit(6, 30)), closed(10, 36, 40, speculate(30, 38)), finished(commit(30, 38))}},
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
            case Step::Event::released:
                got = planner.released();
                break;
            case Step::Event::cut:
                if (auto window = planner.cutDue(step.a, step.received)) {
                    EXPECT_GE(step.b, window->from);
                    EXPECT_LT(step.b, window->to);
                    got = planner.cutAt(step.a, step.b);
                }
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

TEST(SegmentPlanner, TheCutWindowKeepsClearOfTheLastCutAndOfTheNewestAudio) {
    SegmentPlanner planner(kTuning);
    EXPECT_EQ(planner.cutDue(0, 29), std::nullopt) << "not long yet";
    EXPECT_EQ(planner.cutDue(0, 30), (Span{15, 28}));
    planner.cutAt(0, 15);
    EXPECT_EQ(planner.cutDue(0, 44), std::nullopt) << "measured from the cut";
    EXPECT_EQ(planner.cutDue(0, 45), (Span{30, 43}));
    SegmentPlanner never({.leadIn = 4, .tail = 2, .commitLength = 20, .closingPause = 10});
    EXPECT_EQ(never.cutDue(0, 1000), std::nullopt);
}

TEST(QuietestPoint, FindsTheMiddleOfARealDip) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::int64_t frame;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"a gap between two loud stretches", {5, -5, 5, 0.1f, 0, -0.1f, 5, -5, 5}, 3, 4},
        {"the quieter of two dips, whatever their order", {0.5f, 0.5f, 5, 0, 0, 5, 5}, 2, 4},
        {"loud then silent: the silent end", {9, 9, 9, 0, 0}, 2, 4},
        {"a shallow dip is no gap", {5, 5, 5, 3, 3, 5, 5}, 2, std::nullopt},
        {"even level: nowhere", {1, 1, 1, 1}, 2, std::nullopt},
        {"fewer samples than a frame", {1}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quietestPoint(c.samples, c.frame, 0.05), c.expected);
    }
}

TEST(PreviewPacer, WaitsForTheRunningPreviewAndLongerForLongerAudio) {
    using namespace std::chrono_literals;
    const PreviewPacer::Tuning tuning{
        .interval = 200ms, .perSecond = 100ms, .costFactor = 4, .minSamples = 1600, .sampleRate = 16000};
    const PreviewPacer::Clock::time_point t0{};
    struct Case {
        const char* name;
        std::int64_t previewed; // samples of the last preview
        std::chrono::milliseconds cost;
        std::int64_t samples; // open audio now
        std::chrono::milliseconds at; // after the last preview ended
        bool running;
        bool expected;
    };
    const Case cases[] = {
        {"too little audio", 0, 0ms, 1599, 0ms, false, false},
        {"never while one runs", 0, 0ms, 16000, 0ms, true, false},
        {"short audio, cheap preview: the interval", 16000, 10ms, 16000, 299ms, false, false},
        {"... and not later", 16000, 10ms, 16000, 300ms, false, true},
        {"ten seconds of audio wait a second longer", 160000, 10ms, 160000, 1199ms, false, false},
        {"... and no more", 160000, 10ms, 160000, 1200ms, false, true},
        {"a dear preview: four times its cost", 16000, 150ms, 16000, 599ms, false, false},
        {"... then due", 16000, 150ms, 16000, 600ms, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewPacer pacer(tuning);
        if (c.previewed > 0)
            pacer.finished(t0, t0 + c.cost, c.previewed);
        EXPECT_EQ(pacer.due(t0 + c.cost + c.at, c.samples, c.running), c.expected);
    }
}

} // namespace
