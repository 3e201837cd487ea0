#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/EventLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace pellucast;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + 15h + 4min + 5s;

std::string readText(const fs::path& p) {
    std::ifstream file(p, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string stamped(Time t, const std::string& text) {
    return std::string("[").append(DateFormats::formatTimestamp(t)).append("] ").append(text);
}

// A store on its own temporary folder, with a manual clock at kNow and a loop on this thread.
class StorePromptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pellucast-prompt-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_clock = std::make_shared<ManualClock>(kNow);
        m_loop = std::make_shared<EventLoop>(m_clock);
        CorpusStore::Options options;
        options.baseDirectory = m_dir / "Pellucast";
        options.profile = SpeechLanguageProfile::en;
        options.mainThread = m_loop;
        options.clock = m_clock;
        store = CorpusStore::create(options);
        ASSERT_TRUE(store);
    }
    void TearDown() override {
        store.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    void writeLog(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        writeText(store->rawCorpusURL(), text);
    }
    std::vector<std::string> numberedLines(int count, Time from) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(stamped(from + i * 1s, "line " + std::to_string(i)));
        return lines;
    }

    std::shared_ptr<CorpusStore> store;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<EventLoop> m_loop;
    fs::path m_dir;
};

// --- Sampling the log ------------------------------------------------------------------

TEST_F(StorePromptTest, EmptyLogSamplesNothing) {
    for (OptimizationWindow w : OptimizationWindow::allCases())
        EXPECT_EQ(store->extractRawUtterances(w, 100, kNow), (RawUtteranceSample{{}, "暂无原始语料"}));
}

TEST_F(StorePromptTest, WideWindowsRaiseAndCapTheLineCount) {
    const auto lines = numberedLines(400, kNow - 10 * 24h);
    writeLog(lines);
    struct Case {
        OptimizationWindow window;
        std::size_t maxLines;
        std::size_t returned;
        std::string description;
    };
    const Case cases[] = {
        {OptimizationWindow::allRecent, 10, 250, "总计 400 条（本次抽样最新 250 条）"},
        {OptimizationWindow::allRecent, 1000, 300, "总计 400 条（本次抽样最新 300 条）"},
        {OptimizationWindow::allRecent, 280, 280, "总计 400 条（本次抽样最新 280 条）"},
        {OptimizationWindow::last180Days, 0, 250, "最近半年（180 天）内共 400 条（本次抽样最新 250 条）"},
        {OptimizationWindow::last180Days, 1000, 300, "最近半年（180 天）内共 400 条（本次抽样最新 300 条）"},
        {OptimizationWindow::last30Days, 7, 7, "最近 30 天内共 400 条（本次抽样最新 7 条）"},
        {OptimizationWindow::last30Days, 1000, 400, "最近 30 天内共 400 条（本次抽样最新 400 条）"},
        {OptimizationWindow::sinceLastOptimize, 5, 5, "首次增量优化，共 400 条（本次抽样最新 5 条）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window.rawValue()) + " max " + std::to_string(c.maxLines));
        RawUtteranceSample sample = store->extractRawUtterances(c.window, c.maxLines, kNow);
        EXPECT_EQ(sample.description, c.description);
        // The newest lines, oldest first.
        EXPECT_EQ(sample.lines,
                  std::vector<std::string>(lines.end() - static_cast<long>(c.returned), lines.end()));
    }
}

TEST_F(StorePromptTest, DayWindowsIncludeTheirEdgeAndUnstampedLines) {
    const std::string unstamped = "written by hand";
    writeLog({stamped(kNow - 180 * 24h - 1s, "too old for 180"), stamped(kNow - 180 * 24h, "edge of 180"),
              stamped(kNow - 30 * 24h - 1s, "too old for 30"), unstamped, "[not a date] text",
              stamped(kNow - 30 * 24h, "edge of 30"), stamped(kNow - 1h, "recent")});

    RawUtteranceSample days180 = store->extractRawUtterances(OptimizationWindow::last180Days, 250, kNow);
    EXPECT_EQ(days180.lines.size(), 6u);
    EXPECT_EQ(days180.lines.front(), stamped(kNow - 180 * 24h, "edge of 180"));
    EXPECT_EQ(days180.description, "最近半年（180 天）内共 6 条（本次抽样最新 6 条）");

    RawUtteranceSample days30 = store->extractRawUtterances(OptimizationWindow::last30Days, 250, kNow);
    EXPECT_EQ(days30.lines, (std::vector<std::string>{unstamped, "[not a date] text",
                                                      stamped(kNow - 30 * 24h, "edge of 30"),
                                                      stamped(kNow - 1h, "recent")}));
    EXPECT_EQ(days30.description, "最近 30 天内共 4 条（本次抽样最新 4 条）");
}

TEST_F(StorePromptTest, SinceLastOptimizeTakesLinesStrictlyAfterTheCursor) {
    const Time cursor = kNow - 2h;
    writeLog({stamped(cursor - 1s, "before"), stamped(cursor, "at the cursor"), "no stamp",
              stamped(cursor + 1s, "after")});
    store->markCursor(cursor, 3);

    RawUtteranceSample sample = store->extractRawUtterances(OptimizationWindow::sinceLastOptimize, 250, kNow);
    EXPECT_EQ(sample.lines, (std::vector<std::string>{"no stamp", stamped(cursor + 1s, "after")}));
    EXPECT_EQ(sample.description, "自上次优化以来新增 2 条（本次抽样最新 2 条）");

    sample = store->extractRawUtterances(OptimizationWindow::sinceLastOptimize, 1, kNow);
    EXPECT_EQ(sample.lines, (std::vector<std::string>{stamped(cursor + 1s, "after")}));
    EXPECT_EQ(sample.description, "自上次优化以来新增 2 条（本次抽样最新 1 条）");
}

TEST_F(StorePromptTest, NothingNewFallsBackToTheLastLinesForReview) {
    const auto lines = numberedLines(100, kNow - 5 * 24h);
    writeLog(lines);
    store->markCursor(kNow - 1h, 100);
    struct Case {
        std::size_t maxLines;
        std::size_t returned;
    };
    for (Case c : {Case{250, 80}, Case{30, 30}, Case{0, 0}}) {
        RawUtteranceSample sample =
            store->extractRawUtterances(OptimizationWindow::sinceLastOptimize, c.maxLines, kNow);
        EXPECT_EQ(sample.lines,
                  std::vector<std::string>(lines.end() - static_cast<long>(c.returned), lines.end()));
        EXPECT_EQ(sample.description,
                  "上次优化后暂无新增，自动回退展示最近 " + std::to_string(c.returned) + " 条供复查");
    }
}

// --- Building the prompt ---------------------------------------------------------------

TEST_F(StorePromptTest, PromptNamesTheActiveProfilesFilesAndState) {
    writeLog(numberedLines(12, kNow - 24h));
    const std::string prompt =
        store->buildOptimizationPrompt(OptimizationWindow::allRecent, false, "en", std::nullopt, kNow);
    const fs::path dir = fs::absolute(m_dir / "Pellucast" / "corpus" / "en");
    // Without a label the raw value stands in its place.
    EXPECT_NE(prompt.find("- Active speech language profile: en (`en`)\n"), std::string::npos);
    for (const char* file : {"raw_corpus.txt", "negative_corpus.json", "positive_corpus.json", "history"})
        EXPECT_NE(prompt.find(std::string("`").append((dir / file).string()).append("`\n")), std::string::npos) << file;
    EXPECT_NE(prompt.find("- Corpus folder: `" + dir.string() + "`\n"), std::string::npos);
    EXPECT_NE(prompt.find("- Current corpus version: v1 (12 raw utterances)\n"), std::string::npos);
    EXPECT_NE(prompt.find("Read the latest 12 lines at the end of `raw_corpus.txt`."), std::string::npos);

    const std::string labelled =
        store->buildOptimizationPrompt(OptimizationWindow::allRecent, false, "ja", "英語（米国）", kNow);
    EXPECT_NE(labelled.find("- 現在の音声言語プロファイル：英語（米国）（`en`）\n"), std::string::npos);
}

TEST_F(StorePromptTest, MarkingMovesTheCursorAndThePromptNamesIt) {
    writeLog(numberedLines(3, kNow - 24h));
    store->markCursor(kNow - 12h, 1);
    const std::string before = readText(store->syncStateURL());

    // Without marking nothing changes.
    std::string prompt = store->buildOptimizationPrompt(OptimizationWindow::sinceLastOptimize, false, "en",
                                                        std::nullopt, kNow);
    EXPECT_NE(prompt.find("after `[" + DateFormats::formatTimestamp(kNow - 12h) + "]`"), std::string::npos);
    EXPECT_EQ(store->cursorState().lastOptimizedAt, kNow - 12h);
    EXPECT_EQ(readText(store->syncStateURL()), before);

    m_loop->processPending();
    prompt =
        store->buildOptimizationPrompt(OptimizationWindow::sinceLastOptimize, true, "en", std::nullopt, kNow);
    m_loop->processPending();
    EXPECT_NE(prompt.find("after `[" + DateFormats::formatTimestamp(kNow) + "]`"), std::string::npos);
    EXPECT_EQ(store->cursorState().lastOptimizedAt, kNow);
    EXPECT_EQ(store->cursorState().lastOptimizedLineCount, 3);
    EXPECT_EQ(store->pendingIncrementalCount(), 0);
    auto saved = SyncCursorState::fromJson(readText(store->syncStateURL()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->lastOptimizedAt, kNow);
    EXPECT_EQ(saved->lastOptimizedLineCount, 3);
}

TEST_F(StorePromptTest, MarkingAnEmptyLogChangesNothing) {
    ASSERT_FALSE(fs::exists(store->syncStateURL()));
    const std::string prompt =
        store->buildOptimizationPrompt(OptimizationWindow::sinceLastOptimize, true, "en", std::nullopt, kNow);
    m_loop->processPending();
    EXPECT_NE(
        prompt.find("(0 raw utterances)\n- Read range: The raw corpus for this language is currently empty."),
        std::string::npos);
    EXPECT_EQ(store->cursorState().lastOptimizedAt, std::nullopt);
    EXPECT_FALSE(fs::exists(store->syncStateURL()));
}

TEST_F(StorePromptTest, DormantRulesAreListedAfterPendingHitsCount) {
    const std::string old = DateFormats::formatDay(kNow - 400 * 24h);
    writeText(store->positiveCorpusURL(), R"({"entries": [{"to": "Zeta", "from": ["zeeta"], "last_hit": ")" +
                                              old + R"("},
                 {"to": "Fresh", "from": ["fresch"], "last_hit": ")" +
                                              DateFormats::formatDay(kNow) + R"("},
                 {"to": "Alpha", "from": ["alfa"], "last_hit": ")" +
                                              old + R"("},
                 {"to": "Revived", "from": ["revivd"], "last_hit": ")" +
                                              old + R"("}]})");
    store->reloadFromDisk(false, false);
    m_loop->processPending();
    writeLog(numberedLines(2, kNow - 1h));

    // A hit recorded but not yet written counts, and building the prompt writes it.
    store->recordPositiveHits({"Revived"}, kNow);
    m_loop->processPending();
    const std::string prompt =
        store->buildOptimizationPrompt(OptimizationWindow::allRecent, false, "en", std::nullopt, kNow);
    EXPECT_TRUE(
        prompt.ends_with("\n4. **Dormant rule cleanup (optional)**: The following 2 rules have had zero "
                         "hits for over 365 days and can be reviewed for pruning: Zeta, Alpha."))
        << prompt;
    EXPECT_NE(readText(store->metricsURL()).find("Revived"), std::string::npos);
}

} // namespace
