// The optimisation prompt in Spanish (interface language "es").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsEs = {
    .intro = "Optimiza mi corpus local de dictado de voz para Pellucast leyendo y actualizando directamente estos archivos locales:\n"
             "\n"
             "- Perfil de idioma activo: ",
    .beforeProfile = " (`",
    .beforeCorpusDir = "`)\n"
                       "- Carpeta del corpus: `",
    .beforeRawPath = "`\n"
                     "- Corpus sin procesar (solo lectura — NUNCA modificar): `",
    .beforeNegativePath = "`\n"
                          "- Corpus negativo (editable): `",
    .beforePositivePath = "`\n"
                          "- Corpus positivo (editable): `",
    .beforeHistoryPath = "`\n"
                         "- Copias de seguridad (últimas 20 versiones automáticas): `",
    .beforeVersion = "`\n"
                     "\n"
                     "## Alcance y estado actual\n"
                     "- Versión actual: v",
    .beforeRawCount = " (",
    .beforeReadRange = " frases registradas)\n"
                       "- Rango sugerido: ",
    .body = "\n"
            "- Lee primero los archivos actuales `negative_corpus.json` y `positive_corpus.json` como base.\n"
            "\n"
            "## Formato y reglas de seguridad\n"
            "1. **Corpus negativo (`negative_corpus.json`)**: Mantén los campos JSON existentes (`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`). Añade repeticiones frecuentes a `stutter_words` y solo muletillas claramente vacías a `catchphrases`. Nunca elimines palabras en `never_remove`.\n"
            "2. **Corpus positivo (`positive_corpus.json` · formato v2 muchos-a-uno)**: Cada entrada tiene la forma `{\"to\": \"Término correcto\", \"from\": [\"error 1\", \"error 2\"], \"note\": \"motivo\"}` (la app gestiona internamente `hits`/`last_hit`).\n"
            "   - Agrupa todas las variantes mal reconocidas en un mismo array `from`; conserva reglas válidas y respeta `never_replace`.\n"
            "   - **Desambiguación por frases**: Evita reemplazar palabras cortas ambiguas de forma aislada; usa frases de 2 a 4 palabras con contexto claro.\n"
            "3. **Guardado directo en disco**: Pellucast nunca sobrescribe tus JSON. Al guardar, archivará la versión anterior en `history/`, incrementará la versión y recargará al instante. Resume brevemente los cambios al terminar.",
    .emptyLog = "El corpus sin procesar está vacío. Dicta algunas frases antes de optimizar.",
    .firstOptimization = {"Primera optimización: lee hasta las últimas ", " líneas de `raw_corpus.txt`."},
    .sinceCursor = {"Entradas nuevas en `raw_corpus.txt` posteriores a `[", "]` (máx. 250; si hay pocas, revisa las últimas 80)."},
    .last30Days = {"Entradas desde `[", "]` (últimos 30 días), máx. 250 líneas."},
    .last180Days = {"Entradas desde `[", "]` (últimos 180 días), máx. 300 líneas."},
    .allRecent = {"Últimas ", " líneas de `raw_corpus.txt`."},
    .dormantIntro = "\n"
                    "4. **Reglas inactivas (opcional)**: Las siguientes ",
    .dormantMiddle = " reglas llevan más de 365 días sin coincidir y pueden revisarse: ",
    .dormantSeparator = ", ",
    .dormantClosing = ".",
};
// clang-format on

} // namespace pellucast::detail
