#include "dictation/DictationSession.h"

#include "dictation/SpeechEngine.h"
#include "pellucast/cleaning/TextConventions.h"
#include "settings/Loc.h"

namespace pellucast {

namespace {

std::string localized(const char* key) {
    return Loc::lookup(key).toStdString();
}

// `failure` comes from the speech engine or the platform below it, in English where
// the platform wrote it: shown in the interface language like the text around it.
std::string localized(const char* key, const std::string& failure) {
    return Loc::fill(Loc::lookup(key), Loc::reverse(QString::fromStdString(failure))).toStdString();
}

} // namespace

DictationSession::Outcome DictationSession::begin(Origin origin) {
    if (m_isListening)
        return Outcome::alreadyListening;
    if (m_isBusy) {
        // A shortcut refused here still believes it started a recording: left so, it
        // would keep Escape and take its next press as the stop of nothing.
        if (origin == Origin::hotkey)
            m_host.resetHotkeys();
        return Outcome::stillTranscribing;
    }
    if (!m_host.microphoneGranted()) {
        m_host.resetHotkeys();
        m_host.requestMicrophoneAccess();
        m_host.showWarning(localized("Please allow Microphone access first"), warningSeconds);
        return Outcome::microphoneMissing;
    }
    if (!m_host.hasSpeechEngine()) {
        m_host.resetHotkeys();
        m_host.showWarning(localized("No on-device speech recognizer is installed"), warningSeconds);
        return Outcome::noRecognizer;
    }

    m_isListening = true;
    m_microphoneLost = false;
    ++m_dictation;
    m_host.setDictationListening(true);
    m_host.setStatusIconActive(true);
    m_host.showListening();

    const std::string locale = m_host.currentLocaleId();
    m_activePreviewProfile = SpeechLanguageProfile::from(locale);
    m_host.startEngine(m_dictation, locale, m_host.contextualTerms());
    return Outcome::started;
}

void DictationSession::stopListening(bool resetHotkeys) {
    m_isListening = false;
    m_host.setDictationListening(false);
    if (resetHotkeys)
        m_host.resetHotkeys();
}

void DictationSession::startFailed(DictationId id, const std::string& description) {
    endUnstarted(id, localized("Failed to start recording: %@", description), warningSeconds);
}

void DictationSession::recognizerMissing(DictationId id, const std::string& warning) {
    // A sentence that names a pack and a command needs longer than a short warning.
    endUnstarted(id, warning, 1.5 * longWarningSeconds);
}

void DictationSession::endUnstarted(DictationId id, const std::string& warning, double seconds) {
    if (id != m_dictation || !m_isListening)
        return;
    // Also when the shortcut asked: the failure comes after it counted a recording.
    stopListening(true);
    m_host.setStatusIconActive(false);
    m_host.showWarning(warning, seconds);
}

void DictationSession::handleLivePreview(DictationId id, const std::string& text) {
    if (id != m_dictation || !m_isListening)
        return;
    const std::string t = text::trim(text);
    if (t.empty()) {
        m_host.updateLivePreview(std::string());
        return;
    }
    const CleaningRules rules = m_host.cleaningRules();
    const std::string cleaned =
        TextPostProcessor::process(t, rules.enabled, rules.negative, rules.positive, m_activePreviewProfile);
    m_host.updateLivePreview(cleaned.empty() ? t : cleaned);
}

DictationSession::Outcome DictationSession::finish(Origin origin) {
    if (!m_isListening)
        return m_isBusy ? Outcome::stillTranscribing : Outcome::notListening;
    endListening(origin != Origin::hotkey);
    return Outcome::finished;
}

void DictationSession::endListening(bool resetHotkeys) {
    stopListening(resetHotkeys);
    m_isBusy = true;
    m_host.setStatusIconActive(false);
    m_host.showProcessing();
    if (!m_host.hasSpeechEngine()) {
        m_isBusy = false;
        m_host.hideIndicator();
        return;
    }
    // The final text follows the language selected at release time, the preview the
    // one selected at the start.
    m_finalProfile = SpeechLanguageProfile::from(m_host.currentLocaleId());
    m_host.stopEngine(m_dictation);
}

void DictationSession::finalized(DictationId id, const SpeechSessionResult& result) {
    if (id != m_dictation || !m_isBusy || m_inserting)
        return;
    m_isBusy = false;

    const std::string raw = text::trim(result.rawText);
    if (!result.hadSpeechEnergy || !TextPostProcessor::isMeaningfulUtterance(raw)) {
        endIndicator(false);
        return;
    }
    // The raw text is logged before cleaning, whatever the cleaning makes of it.
    // A log that cannot be written must not cost the user the text: it is still
    // inserted, and the indicator says afterwards that it was not saved (the host
    // tells the terminal why).
    const std::optional<std::string> logError = m_host.appendRawUtterance(raw);
    auto done = [&] { endIndicator(logError.has_value()); };

    const CleaningRules rules = m_host.cleaningRules();
    const CleaningResult cleaned = TextPostProcessor::processWithStats(raw, rules.enabled, rules.negative,
                                                                       rules.positive, m_finalProfile);
    if (!TextPostProcessor::isMeaningfulUtterance(cleaned.text)) {
        done();
        return;
    }
    if (!cleaned.matchedPositiveTargets.empty())
        m_host.recordPositiveHits(cleaned.matchedPositiveTargets);

    if (m_host.deliverToSetupGuide(cleaned.text)) {
        done();
        return;
    }
    // The dictation is not over until the text is in: the next one waits, and the
    // indicator keeps saying so, while the paste waits for the one before it.
    m_isBusy = true;
    m_inserting = true;
    m_insertLogFailed = logError.has_value();
    m_host.insertText(id, cleaned.text);
}

void DictationSession::inserted(DictationId id, PasteOutcome outcome) {
    if (id != m_dictation || !m_inserting)
        return;
    m_inserting = false;
    m_isBusy = false;
    // Where the text is matters more than a log failure, which is on the terminal.
    switch (outcome) {
    case PasteOutcome::pasted:
        endIndicator(m_insertLogFailed);
        break;
    case PasteOutcome::copiedOnly:
        m_host.showWarning(localized("Copied (Press Ctrl+V to paste)"), copiedNoticeSeconds);
        break;
    case PasteOutcome::lost:
        m_host.showWarning(localized("Not pasted: the text is under Recent Dictations in the menu"),
                           longWarningSeconds);
        break;
    case PasteOutcome::notCopied:
        m_host.showWarning(
            localized("Not copied: the desktop refused the clipboard. The text is under Recent "
                      "Dictations in the menu"),
            longWarningSeconds);
        break;
    }
}

void DictationSession::endIndicator(bool logFailed) {
    if (m_microphoneLost)
        m_host.showWarning(localized("Microphone disconnected"), longWarningSeconds);
    else if (logFailed)
        m_host.showWarning(localized("Not saved to the speech log"), longWarningSeconds);
    else
        m_host.hideIndicator();
}

void DictationSession::microphoneLost(DictationId id) {
    if (id != m_dictation || !m_isListening)
        return;
    m_microphoneLost = true;
    endListening(true);
}

void DictationSession::finalizeFailed(DictationId id, const std::string& description) {
    if (id != m_dictation || !m_isBusy || m_inserting)
        return;
    m_isBusy = false;
    m_host.showWarning(localized("Transcription error: %@", description), warningSeconds);
}

DictationSession::Outcome DictationSession::cancel(Origin origin) {
    if (!m_isListening)
        return m_isBusy ? Outcome::stillTranscribing : Outcome::notListening;
    stopListening(origin != Origin::hotkey);
    m_host.setStatusIconActive(false);
    m_host.hideIndicator();
    if (m_host.hasSpeechEngine())
        m_host.cancelEngine();
    return Outcome::cancelled;
}

DictationSession::Outcome DictationSession::toggle() {
    if (m_isListening)
        return finish(Origin::remoteControl);
    return begin(Origin::remoteControl);
}

} // namespace pellucast
