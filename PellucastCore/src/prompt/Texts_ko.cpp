// The optimisation prompt in Korean (interface language "ko").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsKo = {
    .intro = "로컬 음성 입력 도구 Pellucast의 말뭉치를 최적화해 주세요. 아래 로컬 파일을 직접 읽고 제자리에 업데이트해 주세요:\n"
             "\n"
             "- 현재 음성 언어 프로필: ",
    .beforeProfile = " (`",
    .beforeCorpusDir = "`)\n"
                       "- 말뭉치 폴더: `",
    .beforeRawPath = "`\n"
                     "- 원본 말뭉치 (읽기 전용 — 절대 수정 금지): `",
    .beforeNegativePath = "`\n"
                          "- 부정 말뭉치 (수정 가능): `",
    .beforePositivePath = "`\n"
                          "- 긍정 말뭉치 (수정 가능): `",
    .beforeHistoryPath = "`\n"
                         "- 히스토리 백업 (최근 20개 버전 자동 보관): `",
    .beforeVersion = "`\n"
                     "\n"
                     "## 읽기 범위 및 현재 상태\n"
                     "- 현재 말뭉치 버전: v",
    .beforeRawCount = " (원본 발화 ",
    .beforeReadRange = "건)\n"
                       "- 권장 읽기 범위: ",
    .body = "\n"
            "- 수정 전 기존 `negative_corpus.json`과 `positive_corpus.json`을 먼저 읽어 기준으로 삼아 주세요.\n"
            "\n"
            "## 형식 및 오탐 방지 규칙\n"
            "1. **부정 말뭉치 (`negative_corpus.json`)**: 기존 JSON 필드(`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`)를 유지하세요. 반복 말더듬 표현은 `stutter_words`에 추가하고, `catchphrases`에는 확실히 불필요한 습관어만 넣으세요. `never_remove` 항목은 절대 삭제 대상에 넣지 마세요.\n"
            "2. **긍정 말뭉치 (`positive_corpus.json` · v2 다대일 형식)**: 각 항목은 `{\"to\": \"정확한 표현\", \"from\": [\"오인식1\", \"오인식2\"], \"note\": \"설명\"}` 형식입니다(히트 통계는 앱 내부에서 자동 관리하므로 `hits`/`last_hit`는 관리할 필요 없습니다).\n"
            "   - 같은 정답에 대한 여러 오인식 표현은 하나의 `from` 배열로 통합하고, 고유명사·기술 용어·영문 대소문자(`github -> GitHub`) 등을 반영하세요.\n"
            "   - 기존 유효 규칙을 유지하고 `never_replace`를 엄수하세요.\n"
            "   - **동음이의어 오변환 방지**: 단독 치환 시 문맥을 해칠 수 있는 짧은 단어는 2~4어절 구문 단위로 등록하세요.\n"
            "3. **저장 즉시 자동 반영**: 앱은 사용자 JSON을 덮어쓰지 않습니다. 그대로 저장하면 이전 버전이 `history/`에 자동 백업되고 버전이 증가하며 즉시 핫 리로드됩니다. 완료 후 변경 내역을 간단히 요약해 주세요.",
    .emptyLog = "원본 말뭉치가 비어 있습니다. 몇 문장을 음성 입력한 뒤 최적화해 주세요.",
    .firstOptimization = {"첫 최적화입니다. `raw_corpus.txt` 끝부분 최신 ", "줄을 읽어 주세요."},
    .sinceCursor = {"`raw_corpus.txt`에서 `[", "]` 이후 새로 추가된 항목(최대 최신 250줄; 추가분이 적으면 끝부분 80줄도 함께 확인)."},
    .last30Days = {"`raw_corpus.txt`에서 `[", "]` 이후(최근 30일), 최대 250줄."},
    .last180Days = {"`raw_corpus.txt`에서 `[", "]` 이후(최근 180일), 최대 300줄."},
    .allRecent = {"`raw_corpus.txt` 끝부분 최신 ", "줄."},
    .dormantIntro = "\n"
                    "4. **미사용 규칙 정리 참고**: 다음 ",
    .dormantMiddle = "개 규칙은 365일 이상 매칭되지 않았습니다(정리 검토 가능): ",
    .dormantSeparator = ", ",
    .dormantClosing = ".",
};
// clang-format on

} // namespace pellucast::detail
