#pragma once

namespace pellucast {

/// The state of the on-device speech model of the selected locale, as the speech
/// engine reports it while preparing the model and the general settings show it.
enum class SpeechAssetState { checking, ready, downloading, unsupported, failed };

} // namespace pellucast
