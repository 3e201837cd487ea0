#include "dictation/RecognizerChoice.h"

#include "platform/PocketSphinxRecognizer.h"
#include "platform/sherpa/SherpaOnnxRecognizer.h"

#include <algorithm>

namespace pellucast {

using platform::Error;
using platform::Result;

namespace {
constexpr int kInUse = -2; // both backends' "already in use": no reason to switch
} // namespace

std::optional<SpeechBackend> parseSpeechBackend(std::string_view name) {
    if (name == "auto")
        return SpeechBackend::automatic;
    if (name == "moonshine")
        return SpeechBackend::moonshine;
    if (name == "pocketsphinx")
        return SpeechBackend::pocketsphinx;
    return std::nullopt;
}

std::shared_ptr<platform::Recognizer> makeRecognizer(SpeechBackend backend,
                                                     std::function<void(const std::string&)> onFallback,
                                                     bool livePreviews) {
    const auto userModels =
        platform::PocketSphinxRecognizer::defaultUserModelRoot().value_or(std::filesystem::path{});
    auto sphinx = [&] {
        return std::make_shared<platform::PocketSphinxRecognizer>(
            userModels, platform::PocketSphinxRecognizer::systemModelDir());
    };
    auto sherpa = [&] {
        platform::SherpaOnnxRecognizer::Options options;
        options.assetDir = platform::SherpaOnnxRecognizer::locateAssets().value_or(std::filesystem::path{});
        options.userModelRoot = userModels;
        options.livePreviews = livePreviews;
        return std::make_shared<platform::SherpaOnnxRecognizer>(options);
    };
    switch (backend) {
    case SpeechBackend::moonshine:
        return sherpa();
    case SpeechBackend::pocketsphinx:
        return sphinx();
    case SpeechBackend::automatic:
        break;
    }
    return std::make_shared<FallbackRecognizer>(sherpa(), sphinx(), std::move(onFallback));
}

FallbackRecognizer::FallbackRecognizer(std::shared_ptr<platform::Recognizer> primary,
                                       std::shared_ptr<platform::Recognizer> fallback,
                                       std::function<void(const std::string&)> onFallback)
    : m_primary(std::move(primary)), m_fallback(std::move(fallback)), m_onFallback(std::move(onFallback)) {}

bool FallbackRecognizer::primaryServes(const std::string& locale) const {
    {
        std::lock_guard lock(m_mutex);
        if (m_broken.count(locale))
            return false;
    }
    return m_primary->isInstalled(locale);
}

bool FallbackRecognizer::fallBack(const std::string& locale, const Error& error) {
    if (!m_fallback->isInstalled(locale))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_broken.insert(locale);
    }
    if (m_onFallback)
        m_onFallback(error.localizedDescription + "; using PocketSphinx for " + locale);
    return true;
}

std::optional<std::string> FallbackRecognizer::supportedLocale(std::string_view localeId) const {
    if (auto locale = m_primary->supportedLocale(localeId); locale && primaryServes(*locale))
        return locale;
    return m_fallback->supportedLocale(localeId);
}

std::vector<std::string> FallbackRecognizer::installedLocales() const {
    std::vector<std::string> locales = m_primary->installedLocales();
    for (const std::string& locale : m_fallback->installedLocales())
        if (std::find(locales.begin(), locales.end(), locale) == locales.end())
            locales.push_back(locale);
    std::sort(locales.begin(), locales.end());
    return locales;
}

bool FallbackRecognizer::isInstalled(const std::string& locale) const {
    return primaryServes(locale) || m_fallback->isInstalled(locale);
}

std::optional<Error> FallbackRecognizer::install(const std::string& locale,
                                                 const std::function<void(double)>& progress) {
    if (m_fallback->supportedLocale(locale) == locale)
        return m_fallback->install(locale, progress);
    return m_primary->install(locale, progress);
}

std::optional<Error> FallbackRecognizer::prepare(const std::string& locale) {
    if (!primaryServes(locale))
        return m_fallback->prepare(locale);
    auto error = m_primary->prepare(locale);
    if (!error) {
        std::lock_guard lock(m_mutex);
        m_verified.insert(locale);
        return std::nullopt;
    }
    if (fallBack(locale, *error))
        return m_fallback->prepare(locale);
    return error;
}

Result<double> FallbackRecognizer::audioSampleRate(const std::string& locale) {
    if (!primaryServes(locale))
        return m_fallback->audioSampleRate(locale);
    // The rate given here must be the rate of the recogniser that will run, so a locale
    // is loaded once before its rate is given.
    bool verified = false;
    {
        std::lock_guard lock(m_mutex);
        verified = m_verified.count(locale) > 0;
    }
    if (!verified)
        if (auto error = prepare(locale); error && primaryServes(locale))
            return *error; // nothing can serve it
    if (!primaryServes(locale))
        return m_fallback->audioSampleRate(locale);
    return m_primary->audioSampleRate(locale);
}

Result<std::unique_ptr<platform::RecognitionSession>>
FallbackRecognizer::startSession(const std::string& locale, const std::vector<std::string>& contextualTerms,
                                 ResultSink sink) {
    if (!primaryServes(locale))
        return m_fallback->startSession(locale, contextualTerms, std::move(sink));
    auto session = m_primary->startSession(locale, contextualTerms, sink);
    if (session) {
        std::lock_guard lock(m_mutex);
        m_verified.insert(locale);
        return session;
    }
    // The engine already converts to the primary's rate: stand in only at the same rate.
    auto primaryRate = m_primary->audioSampleRate(locale);
    auto fallbackRate = m_fallback->audioSampleRate(locale);
    const bool sameRate = primaryRate && fallbackRate && primaryRate.value() == fallbackRate.value();
    if (session.error().code != kInUse && sameRate && fallBack(locale, session.error()))
        return m_fallback->startSession(locale, contextualTerms, std::move(sink));
    return session;
}

void FallbackRecognizer::setIdleRelease(std::optional<std::chrono::milliseconds> after) {
    m_primary->setIdleRelease(after);
    m_fallback->setIdleRelease(after);
}

} // namespace pellucast
