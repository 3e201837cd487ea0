#pragma once

#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/SpeechLanguageProfile.h"

namespace pellucast::detail {

const NegativeCorpus& defaultNegativeCorpus(SpeechLanguageProfile::Value profile);
const PositiveCorpus& defaultPositiveCorpusZhCN();

} // namespace pellucast::detail
