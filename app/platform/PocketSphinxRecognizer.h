#pragma once

// Speech recognition with PocketSphinx (the 5prealpha API shipped by Debian).
//
// Models: a locale is served when its model is installed, either in the user's
// folder `<userModelRoot>/<locale>/` (holding `acoustic-model/`, `language-model.lm.bin`
// and `dictionary.dict`) or, for en-US and en-GB, by the system package
// `pocketsphinx-en-us`. There is nothing to download: install() always fails.
//
// Contextual terms: for the length of a session, the terms whose words the model
// knows are interpolated into the general language model as a small model of their
// own (weight 0.1), which makes them likelier without rebuilding the search. Words
// without a pronunciation in the dictionary, or missing from the general model's
// vocabulary, cannot be taught this way; such terms are skipped.
//
// Threads: the recogniser itself is thread-safe. Decoders are loaded once per model
// and kept for the life of the recogniser; a decoder serves one session at a time, so
// a second concurrent session for the same model fails with an Error.

#include "platform/Recognizer.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace pellucast::platform {

class PocketSphinxRecognizer final : public Recognizer {
  public:
    PocketSphinxRecognizer(std::filesystem::path userModelRoot, std::filesystem::path systemModelDir);
    ~PocketSphinxRecognizer() override;

    /// `$XDG_DATA_HOME/Pellucast/models` (default `~/.local/share`), or none without a home.
    static std::optional<std::filesystem::path> defaultUserModelRoot();
    /// The model folder of the installed pocketsphinx-en-us package.
    static std::filesystem::path systemModelDir();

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

    struct Decoder;

  private:
    struct ModelFiles {
        std::filesystem::path acousticModel, languageModel, dictionary;
    };
    std::map<std::string, ModelFiles> availableModels() const;
    Result<std::shared_ptr<Decoder>> decoderFor(const std::string& locale);

    std::filesystem::path m_userModelRoot;
    std::filesystem::path m_systemModelDir;
    std::mutex m_mutex; // guards m_decoders and serialises model loading
    std::map<std::filesystem::path, std::shared_ptr<Decoder>> m_decoders;
};

} // namespace pellucast::platform
