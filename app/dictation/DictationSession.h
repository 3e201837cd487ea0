#pragma once

// One dictation from the first key press to the inserted text: the (listening, busy)
// state pair, the live preview, the final transcript's gate, cleaning, logging and
// insertion, and the warnings the user sees. The session decides; everything it does
// to the world goes through `Host`, so a table of event sequences tests it completely.
//
// Threads: the main thread only. The engine's asynchronous answers come back through
// `startFailed`, `finalized`, `finalizeFailed` and `microphoneLost`, the paste's through
// `inserted`, with the id of the dictation that asked; answers for an older dictation
// are dropped, so a late failure of a cancelled capture never ends the next one.
//
// The hotkey monitor keeps its own picture of a dictation it started. Whenever a
// dictation ends in a way the monitor did not cause (the remote control, a lost
// microphone, a failed start) the session resets it, and it tells it whether a
// dictation listens, so that Escape cancels any of them.

#include "dictation/PasteSequencer.h"
#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/SpeechLanguageProfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellucast {

struct SpeechSessionResult;

class DictationSession {
  public:
    using DictationId = std::uint64_t;

    /// The rules text is cleaned with, read when they are needed.
    struct CleaningRules {
        bool enabled = true;
        NegativeCorpus negative;
        PositiveCorpus positive;
    };

    /// What the session does to the world. Every call is made on the main thread.
    class Host {
      public:
        virtual ~Host() = default;

        virtual bool microphoneGranted() = 0;
        /// Asks for microphone access, or opens the sound settings when it was refused.
        virtual void requestMicrophoneAccess() = 0;
        /// Cancels the hotkey monitor's pending arm and clears its tap history.
        virtual void resetHotkeys() = 0;
        /// Whether a dictation listens now: Escape cancels it while it does.
        virtual void setDictationListening(bool listening) = 0;

        virtual bool hasSpeechEngine() = 0;
        /// The identifier of the speech locale selected right now.
        virtual std::string currentLocaleId() = 0;
        /// Up to 100 hot terms of the active positive corpus.
        virtual std::vector<std::string> contextualTerms() = 0;
        virtual CleaningRules cleaningRules() = 0;
        /// Starts capturing; a failure comes back through `startFailed(id, ...)`.
        virtual void startEngine(DictationId id, const std::string& localeId,
                                 std::vector<std::string> terms) = 0;
        /// Finalises; the outcome comes back through `finalized` or `finalizeFailed`.
        virtual void stopEngine(DictationId id) = 0;
        virtual void cancelEngine() = 0;

        /// True: the status icon shows the live bars (and the meter runs).
        virtual void setStatusIconActive(bool active) = 0;
        virtual void showListening() = 0;
        virtual void showProcessing() = 0;
        virtual void updateLivePreview(const std::string& text) = 0;
        virtual void showWarning(const std::string& message, double autoHideSeconds) = 0;
        virtual void hideIndicator() = 0;

        /// Adds the raw text to the speech log; why not, when it could not be written.
        virtual std::optional<std::string> appendRawUtterance(const std::string& raw) = 0;
        virtual void recordPositiveHits(const std::vector<std::string>& targets) = 0;
        /// True when the setup guide's test box took the text.
        virtual bool deliverToSetupGuide(const std::string& text) = 0;
        /// Pastes into the front window; the outcome comes back through
        /// `inserted(id, ...)`, before this returns or later (a paste may wait for the one
        /// before it).
        virtual void insertText(DictationId id, const std::string& text) = 0;
    };

    static constexpr double warningSeconds = 1.6;
    static constexpr double copiedNoticeSeconds = 1.4;
    /// Warnings about something that went wrong around a dictation that still produced
    /// its text (an unwritable speech log, a lost microphone): long enough to read.
    static constexpr double longWarningSeconds = 4.0;
    static constexpr std::size_t contextualTermLimit = 100;

    /// Who asks for an operation: the hotkey monitor has already put itself in step
    /// with what it asked; anything else leaves it to the session.
    enum class Origin : std::uint8_t { hotkey, remoteControl };

    /// What an operation did (the first three) or why it did nothing.
    enum class Outcome : std::uint8_t {
        started,
        finished,
        cancelled,
        alreadyListening,
        stillTranscribing,
        notListening,
        microphoneMissing,
        noRecognizer,
    };
    /// True for the outcomes that started or ended a dictation.
    static bool acted(Outcome outcome) { return outcome <= Outcome::cancelled; }

    explicit DictationSession(Host& host) : m_host(host) {}

    bool isListening() const { return m_isListening; }
    bool isBusy() const { return m_isBusy; }
    /// The dictation the engine's answers must name to be heard.
    DictationId currentDictation() const { return m_dictation; }

    /// Starts a dictation: refused while listening or busy.
    Outcome begin(Origin origin = Origin::hotkey);
    /// Ends the dictation and inserts its text: only while listening.
    Outcome finish(Origin origin = Origin::hotkey);
    /// Drops the dictation (Escape, a too-short hold, a chord abort, the remote
    /// control): only while listening.
    Outcome cancel(Origin origin = Origin::hotkey);
    /// The remote control's single button: begin when idle, finish when listening,
    /// nothing while the previous text is still being produced.
    Outcome toggle();

    /// A partial transcript of dictation `id`.
    void handleLivePreview(DictationId id, const std::string& text);
    /// The engine could not start dictation `id`; `description` is already localised.
    void startFailed(DictationId id, const std::string& description);
    /// Dictation `id` could not start because its locale has no speech model; `warning`
    /// (localised) says which voice pack would serve it and how to get it.
    void recognizerMissing(DictationId id, const std::string& warning);
    void finalized(DictationId id, const SpeechSessionResult& result);
    void finalizeFailed(DictationId id, const std::string& description);
    /// What became of the text of dictation `id`: pasted, only left on the clipboard, or
    /// neither (nothing fetched it and another content took the clipboard).
    void inserted(DictationId id, PasteOutcome outcome);
    /// The microphone of dictation `id` went away: the dictation ends with what was
    /// heard, and the indicator then says why it ended.
    void microphoneLost(DictationId id);

  private:
    void endUnstarted(DictationId id, const std::string& warning, double seconds);
    /// The indicator's last word on a dictation that produced its text.
    void endIndicator(bool logFailed);
    /// Leaves Listening; `resetHotkeys` when the monitor did not cause the end.
    void stopListening(bool resetHotkeys);
    /// Leaves Listening for Processing and asks the engine for the final text.
    void endListening(bool resetHotkeys);

    Host& m_host;
    bool m_isListening = false;
    bool m_isBusy = false;
    DictationId m_dictation = 0;
    bool m_microphoneLost = false;
    bool m_inserting = false;
    bool m_insertLogFailed = false;
    SpeechLanguageProfile m_activePreviewProfile = SpeechLanguageProfile::zhCN;
    SpeechLanguageProfile m_finalProfile = SpeechLanguageProfile::zhCN;
};

} // namespace pellucast
