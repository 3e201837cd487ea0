#pragma once

// Which recogniser dictation uses. By default the sherpa-onnx recogniser (Moonshine for
// English, the user's model folders for other locales) serves every locale it has
// models for, and PocketSphinx serves the rest and stands in wherever the sherpa-onnx
// files turn out to be missing or broken. A choice can name one backend alone.
//
// Threads: FallbackRecognizer is as thread-safe as the two recognisers it routes to.

#include "platform/Recognizer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pellucast {

enum class SpeechBackend { automatic, moonshine, pocketsphinx };

/// "auto", "moonshine" or "pocketsphinx"; none for anything else.
std::optional<SpeechBackend> parseSpeechBackend(std::string_view name);

/// The recogniser of a choice, with models from the installed speech assets and the
/// user's models folder. `onFallback` receives a message whenever PocketSphinx stands
/// in for a sherpa-onnx model that could not be loaded. Without `livePreviews` only
/// final results are decoded (a file transcribed, where no preview is shown).
std::shared_ptr<platform::Recognizer> makeRecognizer(SpeechBackend backend,
                                                     std::function<void(const std::string&)> onFallback = {},
                                                     bool livePreviews = true);

/// Routes each locale to `primary` when it has the locale's model and the model loads,
/// else to `fallback`. A locale whose primary model failed to load stays with the
/// fallback for the life of this object.
class FallbackRecognizer final : public platform::Recognizer {
  public:
    FallbackRecognizer(std::shared_ptr<platform::Recognizer> primary,
                       std::shared_ptr<platform::Recognizer> fallback,
                       std::function<void(const std::string&)> onFallback = {});

    std::optional<std::string> supportedLocale(std::string_view localeId) const override;
    std::vector<std::string> installedLocales() const override;
    bool isInstalled(const std::string& locale) const override;
    std::optional<platform::Error> install(const std::string& locale,
                                           const std::function<void(double)>& progress) override;
    std::optional<platform::Error> prepare(const std::string& locale) override;
    platform::Result<double> audioSampleRate(const std::string& locale) override;
    platform::Result<std::unique_ptr<platform::RecognitionSession>>
    startSession(const std::string& locale, const std::vector<std::string>& contextualTerms,
                 ResultSink sink) override;
    /// Applies to both recognisers.
    void setIdleRelease(std::optional<std::chrono::milliseconds> after) override;

  private:
    bool primaryServes(const std::string& locale) const;
    /// Gives the locale to the fallback after the primary failed with `error`; false
    /// (and nothing changes) when the fallback cannot serve it either.
    bool fallBack(const std::string& locale, const platform::Error& error);

    std::shared_ptr<platform::Recognizer> m_primary;
    std::shared_ptr<platform::Recognizer> m_fallback;
    std::function<void(const std::string&)> m_onFallback;
    mutable std::mutex m_mutex;
    std::set<std::string> m_broken;   // locales the primary failed to load
    std::set<std::string> m_verified; // locales the primary loaded
};

} // namespace pellucast
