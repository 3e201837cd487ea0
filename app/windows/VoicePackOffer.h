#pragma once

// Offering a voice pack: the dialog shown when the user picks a speech language whose
// pack is missing (its name, download size and licence, with an acceptance box when
// the licence must be accepted), and the state each language shows in the picker.
//
// Thread contract: the main thread only.

#include "dictation/VoicePackManager.h"
#include "settings/SpeechLocaleOption.h"

#include <QString>

#include <string>

class QDialog;
class QWidget;

namespace pellucast {

/// Opens the offer for the pack serving `locale` and returns it (it deletes itself when
/// closed); null when there is nothing to offer (installed, downloading, or no pack).
/// "Download" starts the install; nothing is fetched otherwise.
QDialog* offerVoicePack(VoicePackManager& packs, const std::string& locale, QWidget* parent);

/// The state as the picker shows it: "Offline Ready", "Download Pending",
/// "Downloading 42 %" or "Not Supported", in the interface language.
QString voicePackStateText(const VoicePackManager::Status& status);

} // namespace pellucast
