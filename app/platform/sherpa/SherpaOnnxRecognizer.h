#pragma once

// Speech recognition with the sherpa-onnx runtime: Moonshine for English, and any
// model family sherpa-onnx runs offline for the locales the user installs a model for.
//
// Audio is cut into segments by the Silero voice-activity detector at short pauses
// (a fifth of a second; a tenth once a segment has run for two seconds). Segments are
// grouped into final results (see SegmentPlanner: a group is final at a pause once it
// is two seconds long, or after half a second of silence) and decoded on a thread of
// the session's own while the user goes on speaking; a shorter group is decoded ahead
// of time when it closes, so that stopping there leaves nothing to decode. The audio
// not yet final is re-decoded every few hundred milliseconds as the volatile
// (revisable) result. On finish only the last group is left to decode, by both
// threads. English decodes finals with Moonshine base and previews with Moonshine tiny.
//
// Models:
// - The speech assets folder (see locateAssets) holds the runtime, the Silero model and
//   Moonshine tiny and base; with them the recogniser serves en-US and en-GB.
// - `<userModelRoot>/<locale>/model.conf` serves that locale (and overrides English):
//   "key = value" lines naming the family and its files relative to the folder, e.g.
//       family = sense_voice          # or moonshine, whisper, paraformer, transducer
//       model = model.int8.onnx       # sense_voice, paraformer
//       encoder = ...  decoder = ...  # whisper;  encoder, merged_decoder: moonshine;
//                                     # encoder, decoder, joiner: transducer
//       tokens = tokens.txt
//       language = zh                 # optional, for sense_voice and whisper
//       model_type = nemo_transducer  # optional, for transducer
//       pack = <id>                   # the voice pack that wrote the folder
// A locale without a model is not supported; install() downloads nothing (voice packs
// are installed by the user's choice, see platform/voicepacks) and fails.
//
// Contextual terms: Moonshine and the other offline families take no hot-word list, so
// the terms are ignored here; the positive rules correct such terms after recognition.
//
// Memory: a locale's models stay loaded while dictation goes on and are released after
// `idleRelease` without a session (none: never; see setIdleRelease). A session that
// starts while its models are released loads them on its own thread while the audio is
// already being captured (it queues in the engine), so nothing said is lost; the very
// first load of a locale happens in prepare() or startSession() so that broken files
// are reported there. ONNX Runtime keeps, for each model, the working memory of the
// largest decode it has run (about as much again as the loaded models, for the English
// pair). So models that have decoded are loaded afresh after `freshLoadAfter` without a
// session: at rest the recogniser holds what loading takes, not what its longest
// dictation took.
//
// Threads: the recogniser is thread-safe. A locale's models serve one session at a
// time; a second concurrent session for the same locale fails with an Error. A session
// decodes its final results on a thread it owns, and delivers them (in order) on the
// thread that feeds it, from inside accept() and finish(); destroying it waits for the
// decode under way.

#include "platform/Recognizer.h"
#include "platform/audio/NoiseFrontEnd.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace pellucast::platform {

namespace sherpa {
struct ModelSpec;
}

class SherpaOnnxRecognizer final : public Recognizer {
  public:
    struct Options {
        std::filesystem::path assetDir;      ///< the installed speech assets; empty: none
        std::filesystem::path userModelRoot; ///< per-locale model folders; empty: none
        /// None: the models stay loaded until the recogniser is destroyed.
        std::optional<std::chrono::milliseconds> idleRelease = std::chrono::minutes(15);
        std::chrono::milliseconds freshLoadAfter = std::chrono::minutes(1);
        int threads = 1; ///< ONNX runtime threads per model
        /// The English model of final results ("moonshine-base-en" or "moonshine-tiny-en").
        std::string englishFinals = "moonshine-base-en";
        /// What cleans the audio before voice activity and recognition see it.
        audio::FrontEndStages frontEnd = audio::FrontEndStages::standard();
        /// Previews of the open audio while the user speaks; off where nobody sees them,
        /// so that their decodes do not take the processor and memory from the finals.
        bool livePreviews = true;
    };

    explicit SherpaOnnxRecognizer(Options options);
    ~SherpaOnnxRecognizer() override;
    SherpaOnnxRecognizer(const SherpaOnnxRecognizer&) = delete;
    SherpaOnnxRecognizer& operator=(const SherpaOnnxRecognizer&) = delete;

    /// The first folder holding the runtime of the pinned version: $PELLUCAST_SPEECH_DIR,
    /// `$XDG_DATA_HOME/Pellucast/speech` (default `~/.local/share`), `<executable>/../share/
    /// pellucast/speech`, then `pellucast/speech` in each of $XDG_DATA_DIRS (default
    /// /usr/local/share:/usr/share). None when no folder has it.
    static std::optional<std::filesystem::path> locateAssets();
    /// Parses a model.conf; an Error says which line or file is wrong. File names must
    /// stay inside `folder`.
    static Result<sherpa::ModelSpec> parseModelConf(std::string_view text,
                                                    const std::filesystem::path& folder);

    std::optional<std::string> supportedLocale(std::string_view localeId) const override;
    std::vector<std::string> installedLocales() const override;
    bool isInstalled(const std::string& locale) const override;
    std::optional<Error> install(const std::string& locale,
                                 const std::function<void(double)>& progress) override;
    std::optional<Error> prepare(const std::string& locale) override;
    Result<double> audioSampleRate(const std::string& locale) override;
    Result<std::unique_ptr<RecognitionSession>> startSession(const std::string& locale,
                                                             const std::vector<std::string>& contextualTerms,
                                                             ResultSink sink) override;

    void setIdleRelease(std::optional<std::chrono::milliseconds> after) override;

    /// Whether the locale's models are in memory now.
    bool isLoaded(const std::string& locale) const;
    /// How many times models have been loaded (first loads, loads after a release, fresh loads).
    int loadCount() const;
    /// Releases every model no session is using (what the idle timer does).
    void releaseIdleModels();

    struct Shared;

  private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace pellucast::platform
