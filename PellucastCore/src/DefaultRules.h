#pragma once

#include "pellucast/NegativeCorpus.h"
#include "pellucast/PositiveCorpus.h"
#include "pellucast/SpeechLanguageProfile.h"

namespace pellucast::detail {

const NegativeCorpus& defaultNegativeCorpus(SpeechLanguageProfile::Value profile);
const PositiveCorpus& defaultPositiveCorpusZhCN();

} // namespace pellucast::detail
