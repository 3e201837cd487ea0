#include "pellucast/rules/NegativeCorpus.h"

#include "rules/DefaultRules.h"
#include "rules/RuleDocuments.h"
#include "support/Json.h"

namespace pellucast {

const NegativeCorpus& NegativeCorpus::defaultValue() {
    return detail::defaultNegativeCorpus(SpeechLanguageProfile::zhCN);
}

const std::vector<std::string>& NegativeCorpus::systemBaselineProtectedReduplications() {
    return defaultValue().protectedReduplications;
}

int NegativeCorpus::activeRuleCount() const {
    return static_cast<int>(leadingFillers.size() + inlineFillers.size() + stutterWords.size() +
                            catchphrases.size());
}

std::optional<NegativeCorpus> NegativeCorpus::fromJson(std::string_view json, std::string* error) {
    auto object = detail::parseRuleFile(json, error);
    if (!object)
        return std::nullopt;
    return detail::negativeCorpusFromDocument(*object);
}

NegativeCorpus detail::negativeCorpusFromDocument(const nlohmann::json& object) {
    const NegativeCorpus& fallback = NegativeCorpus::defaultValue();
    auto list = [&](const char* key, const std::vector<std::string>& otherwise) {
        return detail::stringArrayField(object, key).value_or(otherwise);
    };
    NegativeCorpus c;
    c.version = detail::integerField(object, "version").value_or(2);
    c.leadingFillers = list("leading_fillers", fallback.leadingFillers);
    c.inlineFillers = list("inline_fillers", fallback.inlineFillers);
    c.stutterWords = list("stutter_words", fallback.stutterWords);
    c.catchphrases = list("catchphrases", {});
    c.protectedReduplications = list("protected_reduplications", fallback.protectedReduplications);
    c.neverRemove = list("never_remove", {});
    return c;
}

std::string NegativeCorpus::toJson() const {
    nlohmann::json j = {
        {"version", version},
        {"leading_fillers", leadingFillers},
        {"inline_fillers", inlineFillers},
        {"stutter_words", stutterWords},
        {"catchphrases", catchphrases},
        {"protected_reduplications", protectedReduplications},
        {"never_remove", neverRemove},
    };
    return detail::prettyJson(j);
}

} // namespace pellucast
