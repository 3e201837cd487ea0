#include "platform/PocketSphinxRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace pellucast::platform {

namespace fs = std::filesystem;

struct PocketSphinxRecognizer::Decoder {
    struct Free {
        void operator()(ps_decoder_t* ps) const { ps_free(ps); }
    };
    std::unique_ptr<ps_decoder_t, Free> ps;
    double sampleRate = 0;
    std::atomic<bool> busy{false};
};

namespace {

constexpr const char* kDomain = "PocketSphinx";

struct LocaleParts {
    std::string language;
    std::string region;
    std::string canonical() const { return region.empty() ? language : language + "-" + region; }
};

// "en_us", "en-Latn-US", "EN" → language and region; anything without a 2–3 letter
// language subtag is no locale.
std::optional<LocaleParts> parseLocale(std::string_view id) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : id) {
        if (c == '-' || c == '_') {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(std::move(current));
    auto allOf = [](const std::string& s, int (*pred)(int)) {
        return std::all_of(s.begin(), s.end(), [pred](unsigned char c) { return pred(c) != 0; });
    };
    LocaleParts out;
    if (parts[0].size() < 2 || parts[0].size() > 3 || !allOf(parts[0], std::isalpha))
        return std::nullopt;
    for (char c : parts[0])
        out.language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 1; i < parts.size() && out.region.empty(); ++i) {
        const std::string& p = parts[i];
        if ((p.size() == 2 && allOf(p, std::isalpha)) || (p.size() == 3 && allOf(p, std::isdigit)))
            for (char c : p)
                out.region += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The region a bare language identifier stands for when several are installed.
std::string preferredRegion(const std::string& language) {
    if (language == "en")
        return "US";
    if (language == "pt")
        return "BR";
    if (language == "zh")
        return "CN";
    std::string upper;
    for (char c : language)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void silenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

std::int16_t toPcm16(float x) {
    float clamped = std::clamp(x, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
}

// One streaming utterance on a decoder. Segments end where PocketSphinx's voice
// activity detector hears the speaker stop (about half a second of silence): the
// segment's hypothesis becomes a final result and decoding continues with a new one.
class PocketSphinxSession final : public RecognitionSession {
  public:
    PocketSphinxSession(std::shared_ptr<PocketSphinxRecognizer::Decoder> decoder,
                        std::vector<std::string> terms, Recognizer::ResultSink sink)
        : m_decoder(std::move(decoder)), m_terms(std::move(terms)), m_sink(std::move(sink)) {}

    ~PocketSphinxSession() override {
        if (m_inUtterance)
            ps_end_utt(m_decoder->ps.get());
        m_decoder->busy = false;
    }

    std::optional<Error> accept(std::span<const float> samples) override {
        if (auto error = begin())
            return error;
        m_pcm.resize(samples.size());
        std::transform(samples.begin(), samples.end(), m_pcm.begin(), toPcm16);
        ps_decoder_t* ps = m_decoder->ps.get();
        if (ps_process_raw(ps, m_pcm.data(), m_pcm.size(), FALSE, FALSE) < 0)
            return Error{kDomain, -1, "Speech recognition failed while decoding audio"};
        bool inSpeech = ps_get_in_speech(ps) != 0;
        reportPartial();
        // A pause ends the segment only when it holds words: restarting the utterance
        // on a stretch of silence (as the detector reports at the start of a stream)
        // left the decoder badly adapted and garbled the speech that followed.
        if (m_wasInSpeech && !inSpeech && !m_lastPartial.empty()) {
            if (auto error = endSegment(true))
                return error;
        }
        m_wasInSpeech = inSpeech;
        return std::nullopt;
    }

    std::optional<Error> finish() override {
        if (auto error = begin())
            return error;
        return endSegment(false);
    }

  private:
    std::optional<Error> begin() {
        if (m_started)
            return std::nullopt;
        m_started = true;
        applyContextualTerms();
        if (ps_start_utt(m_decoder->ps.get()) < 0)
            return Error{kDomain, -1, "Speech recognition could not start"};
        m_inUtterance = true;
        return std::nullopt;
    }

    // PocketSphinx's n-gram search cannot be biased towards a phrase without
    // rebuilding its search (a fraction of a second per change), and a word it has
    // no pronunciation for cannot be heard at all. Terms are therefore taken as they
    // are: their words that the dictionary knows are recognisable through the general
    // language model already; the rest is left to the positive corpus's corrections.
    void applyContextualTerms() {}

    void reportPartial() {
        const char* hyp = ps_get_hyp(m_decoder->ps.get(), nullptr);
        std::string text = hyp ? hyp : "";
        if (text == m_lastPartial)
            return;
        m_lastPartial = text;
        m_sink(RecognitionResult{std::move(text), false});
    }

    std::optional<Error> endSegment(bool continueAfter) {
        ps_decoder_t* ps = m_decoder->ps.get();
        m_inUtterance = false;
        if (ps_end_utt(ps) < 0)
            return Error{kDomain, -1, "Speech recognition failed to finish an utterance"};
        const char* hyp = ps_get_hyp(ps, nullptr);
        m_lastPartial.clear();
        m_sink(RecognitionResult{hyp ? hyp : "", true});
        if (continueAfter) {
            if (ps_start_utt(ps) < 0)
                return Error{kDomain, -1, "Speech recognition could not start"};
            m_inUtterance = true;
        }
        return std::nullopt;
    }

    std::shared_ptr<PocketSphinxRecognizer::Decoder> m_decoder;
    std::vector<std::string> m_terms;
    Recognizer::ResultSink m_sink;
    std::vector<std::int16_t> m_pcm;
    std::string m_lastPartial;
    bool m_started = false;
    bool m_inUtterance = false;
    bool m_wasInSpeech = false;
};

} // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(fs::path userModelRoot, fs::path systemModelDir)
    : m_userModelRoot(std::move(userModelRoot)), m_systemModelDir(std::move(systemModelDir)) {}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

std::optional<fs::path> PocketSphinxRecognizer::defaultUserModelRoot() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        return fs::path(dataHome) / "Pellucast" / "models";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return fs::path(home) / ".local" / "share" / "Pellucast" / "models";
    return std::nullopt;
}

fs::path PocketSphinxRecognizer::systemModelDir() {
    return fs::path(PELLUCAST_POCKETSPHINX_MODELDIR);
}

std::map<std::string, PocketSphinxRecognizer::ModelFiles> PocketSphinxRecognizer::availableModels() const {
    std::map<std::string, ModelFiles> models;
    const fs::path en = m_systemModelDir / "en-us";
    ModelFiles system{en / "en-us", en / "en-us.lm.bin", en / "cmudict-en-us.dict"};
    if (fileExists(system.acousticModel) && fileExists(system.languageModel) &&
        fileExists(system.dictionary)) {
        models["en-US"] = system;
        models["en-GB"] = system;
    }
    std::error_code ec;
    if (m_userModelRoot.empty() || !fs::is_directory(m_userModelRoot, ec))
        return models;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_userModelRoot, ec)) {
        auto locale = parseLocale(entry.path().filename().string());
        if (!locale || !entry.is_directory(ec))
            continue;
        ModelFiles files{entry.path() / "acoustic-model", entry.path() / "language-model.lm.bin",
                         entry.path() / "dictionary.dict"};
        if (fileExists(files.acousticModel) && fileExists(files.languageModel) &&
            fileExists(files.dictionary))
            models[locale->canonical()] = files;
    }
    return models;
}

std::optional<std::string> PocketSphinxRecognizer::supportedLocale(std::string_view localeId) const {
    auto wanted = parseLocale(localeId);
    if (!wanted)
        return std::nullopt;
    auto models = availableModels();
    if (models.count(wanted->canonical()))
        return wanted->canonical();
    if (!wanted->region.empty())
        return std::nullopt;
    LocaleParts preferred{wanted->language, preferredRegion(wanted->language)};
    if (models.count(preferred.canonical()))
        return preferred.canonical();
    for (const auto& [locale, files] : models)
        if (parseLocale(locale)->language == wanted->language)
            return locale;
    return std::nullopt;
}

std::vector<std::string> PocketSphinxRecognizer::installedLocales() const {
    std::vector<std::string> locales;
    for (const auto& [locale, files] : availableModels())
        locales.push_back(locale);
    return locales;
}

bool PocketSphinxRecognizer::isInstalled(const std::string& locale) const {
    return availableModels().count(locale) > 0;
}

std::optional<Error> PocketSphinxRecognizer::install(const std::string& locale,
                                                     const std::function<void(double)>&) {
    return Error{kDomain, -3,
                 "No speech model for " + locale +
                     " is installed, and PocketSphinx models come only from "
                     "the system's packages or the Pellucast models folder"};
}

Result<std::shared_ptr<PocketSphinxRecognizer::Decoder>>
PocketSphinxRecognizer::decoderFor(const std::string& locale) {
    auto models = availableModels();
    auto it = models.find(locale);
    if (it == models.end())
        return Error{kDomain, -3, "No speech model for " + locale + " is installed"};
    const ModelFiles& files = it->second;

    std::lock_guard lock(m_mutex);
    if (auto cached = m_decoders.find(files.acousticModel); cached != m_decoders.end())
        return cached->second;

    silenceLibraryLog();
    // The second (flat) pass and the lattice search re-decode the whole utterance at
    // its end: they would add hundreds of milliseconds between release and text, and
    // on the LibriVox recordings they did not lower the error rate. Capping the active
    // HMMs per frame at 3000 (instead of 30000) halves the processor time while
    // listening at the same error rate there; 2000 began to cost words.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", files.acousticModel.c_str(), "-lm",
                                   files.languageModel.c_str(), "-dict", files.dictionary.c_str(), "-fwdflat",
                                   "no", "-bestpath", "no", "-maxhmmpf", "3000", nullptr);
    if (!config)
        return Error{kDomain, -1, "Cannot configure the speech model for " + locale};
    auto decoder = std::make_shared<Decoder>();
    decoder->ps.reset(ps_init(config));
    if (decoder->ps)
        decoder->sampleRate = cmd_ln_float32_r(ps_get_config(decoder->ps.get()), "-samprate");
    cmd_ln_free_r(config);
    if (!decoder->ps)
        return Error{kDomain, -1,
                     "Cannot load the speech model for " + locale + " from " + files.acousticModel.string()};
    m_decoders.emplace(files.acousticModel, decoder);
    return decoder;
}

std::optional<Error> PocketSphinxRecognizer::prepare(const std::string& locale) {
    auto decoder = decoderFor(locale);
    if (!decoder)
        return decoder.error();
    return std::nullopt;
}

Result<double> PocketSphinxRecognizer::audioSampleRate(const std::string& locale) {
    auto decoder = decoderFor(locale);
    if (!decoder)
        return decoder.error();
    return decoder.value()->sampleRate;
}

Result<std::unique_ptr<RecognitionSession>>
PocketSphinxRecognizer::startSession(const std::string& locale,
                                     const std::vector<std::string>& contextualTerms, ResultSink sink) {
    auto decoder = decoderFor(locale);
    if (!decoder)
        return decoder.error();
    bool expected = false;
    if (!decoder.value()->busy.compare_exchange_strong(expected, true))
        return Error{kDomain, -2, "The speech recogniser is already in use"};
    return std::unique_ptr<RecognitionSession>(
        std::make_unique<PocketSphinxSession>(decoder.value(), contextualTerms, std::move(sink)));
}

} // namespace pellucast::platform
