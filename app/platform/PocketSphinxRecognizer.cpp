#include "platform/PocketSphinxRecognizer.h"

#include "platform/FailureTexts.h"
#include "platform/LocaleId.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/ngram_model.h>

#include <fcntl.h>
#include <unistd.h>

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
    std::string generalModelName; ///< the general model's name in the search's model set
    std::atomic<bool> busy{false};
};

namespace {

constexpr const char* kDomain = "PocketSphinx";
constexpr const char* kTermModelName = "pellucast-contextual-terms";
constexpr float kTermWeight = 0.1f;
// The search ps_init builds from "-lm". (ps_get_search() would name it too, but leaks
// an iterator on every call in this version.)
constexpr const char* kDefaultSearch = "_default";

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::string generalModelName(ps_decoder_t* ps) {
    ngram_model_t* lmset = ps_get_lm(ps, kDefaultSearch);
    if (!lmset)
        return {};
    std::string name;
    if (ngram_model_set_iter_t* it = ngram_model_set_iter(lmset)) {
        const char* n = nullptr;
        ngram_model_set_iter_model(it, &n);
        name = n ? n : "";
        ngram_model_set_iter_free(it);
    }
    return name;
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
        removeContextualTerms();
        m_decoder->busy = false;
    }

    std::optional<Error> accept(std::span<const float> samples) override {
        if (auto error = begin())
            return error;
        m_pcm.resize(samples.size());
        std::transform(samples.begin(), samples.end(), m_pcm.begin(), toPcm16);
        ps_decoder_t* ps = m_decoder->ps.get();
        if (ps_process_raw(ps, m_pcm.data(), m_pcm.size(), FALSE, FALSE) < 0)
            return Error{kDomain, -1, failure::decodingFailed};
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
            return Error{kDomain, -1, failure::utteranceStart};
        m_inUtterance = true;
        return std::nullopt;
    }

    // Contextual terms become a small language model of their own (each term's words
    // as unigrams, consecutive words as certain bigrams) interpolated into the general
    // model for this session with a weight of kTermWeight. The general model's search
    // is not rebuilt, so this costs a few milliseconds, and it runs here on the
    // recognition thread while the audio waits in the input stream. What PocketSphinx
    // cannot do: hear a word it has no pronunciation for, or one the general model's
    // vocabulary lacks (a new word would need the search rebuilt, ~0.15 s per word);
    // such terms are skipped, and the positive corpus's corrections handle them after
    // recognition. Terms are lowercased and split at spaces and hyphens.
    void applyContextualTerms() {
        ps_decoder_t* ps = m_decoder->ps.get();
        ngram_model_t* lmset = ps_get_lm(ps, kDefaultSearch);
        if (!lmset || m_terms.empty() || m_decoder->generalModelName.empty())
            return;
        std::vector<std::vector<std::string>> usable;
        for (const std::string& term : m_terms) {
            std::vector<std::string> words = termWords(term);
            bool known = !words.empty();
            for (const std::string& w : words) {
                char* pronunciation = ps_lookup_word(ps, w.c_str());
                known = known && pronunciation && ngram_wid(lmset, w.c_str()) != ngram_unknown_wid(lmset);
                ckd_free(pronunciation);
            }
            if (known)
                usable.push_back(std::move(words));
        }
        if (usable.empty())
            return;
        ngram_model_t* terms = readTermModel(usable);
        if (!terms)
            return;
        ngram_model_set_add(lmset, terms, kTermModelName, 1.0f, TRUE);
        const char* names[] = {m_decoder->generalModelName.c_str(), kTermModelName};
        const float32 weights[] = {1.0f - kTermWeight, kTermWeight};
        ngram_model_set_interp(lmset, names, weights);
        m_termsApplied = true;
    }

    void removeContextualTerms() {
        if (!m_termsApplied)
            return;
        m_termsApplied = false;
        ps_decoder_t* ps = m_decoder->ps.get();
        ngram_model_t* lmset = ps_get_lm(ps, kDefaultSearch);
        if (!lmset)
            return;
        if (ngram_model_t* removed = ngram_model_set_remove(lmset, kTermModelName, TRUE))
            ngram_model_free(removed);
    }

    static std::vector<std::string> termWords(const std::string& term) {
        std::vector<std::string> words;
        std::string word;
        for (char c : term + " ") {
            auto u = static_cast<unsigned char>(c);
            if (std::isspace(u) || c == '-') {
                if (!word.empty())
                    words.push_back(std::move(word));
                word.clear();
            } else {
                word += static_cast<char>(std::tolower(u));
            }
        }
        return words;
    }

    // sphinxbase reads n-gram models only from files: the terms go through a
    // private temporary ARPA file that is removed at once.
    ngram_model_t* readTermModel(const std::vector<std::vector<std::string>>& terms) {
        std::vector<std::string> unigrams;
        std::vector<std::string> bigrams;
        for (const auto& words : terms)
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (std::find(unigrams.begin(), unigrams.end(), words[i]) == unigrams.end())
                    unigrams.push_back(words[i]);
                if (i > 0)
                    bigrams.push_back(words[i - 1] + " " + words[i]);
            }
        const double logUniform = -std::log10(double(unigrams.size() + 1));
        std::string arpa = "\\data\\\nngram 1=" + std::to_string(unigrams.size() + 2) + "\n";
        if (!bigrams.empty())
            arpa += "ngram 2=" + std::to_string(bigrams.size()) + "\n";
        arpa += "\n\\1-grams:\n-99 <s> 0\n" + std::to_string(logUniform) + " </s> 0\n";
        for (const std::string& w : unigrams)
            arpa += std::to_string(logUniform) + " " + w + " 0\n";
        if (!bigrams.empty()) {
            arpa += "\n\\2-grams:\n";
            for (const std::string& b : bigrams)
                arpa += "0 " + b + "\n";
        }
        arpa += "\n\\end\\\n";

        std::string path = (fs::temp_directory_path() / "pellucast-terms-XXXXXX").string();
        int fd = mkstemp(path.data());
        if (fd < 0)
            return nullptr;
        bool written = ::write(fd, arpa.data(), arpa.size()) == static_cast<ssize_t>(arpa.size());
        ::close(fd);
        ngram_model_t* model = nullptr;
        if (written)
            model = ngram_model_read(ps_get_config(m_decoder->ps.get()), path.c_str(), NGRAM_ARPA,
                                     ps_get_logmath(m_decoder->ps.get())); // takes its own reference
        ::unlink(path.c_str());
        return model;
    }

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
            return Error{kDomain, -1, failure::utteranceEnd};
        const char* hyp = ps_get_hyp(ps, nullptr);
        m_lastPartial.clear();
        m_sink(RecognitionResult{hyp ? hyp : "", true});
        if (continueAfter) {
            if (ps_start_utt(ps) < 0)
                return Error{kDomain, -1, failure::utteranceStart};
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
    bool m_termsApplied = false;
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
    return matchLocale(localeId, installedLocales());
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
    return Error{kDomain, -3, failure::fill(failure::noPocketSphinxModel, {locale})};
}

Result<std::shared_ptr<PocketSphinxRecognizer::Decoder>>
PocketSphinxRecognizer::decoderFor(const std::string& locale) {
    auto models = availableModels();
    auto it = models.find(locale);
    if (it == models.end())
        return Error{kDomain, -3, failure::fill(failure::noModel, {locale})};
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
        return Error{kDomain, -1, failure::fill(failure::modelConfiguration, {locale})};
    auto decoder = std::make_shared<Decoder>();
    decoder->ps.reset(ps_init(config));
    if (decoder->ps) {
        decoder->sampleRate = cmd_ln_float32_r(ps_get_config(decoder->ps.get()), "-samprate");
        decoder->generalModelName = generalModelName(decoder->ps.get());
    }
    cmd_ln_free_r(config);
    if (!decoder->ps)
        return Error{kDomain, -1, failure::fill(failure::modelLoad, {locale, files.acousticModel.string()})};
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
        return Error{kDomain, -2, failure::recogniserBusy};
    return std::unique_ptr<RecognitionSession>(
        std::make_unique<PocketSphinxSession>(decoder.value(), contextualTerms, std::move(sink)));
}

} // namespace pellucast::platform
