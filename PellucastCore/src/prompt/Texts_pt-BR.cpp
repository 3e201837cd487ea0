// The optimisation prompt in Brazilian Portuguese (interface language "pt-BR").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsPtBR = {
    .intro = "Otimize meu corpus local de ditado por voz do Pellucast lendo e atualizando diretamente estes arquivos locais:\n"
             "\n"
             "- Perfil de idioma ativo: ",
    .beforeProfile = " (`",
    .beforeCorpusDir = "`)\n"
                       "- Pasta do corpus: `",
    .beforeRawPath = "`\n"
                     "- Corpus bruto (somente leitura — NUNCA modificar): `",
    .beforeNegativePath = "`\n"
                          "- Corpus negativo (editável): `",
    .beforePositivePath = "`\n"
                          "- Corpus positivo (editável): `",
    .beforeHistoryPath = "`\n"
                         "- Histórico de backups (últimas 20 versões automáticas): `",
    .beforeVersion = "`\n"
                     "\n"
                     "## Escopo e estado atual\n"
                     "- Versão atual: v",
    .beforeRawCount = " (",
    .beforeReadRange = " falas registradas)\n"
                       "- Intervalo sugerido: ",
    .body = "\n"
            "- Leia primeiro os arquivos existentes `negative_corpus.json` e `positive_corpus.json` como base.\n"
            "\n"
            "## Formato e regras de segurança\n"
            "1. **Corpus negativo (`negative_corpus.json`)**: Mantenha os campos JSON existentes (`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`). Adicione repetições frequentes em `stutter_words` e apenas vícios de linguagem claramente vazios em `catchphrases`. Nunca remova termos em `never_remove`.\n"
            "2. **Corpus positivo (`positive_corpus.json` · formato v2 muitos-para-um)**: Cada entrada segue `{\"to\": \"Termo correto\", \"from\": [\"erro 1\", \"erro 2\"], \"note\": \"motivo\"}` (o app acompanha `hits`/`last_hit` internamente).\n"
            "   - Reúna todas as variantes incorretas no mesmo array `from`; mantenha regras válidas e respeite `never_replace`.\n"
            "   - **Frases com contexto**: Evite substituir palavras curtas ambíguas isoladamente; prefira expressões de 2 a 4 palavras.\n"
            "3. **Salvar direto no disco**: O Pellucast nunca sobrescreve seus arquivos JSON. Ao salvar, ele arquiva a versão anterior em `history/`, incrementa a versão e recarrega na hora. Ao final, resuma brevemente as alterações.",
    .emptyLog = "O corpus bruto está vazio. Dite algumas frases antes de otimizar.",
    .firstOptimization = {"Primeira otimização: leia até as últimas ", " linhas de `raw_corpus.txt`."},
    .sinceCursor = {"Novas linhas em `raw_corpus.txt` após `[", "]` (máx. 250; se houver poucas, veja também as últimas 80)."},
    .last30Days = {"Linhas desde `[", "]` (últimos 30 dias), máx. 250 linhas."},
    .last180Days = {"Linhas desde `[", "]` (últimos 180 dias), máx. 300 linhas."},
    .allRecent = {"As últimas ", " linhas de `raw_corpus.txt`."},
    .dormantIntro = "\n"
                    "4. **Regras inativas (opcional)**: As ",
    .dormantMiddle = " regras abaixo não tiveram acertos há mais de 365 dias: ",
    .dormantSeparator = ", ",
    .dormantClosing = ".",
};
// clang-format on

} // namespace pellucast::detail
