// The optimisation prompt in German (interface language "de").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsDe = {
    .intro = "Bitte optimiere mein lokales Sprachkorpus für Pellucast, indem du diese lokalen Dateien direkt liest und vor Ort aktualisierst:\n"
             "\n"
             "- Aktives Sprachprofil: ",
    .beforeProfile = " (`",
    .beforeCorpusDir = "`)\n"
                       "- Korpus-Ordner: `",
    .beforeRawPath = "`\n"
                     "- Rohkorpus (schreibgeschützt — NIEMALS ändern): `",
    .beforeNegativePath = "`\n"
                          "- Negatives Korpus (bearbeitbar): `",
    .beforePositivePath = "`\n"
                          "- Positives Korpus (bearbeitbar): `",
    .beforeHistoryPath = "`\n"
                         "- Versionsverlauf (automatisch letzte 20 Versionen): `",
    .beforeVersion = "`\n"
                     "\n"
                     "## Umfang & aktueller Stand\n"
                     "- Aktuelle Version: v",
    .beforeRawCount = " (",
    .beforeReadRange = " Roheinträge)\n"
                       "- Empfohlener Lesebereich: ",
    .body = "\n"
            "- Lies zuerst die bestehenden Dateien `negative_corpus.json` und `positive_corpus.json` als Grundlage.\n"
            "\n"
            "## Format & Schutzregeln\n"
            "1. **Negatives Korpus (`negative_corpus.json`)**: Behalte alle vorhandenen JSON-Felder (`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`). Häufige Wortwiederholungen gehören in `stutter_words`, in `catchphrases` nur eindeutig bedeutungslose Füllfloskeln. Einträge in `never_remove` dürfen niemals gelöscht werden.\n"
            "2. **Positives Korpus (`positive_corpus.json` · v2 Viele-zu-Eins)**: Jeder Eintrag folgt `{\"to\": \"Korrekter Begriff\", \"from\": [\"Fehler 1\", \"Fehler 2\"], \"note\": \"Grund\"}` (`hits`/`last_hit` werden intern von der App gezählt).\n"
            "   - Fasse alle Fehlvarianten eines Begriffs in einem `from`-Array zusammen, behalte gültige Regeln und respektiere `never_replace`.\n"
            "   - **Kontext-Phrasen statt Einzelwort-Risiko**: Ersetze mehrdeutige kurze Wörter nicht isoliert, sondern als eindeutige 2–4-Wort-Phrasen.\n"
            "3. **Direkt speichern genügt**: Pellucast überschreibt deine JSON-Dateien niemals selbst. Nach dem Speichern wird die Vorversion automatisch in `history/` gesichert und sofort neu geladen. Fasse die Änderungen anschließend kurz zusammen.",
    .emptyLog = "Das Rohkorpus ist noch leer. Diktiere zuerst einige Sätze.",
    .firstOptimization = {"Erste Optimierung: lies bis zu den letzten ", " Zeilen von `raw_corpus.txt`."},
    .sinceCursor = {"Neue Einträge in `raw_corpus.txt` nach `[", "]` (max. 250; bei wenigen neuen auch die letzten 80 prüfen)."},
    .last30Days = {"Einträge ab `[", "]` (letzte 30 Tage), max. 250 Zeilen."},
    .last180Days = {"Einträge ab `[", "]` (letzte 180 Tage), max. 300 Zeilen."},
    .allRecent = {"Die letzten ", " Zeilen von `raw_corpus.txt`."},
    .dormantIntro = "\n"
                    "4. **Inaktive Regeln (optional)**: Folgende ",
    .dormantMiddle = " Regeln hatten über 365 Tage keine Treffer und können geprüft werden: ",
    .dormantSeparator = ", ",
    .dormantClosing = ".",
};
// clang-format on

} // namespace pellucast::detail
