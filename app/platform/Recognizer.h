#pragma once

// On-device speech recognition behind one small interface: locale lookup, model
// installation state, and streaming sessions that report revisable (volatile) and
// final results in order.
//
// Threads: a Recognizer may be used from several threads (it serialises its own model
// cache). A RecognitionSession belongs to one thread at a time: the thread that feeds
// it receives its results, synchronously, from inside accept() and finish().

#include "platform/Error.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::platform {

struct RecognitionResult {
    std::string text;
    bool isFinal = false;

    bool operator==(const RecognitionResult&) const = default;
};

class RecognitionSession {
  public:
    virtual ~RecognitionSession() = default;
    /// Feeds mono samples at the recogniser's rate (nominal range -1..1).
    virtual std::optional<Error> accept(std::span<const float> samples) = 0;
    /// Ends the input: the last results (finals) are reported before this returns.
    virtual std::optional<Error> finish() = 0;
};

class Recognizer {
  public:
    using ResultSink = std::function<void(const RecognitionResult&)>;

    virtual ~Recognizer() = default;

    /// The supported locale (a BCP-47 identifier such as "en-US") equivalent to
    /// `localeId` ("en_US", "en-us", "en"), or none.
    virtual std::optional<std::string> supportedLocale(std::string_view localeId) const = 0;
    /// Locales whose models are usable now.
    virtual std::vector<std::string> installedLocales() const = 0;
    /// Whether the model of a supported locale is installed.
    virtual bool isInstalled(const std::string& locale) const = 0;
    /// Downloads and installs the model of a supported locale, reporting progress in 0..1.
    /// Backends whose models come only from the system's packages fail here.
    virtual std::optional<Error> install(const std::string& locale,
                                         const std::function<void(double)>& progress) = 0;
    /// Loads the locale's model so that the next session starts at once. Slow the first time.
    virtual std::optional<Error> prepare(const std::string& locale) = 0;
    /// The sample rate (Hz) the locale's model takes; loads the model when needed.
    /// A value of 0 means the model names no usable format.
    virtual Result<double> audioSampleRate(const std::string& locale) = 0;
    /// Starts a streaming session. `contextualTerms` are words and phrases likely to be
    /// said; what a backend can do with them is documented by the backend.
    virtual Result<std::unique_ptr<RecognitionSession>>
    startSession(const std::string& locale, const std::vector<std::string>& contextualTerms,
                 ResultSink sink) = 0;
    /// How long loaded models may sit unused before they are released; none keeps them
    /// for the life of the recogniser. Takes effect at once, also for models already
    /// idle. Backends whose models are small keep them and ignore this.
    virtual void setIdleRelease(std::optional<std::chrono::milliseconds> after) { (void)after; }
};

} // namespace pellucast::platform
