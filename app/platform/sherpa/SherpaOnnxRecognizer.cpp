#include "platform/sherpa/SherpaOnnxRecognizer.h"

#include "platform/LocaleId.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace pellucast::platform {

namespace fs = std::filesystem;
using sherpa::ModelFamily;
using sherpa::ModelSpec;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kDomain = sherpa::kErrorDomain;
constexpr const char* kModelConf = "model.conf";
constexpr std::uintmax_t kMaxModelConfBytes = 64 * 1024;
constexpr const char* kRuntimeFolder = "sherpa-onnx-1.13.4";
constexpr double kSampleRate = sherpa::VoiceActivity::kSampleRate;
// The open segment is previewed at most this often, and never more often than twice
// the last preview's decoding time, so previews take at most a third of a core.
constexpr auto kPreviewInterval = std::chrono::milliseconds(300);
constexpr std::int64_t kLeadInSamples = sherpa::VoiceActivity::kSampleRate / 4;
constexpr std::size_t kMinPreviewSamples = sherpa::VoiceActivity::kSampleRate * 3 / 10;
// Long enough that a dictation right after the last one does not pay for the trim.
constexpr auto kTrimDelay = std::chrono::seconds(2);

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// What one locale runs: the model of its final results, the one of its previews
// (none: the final one), and the shared runtime and voice-activity model.
struct LocaleModels {
    ModelSpec finals;
    std::optional<ModelSpec> previews;
    fs::path runtime;
    fs::path vad;

    std::string key() const { return finals.files.begin()->second.parent_path().string(); }
};

ModelSpec moonshine(const fs::path& folder) {
    return ModelSpec{ModelFamily::moonshine,
                     {{"encoder", folder / "encoder_model.onnx"},
                      {"merged_decoder", folder / "decoder_model_merged.onnx"},
                      {"tokens", folder / "tokens.txt"}},
                     ""};
}

bool complete(const ModelSpec& model) {
    for (const std::string& role : sherpa::requiredRoles(model.family)) {
        auto it = model.files.find(role);
        if (it == model.files.end() || !fileExists(it->second))
            return false;
    }
    return true;
}

std::string trim(std::string_view s) {
    const char* space = " \t\r\n";
    auto begin = s.find_first_not_of(space);
    if (begin == std::string_view::npos)
        return {};
    auto end = s.find_last_not_of(space);
    return std::string(s.substr(begin, end - begin + 1));
}

} // namespace

namespace sherpa {

// A locale's loaded models and its voice-activity detector.
struct Bundle {
    std::unique_ptr<OfflineModel> finals;
    std::unique_ptr<OfflineModel> previews; // none: previews use `finals`
    std::unique_ptr<VoiceActivity> vad;
    std::atomic<bool> busy{false};
    std::atomic<bool> decoded{false}; // a session has used it since it was loaded
    LocaleModels source;              // what it was loaded from

    const OfflineModel& previewModel() const { return previews ? *previews : *finals; }
};

} // namespace sherpa

using sherpa::Bundle;
using BundleResult = Result<std::shared_ptr<Bundle>>;

struct SherpaOnnxRecognizer::Shared {
    Options options;
    std::mutex loadMutex; // serialises loading
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<Bundle>> bundles; // by LocaleModels::key()
    std::set<std::string> proven;                           // keys that loaded once
    int activeSessions = 0;
    int loads = 0;
    Clock::time_point lastUse = Clock::now();
    // A load or a decode leaves freed blocks in the allocator's per-thread heaps; they
    // are handed back to the system once the recogniser has been quiet for a moment.
    bool trimPending = false;
    std::condition_variable wake;
    bool stopping = false;
    std::thread idleThread;

    std::map<std::string, LocaleModels> available() const;
    /// Loads the models unless they are loaded; `fresh` loads do not count as a use.
    BundleResult load(const LocaleModels& models, bool fresh = false);
    void sessionEnded() {
        {
            std::lock_guard lock(mutex);
            activeSessions -= 1;
            lastUse = Clock::now();
            trimPending = true;
        }
        wake.notify_all();
    }
    void releaseIdle();
    bool holdsUsedModels() const;
    void loadUsedModelsAfresh();
    void idleLoop();
};

std::map<std::string, LocaleModels> SherpaOnnxRecognizer::Shared::available() const {
    std::map<std::string, LocaleModels> out;
    if (options.assetDir.empty())
        return out;
    const fs::path runtime = options.assetDir / kRuntimeFolder;
    const fs::path vad = options.assetDir / "silero_vad_v5.onnx";
    if (!fileExists(runtime / "libsherpa-onnx-c-api.so") || !fileExists(vad))
        return out;
    LocaleModels english{moonshine(options.assetDir / options.englishFinals),
                         moonshine(options.assetDir / "moonshine-tiny-en"), runtime, vad};
    if (complete(english.finals)) {
        if (!complete(*english.previews) || english.previews == english.finals)
            english.previews.reset();
        out["en-US"] = english;
        out["en-GB"] = english;
    }
    std::error_code ec;
    if (options.userModelRoot.empty() || !fs::is_directory(options.userModelRoot, ec))
        return out;
    for (const fs::directory_entry& entry : fs::directory_iterator(options.userModelRoot, ec)) {
        auto locale = parseLocale(entry.path().filename().string());
        const fs::path conf = entry.path() / kModelConf;
        if (!locale || !fs::is_regular_file(conf, ec) || fs::file_size(conf, ec) > kMaxModelConfBytes)
            continue;
        std::ifstream in(conf, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto model = SherpaOnnxRecognizer::parseModelConf(text.str(), entry.path());
        if (model && complete(model.value()))
            out[locale->canonical()] = LocaleModels{model.value(), std::nullopt, runtime, vad};
    }
    return out;
}

BundleResult SherpaOnnxRecognizer::Shared::load(const LocaleModels& models, bool fresh) {
    std::lock_guard loading(loadMutex);
    {
        std::lock_guard lock(mutex);
        if (auto it = bundles.find(models.key()); it != bundles.end())
            return it->second;
    }
    auto library = sherpa::Library::load(models.runtime);
    if (!library)
        return library.error();
    auto bundle = std::make_shared<Bundle>();
    bundle->source = models;
    auto finals = sherpa::OfflineModel::load(library.value(), models.finals, options.threads);
    if (!finals)
        return finals.error();
    bundle->finals = std::move(finals.value());
    if (models.previews) {
        auto previews = sherpa::OfflineModel::load(library.value(), *models.previews, options.threads);
        if (!previews)
            return previews.error();
        bundle->previews = std::move(previews.value());
    }
    auto vad = sherpa::VoiceActivity::load(library.value(), models.vad);
    if (!vad)
        return vad.error();
    bundle->vad = std::move(vad.value());
    {
        std::lock_guard lock(mutex);
        bundles[models.key()] = bundle;
        proven.insert(models.key());
        loads += 1;
        if (!fresh)
            lastUse = Clock::now();
        trimPending = true;
    }
    wake.notify_all();
    return bundle;
}

void SherpaOnnxRecognizer::Shared::releaseIdle() {
    std::map<std::string, std::shared_ptr<Bundle>> released;
    {
        std::lock_guard lock(mutex);
        for (auto it = bundles.begin(); it != bundles.end();) {
            if (it->second->busy) {
                ++it;
            } else {
                released.insert(*it);
                it = bundles.erase(it);
            }
        }
    }
    if (released.empty())
        return;
    released.clear();
    // The models' memory came in many blocks; give the freed pages back to the system.
    malloc_trim(0);
}

bool SherpaOnnxRecognizer::Shared::holdsUsedModels() const {
    return std::any_of(bundles.begin(), bundles.end(),
                       [](const auto& entry) { return entry.second->decoded && !entry.second->busy; });
}

void SherpaOnnxRecognizer::Shared::loadUsedModelsAfresh() {
    std::vector<std::shared_ptr<Bundle>> used;
    {
        std::lock_guard lock(mutex);
        if (activeSessions > 0)
            return;
        for (auto it = bundles.begin(); it != bundles.end();) {
            if (it->second->decoded && !it->second->busy) {
                used.push_back(it->second);
                it = bundles.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<LocaleModels> sources;
    for (const auto& bundle : used)
        sources.push_back(bundle->source);
    used.clear(); // the old models go first, so the two never sit in memory together
    for (const LocaleModels& models : sources) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
        }
        // A session that starts meanwhile finds the models released and waits for
        // this load (or makes it) while its audio queues; a failure here shows there.
        (void)load(models, true);
    }
}

void SherpaOnnxRecognizer::Shared::idleLoop() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (activeSessions > 0 || (bundles.empty() && !trimPending)) {
            wake.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (!bundles.empty() && now >= lastUse + options.idleRelease) {
            lock.unlock();
            releaseIdle();
            lock.lock();
            continue;
        }
        if (now >= lastUse + options.freshLoadAfter && holdsUsedModels()) {
            lock.unlock();
            loadUsedModelsAfresh();
            lock.lock();
            continue;
        }
        if (trimPending && now >= lastUse + kTrimDelay) {
            trimPending = false;
            lock.unlock();
            malloc_trim(0);
            lock.lock();
            continue;
        }
        Clock::time_point due = Clock::time_point::max();
        if (!bundles.empty())
            due = lastUse + options.idleRelease;
        if (holdsUsedModels())
            due = std::min(due, lastUse + options.freshLoadAfter);
        if (trimPending)
            due = std::min(due, lastUse + kTrimDelay);
        wake.wait_until(lock, due);
    }
}

namespace {

// One capture: voice activity cuts the stream into segments; closed segments become
// final results, the open one is previewed.
class SherpaSession final : public RecognitionSession {
  public:
    /// With `owned` (already marked busy) the session starts at once; otherwise it takes
    /// the bundle `pending` delivers when the first audio arrives.
    SherpaSession(std::shared_ptr<SherpaOnnxRecognizer::Shared> shared, std::shared_ptr<Bundle> owned,
                  std::shared_future<BundleResult> pending, Recognizer::ResultSink sink)
        : m_shared(std::move(shared)), m_pending(std::move(pending)), m_sink(std::move(sink)),
          m_bundle(std::move(owned)) {
        if (m_bundle)
            m_bundle->vad->reset();
    }

    ~SherpaSession() override {
        if (m_bundle) {
            m_bundle->vad->reset();
            m_bundle->decoded = true;
            m_bundle->busy = false;
        } else if (m_pending.valid()) {
            m_pending.wait(); // a load under way finishes before the recogniser may go
        }
        m_shared->sessionEnded();
    }

    std::optional<Error> accept(std::span<const float> samples) override {
        if (auto error = ready())
            return error;
        m_audio.insert(m_audio.end(), samples.begin(), samples.end());
        m_received += static_cast<std::int64_t>(samples.size());
        m_bundle->vad->accept(samples);
        takeSegments();
        const bool speech = m_bundle->vad->inSpeech();
        if (speech && !m_inSpeech)
            m_openStart = std::max(m_closedEnd, m_received - static_cast<std::int64_t>(samples.size()) -
                                                    sherpa::VoiceActivity::kSpeechOnsetSamples);
        m_inSpeech = speech;
        if (speech) {
            preview();
        } else {
            // Between segments only the detector's look-back is worth keeping.
            dropBefore(m_received - sherpa::VoiceActivity::kSpeechOnsetSamples - 16000);
        }
        return std::nullopt;
    }

    std::optional<Error> finish() override {
        if (auto error = ready())
            return error;
        m_bundle->vad->flush();
        takeSegments();
        return std::nullopt;
    }

  private:
    std::optional<Error> ready() {
        if (m_bundle)
            return std::nullopt;
        if (m_failed)
            return m_failed;
        BundleResult loaded = m_pending.get();
        m_pending = {};
        if (!loaded)
            return m_failed = loaded.error();
        bool expected = false;
        if (!loaded.value()->busy.compare_exchange_strong(expected, true))
            return m_failed = Error{kDomain, -2, "The speech recogniser is already in use"};
        m_bundle = loaded.value();
        m_bundle->vad->reset();
        return std::nullopt;
    }

    void takeSegments() {
        while (auto segment = m_bundle->vad->takeSegment()) {
            const std::int64_t end = segment->start + static_cast<std::int64_t>(segment->samples.size());
            // The detector starts a segment just before the speech it heard; a little more
            // of the audio before it (where it is still kept, and not part of the segment
            // before) gives soft word onsets back.
            const std::int64_t from = std::max({segment->start - kLeadInSamples, m_closedEnd, m_audioStart});
            std::string text;
            if (from < segment->start && end <= m_audioStart + static_cast<std::int64_t>(m_audio.size()))
                text = m_bundle->finals->decode(std::span<const float>(m_audio.data() + (from - m_audioStart),
                                                                       static_cast<std::size_t>(end - from)));
            else
                text = m_bundle->finals->decode(segment->samples);
            m_closedEnd = end;
            m_openStart = std::max(m_openStart, m_closedEnd);
            m_lastPreview.clear();
            m_previewedUpTo = 0;
            dropBefore(m_closedEnd);
            m_sink(RecognitionResult{std::move(text), true});
        }
    }

    void preview() {
        const auto now = Clock::now();
        const std::int64_t begin = std::max(m_openStart, m_audioStart);
        if (now < m_nextPreview || m_received - begin < static_cast<std::int64_t>(kMinPreviewSamples) ||
            m_received == m_previewedUpTo)
            return;
        std::span<const float> open(m_audio.data() + (begin - m_audioStart),
                                    static_cast<std::size_t>(m_received - begin));
        std::string text = m_bundle->previewModel().decode(open);
        const auto done = Clock::now();
        m_nextPreview = done + std::max<Clock::duration>(kPreviewInterval, 2 * (done - now));
        m_previewedUpTo = m_received;
        if (text == m_lastPreview)
            return;
        m_lastPreview = text;
        m_sink(RecognitionResult{std::move(text), false});
    }

    void dropBefore(std::int64_t index) {
        if (index <= m_audioStart)
            return;
        const auto count =
            std::min<std::int64_t>(index - m_audioStart, static_cast<std::int64_t>(m_audio.size()));
        m_audio.erase(m_audio.begin(), m_audio.begin() + count);
        m_audioStart += count;
    }

    std::shared_ptr<SherpaOnnxRecognizer::Shared> m_shared;
    std::shared_future<BundleResult> m_pending;
    Recognizer::ResultSink m_sink;
    std::shared_ptr<Bundle> m_bundle;
    std::optional<Error> m_failed;
    std::vector<float> m_audio; // the stream from m_audioStart on
    std::int64_t m_audioStart = 0;
    std::int64_t m_received = 0;  // samples of the stream so far
    std::int64_t m_closedEnd = 0; // end of the last closed segment
    std::int64_t m_openStart = 0; // where the open segment's speech began
    std::int64_t m_previewedUpTo = 0;
    bool m_inSpeech = false;
    std::string m_lastPreview;
    Clock::time_point m_nextPreview{};
};

} // namespace

SherpaOnnxRecognizer::SherpaOnnxRecognizer(Options options) : m_shared(std::make_shared<Shared>()) {
    m_shared->options = std::move(options);
    m_shared->idleThread = std::thread([shared = m_shared.get()] { shared->idleLoop(); });
}

SherpaOnnxRecognizer::~SherpaOnnxRecognizer() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    m_shared->idleThread.join();
}

std::optional<fs::path> SherpaOnnxRecognizer::locateAssets() {
    std::vector<fs::path> candidates;
    auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    if (const std::string dir = env("PELLUCAST_SPEECH_DIR"); !dir.empty())
        candidates.emplace_back(dir);
    if (const std::string dataHome = env("XDG_DATA_HOME"); !dataHome.empty() && dataHome.front() == '/')
        candidates.push_back(fs::path(dataHome) / "Pellucast" / "speech");
    else if (const std::string home = env("HOME"); !home.empty() && home.front() == '/')
        candidates.push_back(fs::path(home) / ".local" / "share" / "Pellucast" / "speech");
    std::error_code ec;
    if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec)
        candidates.push_back(exe.parent_path().parent_path() / "share" / "pellucast" / "speech");
    std::string dataDirs = env("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    std::stringstream dirs(dataDirs);
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && dir.front() == '/')
            candidates.push_back(fs::path(dir) / "pellucast" / "speech");
    for (const fs::path& candidate : candidates)
        if (fileExists(candidate / kRuntimeFolder / "libsherpa-onnx-c-api.so"))
            return candidate;
    return std::nullopt;
}

Result<ModelSpec> SherpaOnnxRecognizer::parseModelConf(std::string_view text, const fs::path& folder) {
    static const std::map<std::string, ModelFamily> families = {{"moonshine", ModelFamily::moonshine},
                                                                {"sense_voice", ModelFamily::senseVoice},
                                                                {"whisper", ModelFamily::whisper},
                                                                {"paraformer", ModelFamily::paraformer}};
    static const std::set<std::string> roles = {"encoder", "decoder", "merged_decoder", "model", "tokens"};
    auto error = [&](const std::string& what) {
        return Error{kDomain, -4, (folder / kModelConf).string() + ": " + what};
    };
    ModelSpec model;
    bool hasFamily = false;
    std::istringstream in{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        if (trim(line).empty())
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            return error("line " + std::to_string(number) + " is not \"key = value\"");
        const std::string key = trim(std::string_view(line).substr(0, eq));
        const std::string value = trim(std::string_view(line).substr(eq + 1));
        if (key == "family") {
            auto it = families.find(value);
            if (it == families.end())
                return error("unknown model family \"" + value + "\"");
            model.family = it->second;
            hasFamily = true;
        } else if (key == "language") {
            const bool plain = std::all_of(value.begin(), value.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '-' || c == '_';
            });
            if (!plain || value.size() > 16)
                return error("the language \"" + value + "\" is not a language code");
            model.language = value;
        } else if (roles.count(key)) {
            const fs::path name(value);
            const bool inside =
                !value.empty() && name.is_relative() &&
                std::none_of(name.begin(), name.end(), [](const fs::path& part) { return part == ".."; });
            if (!inside)
                return error("the " + key + " file must be named relative to the model's folder");
            model.files[key] = folder / name;
        } else {
            return error("unknown key \"" + key + "\"");
        }
    }
    if (!hasFamily)
        return error("no model family is named");
    for (const std::string& role : sherpa::requiredRoles(model.family))
        if (!model.files.count(role))
            return error("no " + role + " file is named");
    return model;
}

std::optional<std::string> SherpaOnnxRecognizer::supportedLocale(std::string_view localeId) const {
    return matchLocale(localeId, installedLocales());
}

std::vector<std::string> SherpaOnnxRecognizer::installedLocales() const {
    std::vector<std::string> locales;
    for (const auto& [locale, models] : m_shared->available())
        locales.push_back(locale);
    return locales;
}

bool SherpaOnnxRecognizer::isInstalled(const std::string& locale) const {
    return m_shared->available().count(locale) > 0;
}

std::optional<Error> SherpaOnnxRecognizer::install(const std::string& locale,
                                                   const std::function<void(double)>&) {
    return Error{kDomain, -3,
                 "No speech model for " + locale +
                     " is installed; sherpa-onnx models come from scripts/install-deps.sh (English) or a "
                     "model folder with a model.conf in the Pellucast models folder"};
}

std::optional<Error> SherpaOnnxRecognizer::prepare(const std::string& locale) {
    auto models = m_shared->available();
    auto it = models.find(locale);
    if (it == models.end())
        return Error{kDomain, -3, "No speech model for " + locale + " is installed"};
    auto bundle = m_shared->load(it->second);
    if (!bundle)
        return bundle.error();
    return std::nullopt;
}

Result<double> SherpaOnnxRecognizer::audioSampleRate(const std::string& locale) {
    if (!isInstalled(locale))
        return Error{kDomain, -3, "No speech model for " + locale + " is installed"};
    return kSampleRate;
}

Result<std::unique_ptr<RecognitionSession>>
SherpaOnnxRecognizer::startSession(const std::string& locale, const std::vector<std::string>&,
                                   ResultSink sink) {
    auto models = m_shared->available();
    auto it = models.find(locale);
    if (it == models.end())
        return Error{kDomain, -3, "No speech model for " + locale + " is installed"};
    const LocaleModels& chosen = it->second;

    auto take = [](const std::shared_ptr<Bundle>& bundle) {
        bool expected = false;
        return bundle->busy.compare_exchange_strong(expected, true);
    };
    auto inUse = [] { return Error{kDomain, -2, "The speech recogniser is already in use"}; };
    std::shared_ptr<Bundle> owned;
    bool proven = false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (auto found = m_shared->bundles.find(chosen.key()); found != m_shared->bundles.end()) {
            if (!take(found->second))
                return inUse();
            owned = found->second;
        }
        proven = m_shared->proven.count(chosen.key()) > 0;
        m_shared->activeSessions += 1;
    }
    std::shared_future<BundleResult> pending;
    if (!owned && proven) {
        // Released while idle: load again while the capture already runs.
        pending = std::async(std::launch::async, [shared = m_shared, chosen] {
                      return shared->load(chosen);
                  }).share();
    } else if (!owned) {
        BundleResult first = m_shared->load(chosen);
        if (!first || !take(first.value())) {
            m_shared->sessionEnded();
            return first ? inUse() : first.error();
        }
        owned = first.value();
    }
    return std::unique_ptr<RecognitionSession>(
        std::make_unique<SherpaSession>(m_shared, std::move(owned), std::move(pending), std::move(sink)));
}

bool SherpaOnnxRecognizer::isLoaded(const std::string& locale) const {
    auto models = m_shared->available();
    auto it = models.find(locale);
    std::lock_guard lock(m_shared->mutex);
    return it != models.end() && m_shared->bundles.count(it->second.key()) > 0;
}

int SherpaOnnxRecognizer::loadCount() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->loads;
}

void SherpaOnnxRecognizer::releaseIdleModels() {
    m_shared->releaseIdle();
}

} // namespace pellucast::platform
