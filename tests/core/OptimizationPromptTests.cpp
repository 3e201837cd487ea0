#include "pellucast/prompt/OptimizationPrompt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

using namespace pellucast;
namespace Builder = OptimizationPromptBuilder;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Formats like the raw log, through the C library instead of ICU, so that the
// builder's local-time formatting is checked against an independent oracle.
std::string localStamp(Clock::time_point t) {
    std::time_t tt = Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string replaced(std::string s, std::string_view from, std::string_view to) {
    if (auto at = s.find(from); at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

const Clock::time_point kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + 9h + 5min + 7s;

Builder::Context context(std::string code) {
    const std::string dir = "/home/ana/.local/share/Pellucast/corpus/en";
    Builder::Context c;
    c.uiLanguageCode = std::move(code);
    c.speechProfile = SpeechLanguageProfile::en;
    c.speechLocaleLabel = "English (United States)";
    c.corpusDirPath = dir;
    c.rawPath = dir + "/raw_corpus.txt";
    c.negativePath = dir + "/negative_corpus.json";
    c.positivePath = dir + "/positive_corpus.json";
    c.historyPath = dir + "/history";
    c.corpusVersion = 7;
    c.totalRawCount = 40;
    c.window = OptimizationWindow::allRecent;
    c.now = kNow;
    return c;
}

// ---------------------------------------------------------------------------------------------

TEST(OptimizationWindow, RawValuesLabelsAndOrder) {
    struct Case {
        OptimizationWindow window;
        std::string_view raw;
        std::string_view label;
    };
    const Case cases[] = {
        {OptimizationWindow::sinceLastOptimize, "sinceLastOptimize", "New since last update (Recommended)"},
        {OptimizationWindow::last30Days, "last30Days", "Last 30 days"},
        {OptimizationWindow::last180Days, "last180Days", "Last 6 months (180 days)"},
        {OptimizationWindow::allRecent, "allRecent", "Latest 300 utterances"},
    };
    ASSERT_EQ(OptimizationWindow::allCases().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(OptimizationWindow::allCases()[i], c.window);
        EXPECT_EQ(c.window.rawValue(), c.raw);
        EXPECT_EQ(c.window.interfaceLabel(), c.label);
        EXPECT_EQ(OptimizationWindow::fromRawValue(c.raw), c.window);
        EXPECT_EQ(c.window.toJson(), "\"" + std::string(c.raw) + "\"");
        EXPECT_EQ(OptimizationWindow::fromJson(c.window.toJson()), c.window);
    }
}

TEST(OptimizationWindow, AnythingElseGivesNoWindow) {
    for (std::string_view raw : {"", "SinceLastOptimize", "last7Days", "allRecent ", "last30days"})
        EXPECT_EQ(OptimizationWindow::fromRawValue(raw), std::nullopt) << raw;
    for (std::string_view json : {"allRecent", "3", "null", "[\"allRecent\"]", "\"x\"", "{"})
        EXPECT_EQ(OptimizationWindow::fromJson(json), std::nullopt) << json;
}

// ---------------------------------------------------------------------------------------------

// The whole prompt of every language for one context: every fixed piece in its place.
TEST(OptimizationPromptBuilder, WholePromptMatchesTheReferenceText) {
    for (std::string code : {"en", "zh-Hans", "zh-Hant", "ja", "ko", "es", "fr", "de", "it", "pt-BR"}) {
        SCOPED_TRACE(code);
        std::ifstream file(std::string(PELLUCAST_PROMPT_GOLDEN_DIR) + "/" + code + ".md", std::ios::binary);
        ASSERT_TRUE(file) << "missing reference text";
        std::stringstream expected;
        expected << file.rdbuf();
        Builder::Context c = context(code);
        c.dormantTargets = {"Kubernetes", "GitHub"};
        EXPECT_EQ(Builder::build(c), expected.str());
    }
}

struct LanguageCase {
    const char* code;
    const char* emptyLog;
    const char* first250;
    const char* first40;
    const char* sinceCursor; ///< {date} stands for the cursor
    const char* last30Days;  ///< {date} stands for now minus 30 days
    const char* last180Days; ///< {date} stands for now minus 180 days
    const char* recent40;
    const char* recent300;
    const char* dormantAB;
};

const LanguageCase kLanguages[] = {
    {"en",
     "The raw corpus for this language is currently empty. Dictate a few sentences first before optimizing.",
     "First optimization: read up to the latest 250 lines at the end of `raw_corpus.txt`.",
     "First optimization: read up to the latest 40 lines at the end of `raw_corpus.txt`.",
     "Read new entries in `raw_corpus.txt` after `[{date}]` (up to the latest 250 lines; if very few new "
     "lines exist, also inspect the last 80 lines).",
     "Read entries in `raw_corpus.txt` after `[{date}]` (last 30 days), up to the latest 250 lines.",
     "Read entries in `raw_corpus.txt` after `[{date}]` (last 180 days), up to the latest 300 lines.",
     "Read the latest 40 lines at the end of `raw_corpus.txt`.",
     "Read the latest 300 lines at the end of `raw_corpus.txt`.",
     "\n4. **Dormant rule cleanup (optional)**: The following 2 rules have had zero hits for over 365 days "
     "and can be reviewed for pruning: A, B."},
    {"zh-Hans", "当前该语种原始语料为空，请先语音录入若干句后再优化。",
     "首次优化，请读取 `raw_corpus.txt` 末尾最新 250 条记录。",
     "首次优化，请读取 `raw_corpus.txt` 末尾最新 40 条记录。",
     "优先读取 `raw_corpus.txt` 中时间晚于 `[{date}]` 的新增记录（最多读取最新 250 "
     "条；若新增极少，可顺带查看末尾最近 80 条）。",
     "读取 `raw_corpus.txt` 中 `[{date}]` 之后（最近 30 天内）的记录，最多取最新 250 条。",
     "读取 `raw_corpus.txt` 中 `[{date}]` 之后（最近半年内）的记录，最多取最新 300 条。",
     "读取 `raw_corpus.txt` 末尾最新 40 条记录。", "读取 `raw_corpus.txt` 末尾最新 300 条记录。",
     "\n4. **冷热瘦身参考**：以下 2 条规则已超过 365 天零命中（可评估是否精简移除）：A、B。"},
    {"zh-Hant", "目前該語種原始語料為空，請先語音錄入數句後再優化。",
     "首次優化，請讀取 `raw_corpus.txt` 末尾最新 250 條紀錄。",
     "首次優化，請讀取 `raw_corpus.txt` 末尾最新 40 條紀錄。",
     "優先讀取 `raw_corpus.txt` 中時間晚於 `[{date}]` 的新增紀錄（最多讀取最新 250 "
     "條；若新增極少，可順帶查看末尾最近 80 條）。",
     "讀取 `raw_corpus.txt` 中 `[{date}]` 之後（最近 30 天內）的紀錄，最多取最新 250 條。",
     "讀取 `raw_corpus.txt` 中 `[{date}]` 之後（最近半年內）的紀錄，最多取最新 300 條。",
     "讀取 `raw_corpus.txt` 末尾最新 40 條紀錄。", "讀取 `raw_corpus.txt` 末尾最新 300 條紀錄。",
     "\n4. **冷熱瘦身參考**：以下 2 條規則已超過 365 天零命中（可評估是否精簡移除）：A、B。"},
    {"ja", "生コーパスはまだ空です。数回音声入力してから最適化してください。",
     "初回最適化のため、`raw_corpus.txt` の末尾最新 250 行を読み込んでください。",
     "初回最適化のため、`raw_corpus.txt` の末尾最新 40 行を読み込んでください。",
     "`raw_corpus.txt` の `[{date}]` 以降の追加分（最大最新 250 行。少ない場合は末尾 80 行も確認）。",
     "`raw_corpus.txt` の `[{date}]` 以降（直近 30 日）、最大 250 行。",
     "`raw_corpus.txt` の `[{date}]` 以降（直近 180 日）、最大 300 行。",
     "`raw_corpus.txt` の末尾最新 40 行。", "`raw_corpus.txt` の末尾最新 300 行。",
     "\n4. **休眠ルールの整理候補**：次の 2 件は 365 日以上未使用です（削除を検討可能）：A、B。"},
    {"ko", "원본 말뭉치가 비어 있습니다. 몇 문장을 음성 입력한 뒤 최적화해 주세요.",
     "첫 최적화입니다. `raw_corpus.txt` 끝부분 최신 250줄을 읽어 주세요.",
     "첫 최적화입니다. `raw_corpus.txt` 끝부분 최신 40줄을 읽어 주세요.",
     "`raw_corpus.txt`에서 `[{date}]` 이후 새로 추가된 항목(최대 최신 250줄; 추가분이 적으면 끝부분 80줄도 "
     "함께 확인).",
     "`raw_corpus.txt`에서 `[{date}]` 이후(최근 30일), 최대 250줄.",
     "`raw_corpus.txt`에서 `[{date}]` 이후(최근 180일), 최대 300줄.", "`raw_corpus.txt` 끝부분 최신 40줄.",
     "`raw_corpus.txt` 끝부분 최신 300줄.",
     "\n4. **미사용 규칙 정리 참고**: 다음 2개 규칙은 365일 이상 매칭되지 않았습니다(정리 검토 가능): A, B."},
    {"es", "El corpus sin procesar está vacío. Dicta algunas frases antes de optimizar.",
     "Primera optimización: lee hasta las últimas 250 líneas de `raw_corpus.txt`.",
     "Primera optimización: lee hasta las últimas 40 líneas de `raw_corpus.txt`.",
     "Entradas nuevas en `raw_corpus.txt` posteriores a `[{date}]` (máx. 250; si hay pocas, revisa las "
     "últimas 80).",
     "Entradas desde `[{date}]` (últimos 30 días), máx. 250 líneas.",
     "Entradas desde `[{date}]` (últimos 180 días), máx. 300 líneas.",
     "Últimas 40 líneas de `raw_corpus.txt`.", "Últimas 300 líneas de `raw_corpus.txt`.",
     "\n4. **Reglas inactivas (opcional)**: Las siguientes 2 reglas llevan más de 365 días sin coincidir y "
     "pueden revisarse: A, B."},
    {"fr", "Le corpus brut est vide. Dicte quelques phrases avant d'optimiser.",
     "Première optimisation : lis jusqu'aux 250 dernières lignes de `raw_corpus.txt`.",
     "Première optimisation : lis jusqu'aux 40 dernières lignes de `raw_corpus.txt`.",
     "Nouvelles lignes de `raw_corpus.txt` après `[{date}]` (max 250 ; sinon consulter aussi les 80 "
     "dernières).",
     "Lignes depuis `[{date}]` (30 derniers jours), max 250 lignes.",
     "Lignes depuis `[{date}]` (180 derniers jours), max 300 lignes.",
     "Les 40 dernières lignes de `raw_corpus.txt`.", "Les 300 dernières lignes de `raw_corpus.txt`.",
     "\n4. **Règles inactives (optionnel)** : Les 2 règles suivantes n'ont pas été utilisées depuis plus de "
     "365 jours : A, B."},
    {"de", "Das Rohkorpus ist noch leer. Diktiere zuerst einige Sätze.",
     "Erste Optimierung: lies bis zu den letzten 250 Zeilen von `raw_corpus.txt`.",
     "Erste Optimierung: lies bis zu den letzten 40 Zeilen von `raw_corpus.txt`.",
     "Neue Einträge in `raw_corpus.txt` nach `[{date}]` (max. 250; bei wenigen neuen auch die letzten 80 "
     "prüfen).",
     "Einträge ab `[{date}]` (letzte 30 Tage), max. 250 Zeilen.",
     "Einträge ab `[{date}]` (letzte 180 Tage), max. 300 Zeilen.",
     "Die letzten 40 Zeilen von `raw_corpus.txt`.", "Die letzten 300 Zeilen von `raw_corpus.txt`.",
     "\n4. **Inaktive Regeln (optional)**: Folgende 2 Regeln hatten über 365 Tage keine Treffer und können "
     "geprüft werden: A, B."},
    {"it", "Il corpus grezzo è vuoto. Detta alcune frasi prima di ottimizzare.",
     "Prima ottimizzazione: leggi fino alle ultime 250 righe di `raw_corpus.txt`.",
     "Prima ottimizzazione: leggi fino alle ultime 40 righe di `raw_corpus.txt`.",
     "Nuove righe in `raw_corpus.txt` dopo `[{date}]` (max 250; se poche, controlla anche le ultime 80).",
     "Righe da `[{date}]` (ultimi 30 giorni), max 250 righe.",
     "Righe da `[{date}]` (ultimi 180 giorni), max 300 righe.", "Le ultime 40 righe di `raw_corpus.txt`.",
     "Le ultime 300 righe di `raw_corpus.txt`.",
     "\n4. **Regole inattive (opzionale)**: Le seguenti 2 regole non hanno corrispondenze da oltre 365 "
     "giorni: A, B."},
    {"pt-BR", "O corpus bruto está vazio. Dite algumas frases antes de otimizar.",
     "Primeira otimização: leia até as últimas 250 linhas de `raw_corpus.txt`.",
     "Primeira otimização: leia até as últimas 40 linhas de `raw_corpus.txt`.",
     "Novas linhas em `raw_corpus.txt` após `[{date}]` (máx. 250; se houver poucas, veja também as últimas "
     "80).",
     "Linhas desde `[{date}]` (últimos 30 dias), máx. 250 linhas.",
     "Linhas desde `[{date}]` (últimos 180 dias), máx. 300 linhas.",
     "As últimas 40 linhas de `raw_corpus.txt`.", "As últimas 300 linhas de `raw_corpus.txt`.",
     "\n4. **Regras inativas (opcional)**: As 2 regras abaixo não tiveram acertos há mais de 365 dias: A, "
     "B."},
};

TEST(OptimizationPromptBuilder, ReadRangeSentenceFollowsWindowCountAndCursor) {
    const Clock::time_point cursor = kNow - 3 * 24h - 5h - 59s;
    const std::optional<Clock::time_point> none;
    for (const LanguageCase& lang : kLanguages) {
        SCOPED_TRACE(lang.code);
        struct Variant {
            OptimizationWindow window;
            long long count;
            std::optional<Clock::time_point> cursor;
            std::string expected;
        };
        const Variant variants[] = {
            // An empty log wins over every window, cursor or not.
            {OptimizationWindow::sinceLastOptimize, 0, none, lang.emptyLog},
            {OptimizationWindow::sinceLastOptimize, 0, cursor, lang.emptyLog},
            {OptimizationWindow::last30Days, 0, cursor, lang.emptyLog},
            {OptimizationWindow::last180Days, 0, none, lang.emptyLog},
            {OptimizationWindow::allRecent, 0, none, lang.emptyLog},
            {OptimizationWindow::sinceLastOptimize, 1000, none, lang.first250},
            {OptimizationWindow::sinceLastOptimize, 251, none, lang.first250},
            {OptimizationWindow::sinceLastOptimize, 40, none, lang.first40},
            {OptimizationWindow::sinceLastOptimize, 40, cursor,
             replaced(lang.sinceCursor, "{date}", localStamp(cursor))},
            {OptimizationWindow::last30Days, 40, cursor,
             replaced(lang.last30Days, "{date}", localStamp(kNow - 30 * 24h))},
            {OptimizationWindow::last180Days, 40, none,
             replaced(lang.last180Days, "{date}", localStamp(kNow - 180 * 24h))},
            {OptimizationWindow::allRecent, 40, cursor, lang.recent40},
            {OptimizationWindow::allRecent, 400, none, lang.recent300},
            {OptimizationWindow::allRecent, 301, none, lang.recent300},
        };
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(v.window.rawValue()) + " count " + std::to_string(v.count) +
                         (v.cursor ? " with cursor" : ""));
            Builder::Context c = context(lang.code);
            c.window = v.window;
            c.totalRawCount = v.count;
            c.lastOptimizedAt = v.cursor;
            // The sentence closes its line and the body's next list item follows.
            EXPECT_NE(Builder::build(c).find(v.expected + "\n- "), std::string::npos) << v.expected;
        }
    }
}

TEST(OptimizationPromptBuilder, DormantSectionIsAppendedOnlyWhenThereAreTerms) {
    for (const LanguageCase& lang : kLanguages) {
        SCOPED_TRACE(lang.code);
        Builder::Context c = context(lang.code);
        const std::string without = Builder::build(c);
        c.dormantTargets = {"A", "B"};
        EXPECT_EQ(Builder::build(c), without + lang.dormantAB);
    }
    // The terms keep their corpus order.
    Builder::Context c = context("en");
    c.dormantTargets = {"Zeta", "Alpha", "Kubernetes"};
    EXPECT_TRUE(
        Builder::build(c).ends_with("The following 3 rules have had zero hits for over 365 days and can "
                                    "be reviewed for pruning: Zeta, Alpha, Kubernetes."));
}

TEST(OptimizationPromptBuilder, CountAndVersionSlots) {
    struct Case {
        const char* code;
        long long version;
        long long count;
        const char* expected;
    };
    const Case cases[] = {
        {"en", 7, 0, "- Current corpus version: v7 (0 raw utterances)\n"},
        {"en", 12, 12345, "- Current corpus version: v12 (12345 raw utterances)\n"},
        {"ja", 3, 12, "- 現在のバージョン：v3（生発話 12 件）\n"},
        {"ko", 1, 40, "- 현재 말뭉치 버전: v1 (원본 발화 40건)\n"},
        {"zh-Hans", 2, 0, "- 当前语料库版本：v2（原始语料共 0 条）\n"},
        {"de", 4, 9, "- Aktuelle Version: v4 (9 Roheinträge)\n"},
    };
    for (const Case& k : cases) {
        Builder::Context c = context(k.code);
        c.corpusVersion = k.version;
        c.totalRawCount = k.count;
        EXPECT_NE(Builder::build(c).find(k.expected), std::string::npos) << k.code << " " << k.expected;
    }
}

TEST(OptimizationPromptBuilder, OnlyExactCodesSelectTheirLanguage) {
    const std::string english = Builder::build(context("en"));
    for (std::string code :
         {"pt", "zh-CN", "EN", "", "en-US", "zh-hans", "zh_Hans", "pt-br", "ja-JP", "KO", " de"})
        EXPECT_EQ(Builder::build(context(code)), english) << "'" << code << "'";
    for (const LanguageCase& lang : kLanguages) {
        if (std::string_view(lang.code) != "en") {
            EXPECT_NE(Builder::build(context(lang.code)), english) << lang.code;
        }
    }
}

TEST(OptimizationPromptBuilder, OnlySimplifiedChineseVariesWithTheProfile) {
    const std::string cjkParagraph = "像“绘画/会话”这类单放易误伤正常表达的词";
    const std::string otherParagraph = "对于同音常见短词（如英文 `there/their`、`to/too/two`）";
    for (SpeechLanguageProfile p : SpeechLanguageProfile::allCases()) {
        SCOPED_TRACE(std::string(p.rawValue()));
        Builder::Context c = context("zh-Hans");
        c.speechProfile = p;
        const std::string prompt = Builder::build(c);
        const bool cjk = p == SpeechLanguageProfile::zhCN || p == SpeechLanguageProfile::zhTW ||
                         p == SpeechLanguageProfile::zhHK || p == SpeechLanguageProfile::ja;
        EXPECT_EQ(prompt.find(cjkParagraph) != std::string::npos, cjk);
        EXPECT_EQ(prompt.find(otherParagraph) != std::string::npos, !cjk);
        EXPECT_NE(prompt.find("（`" + std::string(p.rawValue()) + "`）"), std::string::npos);

        for (const LanguageCase& lang : kLanguages) {
            if (std::string_view(lang.code) == "zh-Hans")
                continue;
            Builder::Context other = context(lang.code);
            const std::string withEn = Builder::build(other);
            other.speechProfile = p;
            EXPECT_EQ(replaced(Builder::build(other), std::string("`").append(p.rawValue()).append("`"), "`en`"), withEn)
                << lang.code;
        }
    }
}

TEST(OptimizationPromptBuilder, StringsAreInsertedUnescaped) {
    Builder::Context c = context("en");
    c.speechLocaleLabel = "Deutsch \"(Schweiz)\" \\n %@";
    c.corpusDirPath = "/tmp/a `b`/ü\\c";
    const std::string prompt = Builder::build(c);
    EXPECT_NE(prompt.find("- Active speech language profile: Deutsch \"(Schweiz)\" \\n %@ (`en`)\n"),
              std::string::npos);
    EXPECT_NE(prompt.find("- Corpus folder: `/tmp/a `b`/ü\\c`\n"), std::string::npos);
}

} // namespace
