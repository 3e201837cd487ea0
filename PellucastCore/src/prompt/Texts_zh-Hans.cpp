// The optimisation prompt in Simplified Chinese (interface language "zh-Hans").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsZhHans = {
    .intro = "请帮我优化本地语音输入工具 Pellucast 的语料库，直接读取并原地更新以下本地文件：\n"
             "\n"
             "- 当前语种档案：",
    .beforeProfile = "（`",
    .beforeCorpusDir = "`）\n"
                       "- 语料库目录：`",
    .beforeRawPath = "`\n"
                     "- 原始语料库（只读，绝不改写）：`",
    .beforeNegativePath = "`\n"
                          "- 负向语料库（可更新）：`",
    .beforePositivePath = "`\n"
                          "- 正向语料库（可更新）：`",
    .beforeHistoryPath = "`\n"
                         "- 历史备份目录（自动留存最近 20 版，按 `v版本号_时间戳` 命名）：`",
    .beforeVersion = "`\n"
                     "\n"
                     "## 读取范围与当前状态\n"
                     "- 当前语料库版本：v",
    .beforeRawCount = "（原始语料共 ",
    .beforeReadRange = " 条）\n"
                       "- 原始语料读取建议：",
    .body = "\n"
            "- 请先读取 `negative_corpus.json` 与 `positive_corpus.json` 现有内容作为修改基准。\n"
            "\n"
            "## 格式与防误伤铁律（鲁棒通用，不限词性与字数）\n"
            "1. **负向语料库（`negative_corpus.json` · 删杂与折叠）**：沿用现有 JSON 字段（`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`）。不限字数与词性：任意个人高频连发词/短语均可加入 `stutter_words` 自动折叠，`catchphrases` 只放确有把握的无意义口头禅（宁缺毋滥）；严禁将 `never_remove` 中的词加入删除。\n"
            "2. **正向语料库（`positive_corpus.json` · 任意映射改写，v2 多对一格式）**：每条形如 `{\"to\": \"正确表达\", \"from\": [\"错法1\", \"错法2\"], \"note\": \"说明\"}`（命中热度已由软件独立在内部统计，你无需维护 `hits` / `last_hit`）。\n"
            "   - 不限词性与字数：同音错字、跨语种术语、个人固定口误、多词粘连说歪的短语，均可直接通过 `from -> to` 精准改写；同一目标的多种错法全部归并进同一个 `from` 数组；\n"
            "   - 保留原有合理规则，严守 `never_replace` 禁区；\n"
            "   - **歧义词短语化**：",
    .homophoneCjk = "像“绘画/会话”这类单放易误伤正常表达的词，严禁做孤立双字替换，应结合上下文提炼为 2~4 字高频短语（如 `这个绘画 -> 这个会话`）。",
    .homophoneOther = "对于同音常见短词（如英文 `there/their`、`to/too/two`），严禁做无上下文的孤立单词替换，应结合上下文提炼为短语（如 `dock her -> Docker`、`github -> GitHub`）。",
    .bodyTail = "\n"
                "3. **软件只读不覆写，直接改盘即生效**：软件绝不会自动改写你的 `negative_corpus.json` 与 `positive_corpus.json`（升级软件也不动用户语料）。你直接原地保存即可，Pellucast 会自动把上一版备份进 `history/`、递增版本号并热加载生效；日后如需回退任意历史版本，也可直接从 `history/` 还原。改完后简短列出本次增删变更即可。",
    .emptyLog = "当前该语种原始语料为空，请先语音录入若干句后再优化。",
    .firstOptimization = {"首次优化，请读取 `raw_corpus.txt` 末尾最新 ", " 条记录。"},
    .sinceCursor = {"优先读取 `raw_corpus.txt` 中时间晚于 `[", "]` 的新增记录（最多读取最新 250 条；若新增极少，可顺带查看末尾最近 80 条）。"},
    .last30Days = {"读取 `raw_corpus.txt` 中 `[", "]` 之后（最近 30 天内）的记录，最多取最新 250 条。"},
    .last180Days = {"读取 `raw_corpus.txt` 中 `[", "]` 之后（最近半年内）的记录，最多取最新 300 条。"},
    .allRecent = {"读取 `raw_corpus.txt` 末尾最新 ", " 条记录。"},
    .dormantIntro = "\n"
                    "4. **冷热瘦身参考**：以下 ",
    .dormantMiddle = " 条规则已超过 365 天零命中（可评估是否精简移除）：",
    .dormantSeparator = "、",
    .dormantClosing = "。",
};
// clang-format on

} // namespace pellucast::detail
