// The optimisation prompt in French (interface language "fr").
// Each text stands exactly as it is printed; see PromptTexts.h for where the values go.

#include "prompt/PromptTexts.h"

namespace pellucast::detail {

// clang-format off
const PromptTexts kPromptTextsFr = {
    .intro = "Optimise mon corpus local de dictée vocale Pellucast en lisant et en mettant à jour directement ces fichiers locaux :\n"
             "\n"
             "- Profil de langue actif : ",
    .beforeProfile = " (`",
    .beforeCorpusDir = "`)\n"
                       "- Dossier du corpus : `",
    .beforeRawPath = "`\n"
                     "- Corpus brut (lecture seule — NE JAMAIS modifier) : `",
    .beforeNegativePath = "`\n"
                          "- Corpus négatif (modifiable) : `",
    .beforePositivePath = "`\n"
                          "- Corpus positif (modifiable) : `",
    .beforeHistoryPath = "`\n"
                         "- Sauvegardes d'historique (20 dernières versions automatiques) : `",
    .beforeVersion = "`\n"
                     "\n"
                     "## Périmètre et état actuel\n"
                     "- Version actuelle : v",
    .beforeRawCount = " (",
    .beforeReadRange = " énoncés bruts)\n"
                       "- Plage de lecture recommandée : ",
    .body = "\n"
            "- Lis d'abord `negative_corpus.json` et `positive_corpus.json` comme référence.\n"
            "\n"
            "## Format et garde-fous\n"
            "1. **Corpus négatif (`negative_corpus.json`)** : Conserve les champs JSON existants (`leading_fillers` / `inline_fillers` / `stutter_words` / `catchphrases` / `protected_reduplications` / `never_remove`). Ajoute les bégaiements fréquents dans `stutter_words` et uniquement les tics verbaux clairement inutiles dans `catchphrases`. Ne supprime jamais un terme présent dans `never_remove`.\n"
            "2. **Corpus positif (`positive_corpus.json` · format v2 plusieurs-vers-un)** : Chaque entrée suit `{\"to\": \"Terme correct\", \"from\": [\"erreur 1\", \"erreur 2\"], \"note\": \"raison\"}` (les compteurs `hits`/`last_hit` sont gérés en interne par l'app).\n"
            "   - Regroupe toutes les variantes erronées dans le même tableau `from` ; préserve les règles valides et respecte `never_replace`.\n"
            "   - **Expressions contextuelles** : Évite de remplacer des homophones courts isolés ; privilégie des expressions de 2 à 4 mots sans ambiguïté.\n"
            "3. **Enregistrement direct** : Pellucast n'écrase jamais tes fichiers JSON. À l'enregistrement, la version précédente est archivée dans `history/` et la nouvelle est rechargée immédiatement. Résume brièvement les modifications effectuées.",
    .emptyLog = "Le corpus brut est vide. Dicte quelques phrases avant d'optimiser.",
    .firstOptimization = {"Première optimisation : lis jusqu'aux ", " dernières lignes de `raw_corpus.txt`."},
    .sinceCursor = {"Nouvelles lignes de `raw_corpus.txt` après `[", "]` (max 250 ; sinon consulter aussi les 80 dernières)."},
    .last30Days = {"Lignes depuis `[", "]` (30 derniers jours), max 250 lignes."},
    .last180Days = {"Lignes depuis `[", "]` (180 derniers jours), max 300 lignes."},
    .allRecent = {"Les ", " dernières lignes de `raw_corpus.txt`."},
    .dormantIntro = "\n"
                    "4. **Règles inactives (optionnel)** : Les ",
    .dormantMiddle = " règles suivantes n'ont pas été utilisées depuis plus de 365 jours : ",
    .dormantSeparator = ", ",
    .dormantClosing = ".",
};
// clang-format on

} // namespace pellucast::detail
