// The result collector: what is shown while results arrive and what the transcript is.

#include "dictation/TranscriptCollector.h"

#include <gtest/gtest.h>

using namespace pellucast;
using platform::RecognitionResult;

namespace {

TEST(TranscriptCollector, DisplayAndTranscript) {
    struct Case {
        const char* name;
        std::string joiner;
        std::vector<RecognitionResult> results;
        std::vector<std::string> shown;
        std::string transcript;
    } cases[] = {
        {"segments with spaces",
         " ",
         {{"hel", false}, {"Hello", true}, {"wor", false}, {"world\n", true}},
         {"hel", "Hello", "Hello wor", "Hello world"},
         "Hello world"},
        {"segments without spaces", "", {{"你好", true}, {"世界", true}}, {"你好", "你好世界"}, "你好世界"},
        {"only volatile", " ", {{"so", false}, {" so far ", false}}, {"so", "so far"}, "so far"},
        {"empty final clears the volatile", " ", {{"noise", false}, {"", true}}, {"noise"}, ""},
        {"volatile after finals is dropped", " ", {{"one", true}, {"two", false}}, {"one", "one two"}, "one"},
        {"nothing", " ", {}, {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> shown;
        TranscriptCollector collector(
            c.joiner, [] { return true; }, [&](const std::string& t) { shown.push_back(t); });
        for (const auto& r : c.results)
            collector.onResult(r);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(collector.finalText(), c.transcript) << c.name;
    }
}

TEST(TranscriptCollector, ClosedGateShowsNothingButKeepsTheText) {
    bool open = false;
    std::vector<std::string> shown;
    TranscriptCollector collector(
        " ", [&] { return open; }, [&](const std::string& t) { shown.push_back(t); });
    collector.onResult({"um", false});
    collector.onResult({"Hello", true});
    open = true;
    collector.onResult({"there", false});
    EXPECT_EQ(shown, std::vector<std::string>{"Hello there"});
    EXPECT_EQ(collector.finalText(), "Hello");
}

} // namespace
