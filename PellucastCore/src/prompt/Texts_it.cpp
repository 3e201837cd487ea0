// The optimisation prompt in Italian (interface language "it").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsIt = {
    .intro = "Ottimizza il mio corpus locale di dettatura vocale per Pellucast leggendo e aggiornando direttamente questi file locali:\n"
             "\n"
             "- Profilo lingua attivo: ",
    .beforeProfile = " (`",
    .beforeCorpusDir = "`)\n"
                       "- Cartella del corpus: `",
    .beforeRawPath = "`\n"
                     "- Corpus grezzo (sola lettura — NON modificare mai): `",
    .beforeNegativePath = "`\n"
                          "- Corpus negativo (modificabile): `",
    .beforePositivePath = "`\n"
                          "- Corpus positivo (modificabile): `",
    .beforeHistoryPath = "`\n"
                         "- Backup cronologia (ultime 20 versioni automatiche): `",
    .beforeVersion = "`\n"
                     "\n"
                     "## Ambito e stato attuale\n"
                     "- Versione attuale: v",
    .beforeRawCount = " (",
    .beforeReadRange = " frasi registrate)\n"
                       "- Intervallo consigliato: ",
    .body = "\n"
            "- Leggi prima `negative_corpus.json` e `positive_corpus.json` esistenti come base.\n"
            "\n"
            "## Formato e regole di sicurezza\n"
            "1. **Corpus negativo (`negative_corpus.json`)**: Mantieni i campi JSON esistenti (`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`). Aggiungi le ripetizioni frequenti in `stutter_words` e solo intercalari chiaramente superflui in `catchphrases`. Non rimuovere mai termini in `never_remove`.\n"
            "2. **Corpus positivo (`positive_corpus.json` · formato v2 molti-a-uno)**: Ogni voce ha forma `{\"to\": \"Termine corretto\", \"from\": [\"errore 1\", \"errore 2\"], \"note\": \"nota\"}` (l'app traccia internamente `hits`/`last_hit`).\n"
            "   - Raggruppa tutte le varianti errate nello stesso array `from`; preserva le regole valide e rispetta `never_replace`.\n"
            "   - **Frasi contestuali**: Evita sostituzioni isolate di parole brevi ambigue; usa frasi di 2–4 parole.\n"
            "3. **Salvataggio diretto**: Pellucast non sovrascrive mai i tuoi JSON. Al salvataggio archivia la versione precedente in `history/` e ricarica subito le regole. Riassumi brevemente le modifiche.",
    .emptyLog = "Il corpus grezzo è vuoto. Detta alcune frasi prima di ottimizzare.",
    .firstOptimization = {"Prima ottimizzazione: leggi fino alle ultime ", " righe di `raw_corpus.txt`."},
    .sinceCursor = {"Nuove righe in `raw_corpus.txt` dopo `[", "]` (max 250; se poche, controlla anche le ultime 80)."},
    .last30Days = {"Righe da `[", "]` (ultimi 30 giorni), max 250 righe."},
    .last180Days = {"Righe da `[", "]` (ultimi 180 giorni), max 300 righe."},
    .allRecent = {"Le ultime ", " righe di `raw_corpus.txt`."},
    .dormantIntro = "\n"
                    "4. **Regole inattive (opzionale)**: Le seguenti ",
    .dormantMiddle = " regole non hanno corrispondenze da oltre 365 giorni: ",
    .dormantSeparator = ", ",
    .dormantClosing = ".",
};
// clang-format on

} // namespace pellucast::detail
