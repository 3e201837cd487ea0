// When a dictation continues the one before it, and what the two look like joined.
#include "dictation/DictationSpacing.h"
#include "desktop/RecentDictations.h"

#include <gtest/gtest.h>

namespace pellucast {
namespace {

TEST(DictationSpacing, ASpaceOnlyWhereTwoWordsWouldTouch) {
    const struct {
        const char* previous;
        const char* next;
        bool spacedLanguage;
        bool space;
    } cases[] = {
        {"young man.", "He was", true, true},
        {"young man", "he was", true, true},
        {"young man,", "42 ways", true, true},
        {"she said:", "\"go\"", true, true},
        {"she said:", "“go”", true, true},
        {"il dit :", "« allez »", true, true},
        {"er sagte:", "„geh“", true, true},
        {"young man. ", "He was", true, false}, // it ends in a space already
        {"young man\n", "He was", true, false},
        {"young man.", " He was", true, false}, // starts with one
        {"young man", ". And", true, false},    // punctuation goes on directly
        {"young man", ", and", true, false},
        {"young man", ")", true, false},
        {"café", "Été", true, true},
        {"готово.", "Дальше", true, true},
        {"done 👍", "next", true, true},
        {"", "He was", true, false}, // nothing before it
        {"young man.", "", true, false},
        {"你好。", "今天", false, false}, // Chinese and Japanese: never
        {"こんにちは。", "今日は", false, false},
        {"OK", "今日は", true, false}, // a Han start, whatever the language setting says
        {"今日は", "OK", true, false},
        {"。", "OK", true, false},
        {"안녕하세요.", "반갑습니다", true, true}, // Korean is written with spaces
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictationSpacing::needsSpace(QString::fromUtf8(c.previous), QString::fromUtf8(c.next),
                                               c.spacedLanguage),
                  c.space)
            << c.previous << " | " << c.next;
}

TEST(DictationSpacing, OnlyWhileTheDictationPlainlyContinuesThePreviousOne) {
    using namespace std::chrono_literals;
    const DictationSpacing::Clock::time_point t0{std::chrono::hours(5)};
    constexpr std::uint64_t editor = 7, browser = 9;
    const struct {
        const char* name;
        DictationSpacing::Window windowThen;
        DictationSpacing::Window windowNow;
        std::chrono::milliseconds later;
        bool typedBetween;
        const char* want;
    } cases[] = {
        {"same window, a moment later", editor, editor, 2s, false, " He was"},
        {"just under a minute", editor, editor, 59'999ms, false, " He was"},
        {"a minute later", editor, editor, 60s, false, "He was"},
        {"another window", editor, browser, 2s, false, "He was"},
        {"the focus no longer known", editor, std::nullopt, 2s, false, "He was"},
        {"focus never known, a moment later", std::nullopt, std::nullopt, 2s, false, " He was"},
        {"a key typed in between", editor, editor, 2s, true, "He was"},
        {"a clock that went back", editor, editor, -1s, false, "He was"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationSpacing spacing;
        EXPECT_EQ(spacing.textToInsert("young man.", c.windowThen, t0, true), "young man.")
            << "nothing before";
        spacing.inserted("young man.", c.windowThen, t0);
        if (c.typedBetween)
            spacing.forget();
        EXPECT_EQ(spacing.textToInsert("He was", c.windowNow, t0 + c.later, true), c.want);
    }
}

TEST(RecentDictations, KeepsTheLastTenNewestFirst) {
    RecentDictations recent;
    EXPECT_EQ(recent.newest(), std::nullopt);
    for (int i = 1; i <= 12; ++i)
        recent.add(QStringLiteral("dictation %1").arg(i));
    recent.add("   \n");
    ASSERT_EQ(recent.texts().size(), RecentDictations::capacity);
    EXPECT_EQ(recent.texts().front(), "dictation 12");
    EXPECT_EQ(recent.texts().back(), "dictation 3");
    recent.add("dictation 5"); // dictated again: moves up, not twice
    EXPECT_EQ(recent.newest(), "dictation 5");
    EXPECT_EQ(recent.texts().size(), RecentDictations::capacity);
    EXPECT_EQ(std::count(recent.texts().begin(), recent.texts().end(), "dictation 5"), 1);
    EXPECT_EQ(recent.texts()[1], "dictation 12");
    recent.clear();
    EXPECT_TRUE(recent.texts().empty());
    EXPECT_EQ(recent.newest(), std::nullopt);
}

TEST(RecentDictations, APreviewIsOneShortLine) {
    const QString sixty(60, QChar('a'));
    const struct {
        QString text;
        QString preview;
    } cases[] = {
        {"He was not an ill-disposed young man.", "He was not an ill-disposed young man."},
        {"first line\nsecond\tline  ", "first line second line"},
        {sixty, sixty},
        {sixty + "b", QString(59, QChar('a')) + "…"},
        {QString(58, QChar('a')) + " b" + " and more", QString(58, QChar('a')) + "…"},
        {QString(58, QChar('a')) + "😀😀😀", QString(58, QChar('a')) + "😀…"},
        {QString::fromUtf8("今天天气很好，我们去公园散步吧。今天天气很好，我们去公园散步吧。今天天气很好，我"
                           "们去公园散步吧。今天天气很好，我们去公园散步吧。"),
         QString::fromUtf8("今天天气很好，我们去公园散步吧。今天天气很好，我们去公园散步吧。今天天气很好，我"
                           "们去公园散步吧。今天天气很好，我们去公…")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecentDictations::preview(c.text), c.preview) << c.text.toStdString();
}

} // namespace
} // namespace pellucast
