// The optimisation prompt in Traditional Chinese (interface language "zh-Hant").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsZhHant = {
    .intro = "請幫我優化本機語音輸入工具 Pellucast 的語料庫，直接讀取並原地更新以下本機檔案：\n"
             "\n"
             "- 目前語種檔案：",
    .beforeProfile = "（`",
    .beforeCorpusDir = "`）\n"
                       "- 語料庫目錄：`",
    .beforeRawPath = "`\n"
                     "- 原始語料庫（唯讀，絕不改寫）：`",
    .beforeNegativePath = "`\n"
                          "- 負向語料庫（可更新）：`",
    .beforePositivePath = "`\n"
                          "- 正向語料庫（可更新）：`",
    .beforeHistoryPath = "`\n"
                         "- 歷史備份目錄（自動留存最近 20 版，按 `v版本號_時間戳` 命名）：`",
    .beforeVersion = "`\n"
                     "\n"
                     "## 讀取範圍與目前狀態\n"
                     "- 目前語料庫版本：v",
    .beforeRawCount = "（原始語料共 ",
    .beforeReadRange = " 條）\n"
                       "- 原始語料讀取建議：",
    .body = "\n"
            "- 請先讀取 `negative_corpus.json` 與 `positive_corpus.json` 現有內容作為修改基準。\n"
            "\n"
            "## 格式與防誤傷鐵律（通用魯棒，不限詞性與字數）\n"
            "1. **負向語料庫（`negative_corpus.json` · 去雜與折疊）**：沿用現有 JSON 欄位（`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`）。任意高頻連發詞或短語均可加入 `stutter_words` 自動折疊，`catchphrases` 僅放確有把握的無意義口頭禪（寧缺勿濫）；嚴禁將 `never_remove` 中的詞加入刪除。\n"
            "2. **正向語料庫（`positive_corpus.json` · 多對一精修，v2 格式）**：每條形如 `{\"to\": \"正確表達\", \"from\": [\"錯法1\", \"錯法2\"], \"note\": \"說明\"}`（命中熱度由軟體內部獨立統計，無需維護 `hits` / `last_hit`）。\n"
            "   - 同音錯字、跨語種專有名詞、個人固定口誤與多詞短語均可透過 `from -> to` 精準改寫；同一目標的多種錯法全部歸併至同一個 `from` 陣列；\n"
            "   - 保留原有合理規則，嚴守 `never_replace` 禁區；\n"
            "   - **歧義詞短語化**：易與日常用法衝突的孤立詞，請結合上下文提煉為短語，切勿做高風險孤立替換。\n"
            "3. **軟體唯讀不覆寫，直接改檔即生效**：Pellucast 絕不會自動覆寫您的語料 JSON，直接原地儲存即可自動備份上一版至 `history/`、遞增版本號並熱載入生效。修改後請簡短列出本次增刪變更。",
    .emptyLog = "目前該語種原始語料為空，請先語音錄入數句後再優化。",
    .firstOptimization = {"首次優化，請讀取 `raw_corpus.txt` 末尾最新 ", " 條紀錄。"},
    .sinceCursor = {"優先讀取 `raw_corpus.txt` 中時間晚於 `[", "]` 的新增紀錄（最多讀取最新 250 條；若新增極少，可順帶查看末尾最近 80 條）。"},
    .last30Days = {"讀取 `raw_corpus.txt` 中 `[", "]` 之後（最近 30 天內）的紀錄，最多取最新 250 條。"},
    .last180Days = {"讀取 `raw_corpus.txt` 中 `[", "]` 之後（最近半年內）的紀錄，最多取最新 300 條。"},
    .allRecent = {"讀取 `raw_corpus.txt` 末尾最新 ", " 條紀錄。"},
    .dormantIntro = "\n"
                    "4. **冷熱瘦身參考**：以下 ",
    .dormantMiddle = " 條規則已超過 365 天零命中（可評估是否精簡移除）：",
    .dormantSeparator = "、",
    .dormantClosing = "。",
};
// clang-format on

} // namespace pellucast::detail
