// The optimisation prompt in Japanese (interface language "ja").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsJa = {
    .intro = "ローカル音声入力ツール Pellucast のコーパスを最適化してください。以下のローカルファイルを直接読み込み、その場で更新してください：\n"
             "\n"
             "- 現在の音声言語プロファイル：",
    .beforeProfile = "（`",
    .beforeCorpusDir = "`）\n"
                       "- コーパスフォルダ：`",
    .beforeRawPath = "`\n"
                     "- 生コーパス（読み取り専用・絶対に変更しない）：`",
    .beforeNegativePath = "`\n"
                          "- ネガティブコーパス（更新可）：`",
    .beforePositivePath = "`\n"
                          "- ポジティブコーパス（更新可）：`",
    .beforeHistoryPath = "`\n"
                         "- 履歴バックアップ（最新 20 版を自動保存）：`",
    .beforeVersion = "`\n"
                     "\n"
                     "## 読み込み範囲と現在状態\n"
                     "- 現在のバージョン：v",
    .beforeRawCount = "（生発話 ",
    .beforeReadRange = " 件）\n"
                       "- 推奨範囲：",
    .body = "\n"
            "- 変更前に必ず既存の `negative_corpus.json` と `positive_corpus.json` を読み込んでください。\n"
            "\n"
            "## フォーマットと誤変換防止ルール\n"
            "1. **ネガティブコーパス（`negative_corpus.json`）**：既存の JSON 構造（`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`）を維持してください。言い淀みや反復語は `stutter_words` に追加し、`catchphrases` は明確に不要な口癖のみに絞ってください。`never_remove` に含まれる語は絶対に削除対象にしないでください。\n"
            "2. **ポジティブコーパス（`positive_corpus.json`・v2 多対一形式）**：各エントリは `{\"to\": \"正しい表記\", \"from\": [\"誤認識1\", \"誤認識2\"], \"note\": \"メモ\"}` としてください（ヒット数はアプリ側が内部管理するため `hits` / `last_hit` は不要です）。\n"
            "   - 同じ正解語に対する複数の誤認識は 1 つの `from` 配列にまとめ、固有名詞・技術用語・英字表記（例：`github -> GitHub`）などを正確に登録してください。\n"
            "   - 既存の有効なルールを保持し、`never_replace` を厳守してください。\n"
            "   - **同音異義語の誤爆防止**：単独で誤置換しやすい短い語は、文脈を含む 2〜4 語フレーズにして登録してください。\n"
            "3. **直接保存で即座に反映**：アプリはユーザーの JSON ファイルを上書きしません。そのまま保存すると旧版が `history/` に自動退避され、バージョン番号が上がって即時反映されます。完了後、追加・削除した変更点を簡潔に報告してください。",
    .emptyLog = "生コーパスはまだ空です。数回音声入力してから最適化してください。",
    .firstOptimization = {"初回最適化のため、`raw_corpus.txt` の末尾最新 ", " 行を読み込んでください。"},
    .sinceCursor = {"`raw_corpus.txt` の `[", "]` 以降の追加分（最大最新 250 行。少ない場合は末尾 80 行も確認）。"},
    .last30Days = {"`raw_corpus.txt` の `[", "]` 以降（直近 30 日）、最大 250 行。"},
    .last180Days = {"`raw_corpus.txt` の `[", "]` 以降（直近 180 日）、最大 300 行。"},
    .allRecent = {"`raw_corpus.txt` の末尾最新 ", " 行。"},
    .dormantIntro = "\n"
                    "4. **休眠ルールの整理候補**：次の ",
    .dormantMiddle = " 件は 365 日以上未使用です（削除を検討可能）：",
    .dormantSeparator = "、",
    .dormantClosing = "。",
};
// clang-format on

} // namespace pellucast::detail
