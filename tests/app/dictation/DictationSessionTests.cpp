// The dictation session as a table of event sequences: each row feeds events into a
// session whose host records every effect, and compares the effects in order.
#include "dictation/DictationSession.h"
#include "dictation/SpeechEngine.h"
#include "platform/FailureTexts.h"
#include "settings/Loc.h"
#include "settings/PreferredLanguages.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pellucast {
namespace {

struct Config {
    bool micGranted = true;
    bool hasEngine = true;
    bool guideActive = false;
    bool pastes = true;
    bool pasteWaits = false; // the paste waits behind another; its outcome comes later
    bool cleaning = true;
    bool logFails = false;
};

class RecordingHost : public DictationSession::Host {
  public:
    explicit RecordingHost(Config c) : config(c) {}

    Config config;
    std::string locale = "en-US";
    std::vector<std::string> log;
    bool toldListening = false; ///< what the hotkeys were last told

    bool microphoneGranted() override { return config.micGranted; }
    void requestMicrophoneAccess() override { log.push_back("requestMic"); }
    void resetHotkeys() override { log.push_back("resetHotkeys"); }
    void setDictationListening(bool listening) override { toldListening = listening; }
    bool hasSpeechEngine() override { return config.hasEngine; }
    std::string currentLocaleId() override { return locale; }
    std::vector<std::string> contextualTerms() override { return {"Pellucast"}; }
    DictationSession::CleaningRules cleaningRules() override {
        DictationSession::CleaningRules rules;
        rules.enabled = config.cleaning;
        rules.negative.leadingFillers = {"um"};
        rules.negative.inlineFillers = {"uh"};
        rules.positive.entries = {PositiveEntry::make("Pellucast", {"pelly cast"})};
        return rules;
    }
    void startEngine(DictationSession::DictationId, const std::string& localeId,
                     std::vector<std::string> terms) override {
        log.push_back("start:" + localeId + ":" + std::to_string(terms.size()));
    }
    void stopEngine(DictationSession::DictationId) override { log.push_back("stop"); }
    void cancelEngine() override { log.push_back("cancelEngine"); }
    void setStatusIconActive(bool active) override { log.push_back(active ? "icon:bars" : "icon:idle"); }
    void showListening() override { log.push_back("listening"); }
    void showProcessing() override { log.push_back("processing"); }
    void updateLivePreview(const std::string& text) override { log.push_back("preview:" + text); }
    void showWarning(const std::string& message, double seconds) override {
        std::ostringstream s;
        s << "warn:" << message << "@" << seconds;
        log.push_back(s.str());
    }
    void hideIndicator() override { log.push_back("hide"); }
    std::optional<std::string> appendRawUtterance(const std::string& raw) override {
        log.push_back("log:" + raw);
        if (config.logFails)
            return "cannot write /data/raw_corpus.txt";
        return std::nullopt;
    }
    void recordPositiveHits(const std::vector<std::string>& targets) override {
        std::string joined;
        for (const auto& t : targets)
            joined += (joined.empty() ? "" : ",") + t;
        log.push_back("hits:" + joined);
    }
    bool deliverToSetupGuide(const std::string& text) override {
        if (config.guideActive)
            log.push_back("guide:" + text);
        return config.guideActive;
    }
    void insertText(DictationSession::DictationId id, const std::string& text) override {
        log.push_back((config.pastes ? "paste:" : "copy:") + text);
        if (config.pasteWaits)
            waitingPaste = id;
        else
            session->inserted(id, config.pastes ? PasteOutcome::pasted : PasteOutcome::copiedOnly);
    }

    DictationSession* session = nullptr;
    std::optional<DictationSession::DictationId> waitingPaste;
};

const char* outcomeName(DictationSession::Outcome outcome) {
    using Outcome = DictationSession::Outcome;
    switch (outcome) {
    case Outcome::started:
        return "started";
    case Outcome::finished:
        return "finished";
    case Outcome::cancelled:
        return "cancelled";
    case Outcome::alreadyListening:
        return "alreadyListening";
    case Outcome::stillTranscribing:
        return "stillTranscribing";
    case Outcome::notListening:
        return "notListening";
    case Outcome::microphoneMissing:
        return "microphoneMissing";
    case Outcome::noRecognizer:
        return "noRecognizer";
    }
    return "?";
}

// Events: begin, finish, cancel (from the hotkey), toggle, remote-begin, remote-end,
// remote-cancel (from the remote control, whose answer is logged as "answer:..."),
// "partial TEXT", "stale-partial TEXT", "start-failed", "stale-start-failed",
// "final TEXT" (with speech energy), "silent TEXT" (without), "final-failed",
// "paste-done", "paste-failed" and "paste-lost" (the outcome of a paste that waited),
// "stale-paste-failed".
void feed(DictationSession& session, RecordingHost& host, const std::string& event) {
    using Origin = DictationSession::Origin;
    const auto space = event.find(' ');
    const std::string name = event.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : event.substr(space + 1);
    const auto id = session.currentDictation();
    auto answer = [&](DictationSession::Outcome o) {
        host.log.push_back(std::string("answer:") + outcomeName(o));
    };
    if (name == "remote-begin")
        answer(session.begin(Origin::remoteControl));
    else if (name == "remote-end")
        answer(session.finish(Origin::remoteControl));
    else if (name == "remote-cancel")
        answer(session.cancel(Origin::remoteControl));
    else if (name == "toggle")
        answer(session.toggle());
    else if (name == "begin")
        session.begin();
    else if (name == "finish")
        session.finish();
    else if (name == "cancel")
        session.cancel();
    else if (name == "partial")
        session.handleLivePreview(id, arg);
    else if (name == "stale-partial")
        session.handleLivePreview(id - 1, arg);
    else if (name == "start-failed")
        session.startFailed(id, "No available microphone input detected");
    else if (name == "stale-start-failed")
        session.startFailed(id - 1, "late");
    else if (name == "final" || name == "silent")
        session.finalized(id, SpeechSessionResult{arg, 2.0, 40, name == "final"});
    else if (name == "mic-lost")
        session.microphoneLost(id);
    else if (name == "stale-mic-lost")
        session.microphoneLost(id - 1);
    else if (name == "final-failed")
        session.finalizeFailed(id, "decoder failed");
    else if (name == "paste-done")
        session.inserted(id, PasteOutcome::pasted);
    else if (name == "paste-failed")
        session.inserted(id, PasteOutcome::copiedOnly);
    else if (name == "paste-lost")
        session.inserted(id, PasteOutcome::lost);
    else if (name == "stale-paste-failed")
        session.inserted(id - 1, PasteOutcome::copiedOnly);
    else
        FAIL() << "unknown event " << event;
}

struct Case {
    const char* name;
    Config config;
    std::vector<std::string> events;
    std::vector<std::string> effects;
    bool listening = false;
    bool busy = false;
};

const std::vector<std::string> kBegin = {"icon:bars", "listening", "start:en-US:1"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<Case> cases() {
    return {
        {"begin shows listening and starts the engine", {}, {"begin"}, kBegin, true},
        {"a second begin while listening does nothing", {}, {"begin", "begin"}, kBegin, true},
        {"hold, speak, release: cleaned text pasted, raw text logged, hits recorded",
         {},
         {"begin", "partial um pelly cast", "finish", "final um hello pelly cast uh there"},
         concat({kBegin,
                 {"preview:Pellucast", "icon:idle", "processing", "stop", "log:um hello pelly cast uh there",
                  "hits:Pellucast", "paste:hello Pellucast there", "hide"}})},
        {"not pasted: the copied notice for 1.4 s",
         {.pastes = false},
         {"begin", "finish", "final hello"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:hello", "copy:hello",
                  "warn:Copied (Press Ctrl+V to paste)@1.4"}})},
        {"without speech energy nothing is logged or inserted",
         {},
         {"begin", "finish", "silent hello"},
         concat({kBegin, {"icon:idle", "processing", "stop", "hide"}})},
        {"punctuation only is neither logged nor inserted",
         {},
         {"begin", "finish", "final  ... ?! "},
         concat({kBegin, {"icon:idle", "processing", "stop", "hide"}})},
        {"meaningful raw text that cleans to nothing is logged, not inserted",
         {},
         {"begin", "finish", "final uh, uh."},
         concat({kBegin, {"icon:idle", "processing", "stop", "log:uh, uh.", "hide"}})},
        {"cleaning off keeps the fillers",
         {.cleaning = false},
         {"begin", "finish", "final um hello"},
         concat({kBegin, {"icon:idle", "processing", "stop", "log:um hello", "paste:um hello", "hide"}})},
        {"the setup guide takes the text: logged and counted, not pasted",
         {.guideActive = true},
         {"begin", "finish", "final pelly cast works"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:pelly cast works", "hits:Pellucast",
                  "guide:Pellucast works", "hide"}})},
        {"an unwritable log: still pasted, then the indicator says what was not saved",
         {.logFails = true},
         {"begin", "finish", "final hello"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:hello", "paste:hello",
                  "warn:Not saved to the speech log@4"}})},
        {"an unwritable log with the text only copied: the copied notice wins",
         {.pastes = false, .logFails = true},
         {"begin", "finish", "final hello"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:hello", "copy:hello",
                  "warn:Copied (Press Ctrl+V to paste)@1.4"}})},
        {"an unwritable log while the guide takes the text: the guide still gets it",
         {.guideActive = true, .logFails = true},
         {"begin", "finish", "final works"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:works", "guide:works",
                  "warn:Not saved to the speech log@4"}})},
        {"the microphone goes away: ends with what was heard, then says why",
         {},
         {"begin", "partial hello", "mic-lost", "final hello there"},
         concat({kBegin,
                 {"preview:hello", "resetHotkeys", "icon:idle", "processing", "stop", "log:hello there",
                  "paste:hello there", "warn:Microphone disconnected@4"}})},
        {"the microphone goes away before anything was said: only the warning",
         {},
         {"begin", "mic-lost", "silent "},
         concat({kBegin,
                 {"resetHotkeys", "icon:idle", "processing", "stop", "warn:Microphone disconnected@4"}})},
        {"a lost microphone of an earlier dictation, or after release, changes nothing",
         {},
         {"begin", "stale-mic-lost", "finish", "mic-lost", "final hello"},
         concat({kBegin, {"icon:idle", "processing", "stop", "log:hello", "paste:hello", "hide"}})},
        {"the next dictation after a lost microphone ends quietly again",
         {},
         {"begin", "mic-lost", "final hello", "begin", "finish", "final again"},
         concat({kBegin,
                 {"resetHotkeys", "icon:idle", "processing", "stop", "log:hello", "paste:hello",
                  "warn:Microphone disconnected@4"},
                 kBegin,
                 {"icon:idle", "processing", "stop", "log:again", "paste:again", "hide"}})},
        {"microphone not granted: request, warn, stay idle",
         {.micGranted = false},
         {"begin", "finish", "cancel"},
         {"resetHotkeys", "requestMic", "warn:Please allow Microphone access first@1.6"}},
        {"no recogniser: warn, stay idle",
         {.hasEngine = false},
         {"begin"},
         {"resetHotkeys", "warn:No on-device speech recognizer is installed@1.6"}},
        {"engine start fails: warning with the engine's text, idle again",
         {},
         {"begin", "start-failed", "finish"},
         concat({kBegin,
                 {"resetHotkeys", "icon:idle",
                  "warn:Failed to start recording: No available microphone input detected@1.6"}})},
        {"finalisation fails: transcription error, nothing logged",
         {},
         {"begin", "finish", "final-failed"},
         concat(
             {kBegin, {"icon:idle", "processing", "stop", "warn:Transcription error: decoder failed@1.6"}})},
        {"escape cancels: hidden, engine cancelled, later result ignored",
         {},
         {"begin", "partial hello", "cancel", "final hello"},
         concat({kBegin, {"preview:hello", "icon:idle", "hide", "cancelEngine"}})},
        {"finish and cancel while idle do nothing", {}, {"finish", "cancel", "partial hi"}, {}},
        {"begin while processing starts nothing; the refused shortcut is put back to idle",
         {},
         {"begin", "finish", "begin", "toggle"},
         concat({kBegin, {"icon:idle", "processing", "stop", "resetHotkeys", "answer:stillTranscribing"}}),
         false,
         true},
        {"a white-space partial clears the preview; a stale one is ignored",
         {},
         {"begin", "partial   ", "stale-partial old words"},
         concat({kBegin, {"preview:"}}),
         true},
        {"a late start failure of a cancelled dictation does not end the next one",
         {},
         {"begin", "cancel", "begin", "stale-start-failed"},
         concat({kBegin, {"icon:idle", "hide", "cancelEngine"}, kBegin}),
         true},
        {"a paste that waits keeps the dictation busy and the indicator processing until it is in",
         {.pasteWaits = true},
         {"begin", "finish", "final hello", "begin", "toggle", "paste-done"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:hello", "paste:hello", "resetHotkeys",
                  "answer:stillTranscribing", "hide"}})},
        {"a paste that waited and then failed: the copied notice",
         {.pasteWaits = true, .logFails = true},
         {"begin", "finish", "final hello", "paste-failed"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:hello", "paste:hello",
                  "warn:Copied (Press Ctrl+V to paste)@1.4"}})},
        {"a paste nothing fetched whose clipboard another program took: where the text is",
         {.pasteWaits = true},
         {"begin", "finish", "final hello", "paste-lost", "begin"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:hello", "paste:hello",
                  "warn:Not pasted: the text is under Recent Dictations in the menu@4"},
                 kBegin}),
         true},
        {"a waiting paste that succeeds still says what was not saved",
         {.pasteWaits = true, .logFails = true},
         {"begin", "finish", "final hello", "paste-done"},
         concat({kBegin,
                 {"icon:idle", "processing", "stop", "log:hello", "paste:hello",
                  "warn:Not saved to the speech log@4"}})},
        {"an outcome for another dictation, or a second one, changes nothing",
         {.pasteWaits = true},
         {"begin", "finish", "final hello", "stale-paste-failed", "final again", "final-failed", "paste-done",
          "paste-failed"},
         concat({kBegin, {"icon:idle", "processing", "stop", "log:hello", "paste:hello", "hide"}})},
        {"toggle twice is a hold, and the hotkeys are reset when it ends",
         {},
         {"toggle", "toggle", "final hello"},
         concat({kBegin,
                 {"answer:started", "resetHotkeys", "icon:idle", "processing", "stop", "answer:finished",
                  "log:hello", "paste:hello", "hide"}})},
        {"a remote cancel resets the hotkeys, the hotkey's own cancel does not",
         {},
         {"remote-begin", "remote-cancel", "begin", "cancel"},
         concat({kBegin,
                 {"answer:started", "resetHotkeys", "icon:idle", "hide", "cancelEngine", "answer:cancelled"},
                 kBegin,
                 {"icon:idle", "hide", "cancelEngine"}})},
        {"remote commands that change nothing say why",
         {},
         {"remote-end", "remote-cancel", "remote-begin", "remote-begin", "remote-end", "remote-begin",
          "remote-end", "remote-cancel", "toggle"},
         concat({{"answer:notListening", "answer:notListening"},
                 kBegin,
                 {"answer:started", "answer:alreadyListening", "resetHotkeys", "icon:idle", "processing",
                  "stop", "answer:finished", "answer:stillTranscribing", "answer:stillTranscribing",
                  "answer:stillTranscribing", "answer:stillTranscribing"}}),
         false,
         true},
        {"a remote begin without a microphone says so",
         {.micGranted = false},
         {"remote-begin"},
         {"resetHotkeys", "requestMic", "warn:Please allow Microphone access first@1.6",
          "answer:microphoneMissing"}},
        {"a remote begin without a recogniser says so",
         {.hasEngine = false},
         {"toggle"},
         {"resetHotkeys", "warn:No on-device speech recognizer is installed@1.6", "answer:noRecognizer"}},
    };
}

TEST(DictationSession, EventSequences) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        RecordingHost host(c.config);
        DictationSession session(host);
        host.session = &session;
        for (const auto& e : c.events) {
            feed(session, host, e);
            // Escape must cancel exactly while a dictation listens, however it started.
            EXPECT_EQ(host.toldListening, session.isListening()) << "after " << e;
        }
        EXPECT_EQ(host.log, c.effects);
        EXPECT_EQ(session.isListening(), c.listening);
        EXPECT_EQ(session.isBusy(), c.busy);
    }
}

// A hundred quick start/stop pairs, answered late and out of turn, never leave the
// session stuck listening or busy.
TEST(DictationSession, RapidSequencesEndIdle) {
    RecordingHost host({});
    DictationSession session(host);
    host.session = &session;
    std::vector<DictationSession::DictationId> pending;
    for (int i = 0; i < 100; ++i) {
        session.toggle();
        const auto id = session.currentDictation();
        if (i % 3 == 0)
            session.cancel();
        else
            session.toggle();
        session.startFailed(id, "late"); // ignored: no longer listening
        pending.push_back(id);
        if (i % 2 == 0) {
            session.finalized(id, SpeechSessionResult{"", 0, 0, false});
            pending.pop_back();
        }
        if (i % 7 == 0 && pending.size() > 1)
            session.finalized(pending.front(), SpeechSessionResult{"stale", 1, 1, true});
        if (session.isBusy())
            session.finalizeFailed(id, "gone");
        ASSERT_FALSE(session.isListening());
        ASSERT_FALSE(session.isBusy());
    }
    for (const auto& line : host.log)
        EXPECT_NE(line, "log:stale");
}

// The platform's failures are English where they are made; the warnings that carry
// them are shown wholly in the interface language.
TEST(DictationSession, PlatformFailuresShowInTheInterfaceLanguage) {
    for (const Loc::Lang& lang : Loc::languages()) {
        if (lang.code == QStringLiteral("en"))
            continue;
        setPreferredLanguagesOverride(QStringList{lang.code});
        Loc::load();
        ASSERT_EQ(Loc::code(), lang.code);
        for (const char* text : platform::failure::all())
            EXPECT_NE(Loc::lookup(text), QString::fromUtf8(text)) << lang.code.toStdString() << ": " << text;
    }

    setPreferredLanguagesOverride(QStringList{QStringLiteral("de")});
    Loc::load();
    struct Row {
        const char* event;
        std::string failure;
        const char* expected;
    } rows[] = {
        {"start-failed",
         platform::failure::fill(platform::failure::soundServerUnreachable, {"Connection refused"}),
         "Aufnahme konnte nicht gestartet werden: Keine Verbindung zum Soundserver möglich (Connection "
         "refused)"},
        {"start-failed", platform::failure::fill(platform::failure::modelLoad, {"de-DE", "/models/de-DE"}),
         "Aufnahme konnte nicht gestartet werden: Das Sprachmodell für de-DE kann nicht aus /models/de-DE "
         "geladen werden"},
        {"final-failed", platform::failure::decodingFailed,
         "Fehler bei der Transkription: Die Spracherkennung ist beim Dekodieren des Audios fehlgeschlagen"},
    };
    for (const Row& row : rows) {
        RecordingHost host(Config{});
        DictationSession session(host);
        session.begin();
        if (std::string(row.event) == "final-failed") {
            session.finish();
            session.finalizeFailed(session.currentDictation(), row.failure);
        } else {
            session.startFailed(session.currentDictation(), row.failure);
        }
        ASSERT_FALSE(host.log.empty());
        const std::string warning = host.log.back();
        EXPECT_EQ(warning.substr(0, warning.rfind('@')), std::string("warn:") + row.expected);
    }
    setPreferredLanguagesOverride(std::nullopt);
    Loc::load();
}

} // namespace
} // namespace pellucast
