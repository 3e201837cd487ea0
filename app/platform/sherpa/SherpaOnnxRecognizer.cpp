#include "platform/sherpa/SherpaOnnxRecognizer.h"

#include "platform/FailureTexts.h"
#include "platform/LocaleId.h"
#include "platform/sherpa/SegmentPlanner.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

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
    // When the folder's model.conf was written: a pack removed and installed again in
    // the same folder must not be served by the models loaded from the old one.
    std::string stamp;

    std::string key() const { return finals.files.begin()->second.parent_path().string() + "@" + stamp; }
};

ModelSpec moonshine(const fs::path& folder) {
    return ModelSpec{ModelFamily::moonshine,
                     {{"encoder", folder / "encoder_model.onnx"},
                      {"merged_decoder", folder / "decoder_model_merged.onnx"},
                      {"tokens", folder / "tokens.txt"}},
                     "",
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
                         moonshine(options.assetDir / "moonshine-tiny-en"), runtime, vad, ""};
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
        if (model && complete(model.value())) {
            const auto written = fs::last_write_time(conf, ec).time_since_epoch().count();
            out[locale->canonical()] =
                LocaleModels{model.value(), std::nullopt, runtime, vad, std::to_string(written)};
        }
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
        if (!bundles.empty() && options.idleRelease && now >= lastUse + *options.idleRelease) {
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
        if (!bundles.empty() && options.idleRelease)
            due = lastUse + *options.idleRelease;
        if (holdsUsedModels())
            due = std::min(due, lastUse + options.freshLoadAfter);
        if (trimPending)
            due = std::min(due, lastUse + kTrimDelay);
        wake.wait_until(lock, due);
    }
}

namespace {

using sherpa::SegmentPlanner;
using sherpa::Span;

// Decodes spans of the stream with the final model on a thread of its own, so that the
// session's thread goes on detecting and previewing while the user speaks. A job still
// waiting can be run by the session's thread instead (at the end, so both cores work).
class FinalDecoder {
  public:
    struct Job {
        explicit Job(Span s, std::vector<float> audio) : span(s), samples(std::move(audio)) {}
        const Span span;
        std::vector<float> samples;
        // Guarded by the decoder's mutex:
        bool started = false;
        bool done = false;
        std::string text;
    };
    using JobPtr = std::shared_ptr<Job>;

    explicit FinalDecoder(const sherpa::OfflineModel& model) : m_model(model) {
        m_thread = std::thread([this] { work(); });
    }
    ~FinalDecoder() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FinalDecoder(const FinalDecoder&) = delete;
    FinalDecoder& operator=(const FinalDecoder&) = delete;

    JobPtr submit(Span span, std::vector<float> samples) {
        auto job = std::make_shared<Job>(span, std::move(samples));
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(job);
        }
        m_wake.notify_all();
        return job;
    }

    /// Takes a job out of the queue unless it has started already.
    void withdraw(const JobPtr& job) {
        std::lock_guard lock(m_mutex);
        std::erase(m_queue, job);
    }

    bool isDone(const JobPtr& job) const {
        std::lock_guard lock(m_mutex);
        return job->done;
    }

    /// The job's text once decoded; meanwhile runs waiting jobs on the caller's thread.
    std::string await(const JobPtr& job) {
        std::unique_lock lock(m_mutex);
        while (!job->done) {
            if (m_queue.empty()) {
                m_wake.wait(lock);
                continue;
            }
            run(lock);
        }
        return job->text;
    }

  private:
    void work() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            run(lock);
        }
    }

    // Decodes the oldest waiting job with the lock released.
    void run(std::unique_lock<std::mutex>& lock) {
        JobPtr job = m_queue.front();
        m_queue.pop_front();
        job->started = true;
        lock.unlock();
        std::string text = m_model.decode(job->samples);
        lock.lock();
        job->text = std::move(text);
        job->done = true;
        job->samples = {};
        m_wake.notify_all();
    }

    const sherpa::OfflineModel& m_model;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<JobPtr> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

// Previews the open audio on a thread of its own, one at a time, so that neither the
// detector nor the release waits for one: a preview still running when the user
// releases is left to finish on its own and its text is dropped.
class PreviewDecoder {
  public:
    struct Done {
        std::int64_t from = 0; ///< the stream index its audio began at
        std::int64_t upTo = 0; ///< one past its last sample
        std::string text;
        Clock::time_point began, ended;
    };

    explicit PreviewDecoder(const sherpa::OfflineModel& model) : m_model(model) {
        m_thread = std::thread([this] { work(); });
    }
    ~PreviewDecoder() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    PreviewDecoder(const PreviewDecoder&) = delete;
    PreviewDecoder& operator=(const PreviewDecoder&) = delete;

    bool running() const {
        std::lock_guard lock(m_mutex);
        return m_job.has_value();
    }

    /// Starts a preview unless one is running.
    void submit(std::int64_t from, std::vector<float> samples) {
        {
            std::lock_guard lock(m_mutex);
            if (m_job)
                return;
            m_job = Job{from, std::move(samples)};
        }
        m_wake.notify_all();
    }

    /// The last preview's outcome, once.
    std::optional<Done> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_done, std::nullopt);
    }

  private:
    struct Job {
        std::int64_t from = 0;
        std::vector<float> samples;
    };

    void work() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_stopping || m_job.has_value(); });
            if (m_stopping)
                return;
            const std::int64_t from = m_job->from;
            const auto upTo = from + static_cast<std::int64_t>(m_job->samples.size());
            std::vector<float> samples = std::move(m_job->samples);
            lock.unlock();
            const auto began = Clock::now();
            std::string text = m_model.decode(samples);
            const auto ended = Clock::now();
            samples = {};
            lock.lock();
            m_done = Done{from, upTo, std::move(text), began, ended};
            m_job.reset();
        }
    }

    const sherpa::OfflineModel& m_model;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    std::optional<Done> m_done;
    bool m_stopping = false;
    std::thread m_thread;
};

constexpr SegmentPlanner::Tuning kPlan{
    // The detector starts a segment just before the speech it heard; a little more of
    // the audio before it gives soft word onsets back, a little after it soft endings.
    .leadIn = sherpa::VoiceActivity::kSampleRate / 4,
    .tail = sherpa::VoiceActivity::kSampleRate / 10,
    .commitLength = 2 * sherpa::VoiceActivity::kSampleRate,
    .closingPause = sherpa::VoiceActivity::kSampleRate / 2,
    // Speech the detector has not closed after three seconds is cut at its quietest
    // stretch within the last one and a half (see kCutDip), not in the last fifth,
    // where a word may be starting.
    .longSpeech = 3 * sherpa::VoiceActivity::kSampleRate,
    .cutWindow = sherpa::VoiceActivity::kSampleRate * 3 / 2,
    .cutGuard = sherpa::VoiceActivity::kSampleRate / 5,
};
// A cut lands only in a stretch of 150 ms whose energy is at most 2 % of the speech
// around it: a gap between words. Shorter or shallower dips are as often the closure
// of a stop inside a word ("respec|table"), and a word cut in two costs more than a
// longer tail.
constexpr std::int64_t kCutFrame = sherpa::VoiceActivity::kSampleRate * 3 / 20;
constexpr double kCutDip = 0.02;

// The preview of the open audio goes stale within half a second or so; the longer the
// audio, the dearer each preview (Moonshine's cost grows faster than its length), so
// the interval grows with it, and previews never take more than a fifth of the time.
constexpr sherpa::PreviewPacer::Tuning kPreviewPacing{
    .interval = std::chrono::milliseconds(250),
    .perSecond = std::chrono::milliseconds(100),
    .costFactor = 5,
    .minSamples = sherpa::VoiceActivity::kSampleRate * 3 / 10,
    .sampleRate = sherpa::VoiceActivity::kSampleRate,
};

// One capture: voice activity cuts the stream into segments, the planner groups them
// into final results decoded in the background while the user speaks; the audio not yet
// final is previewed.
class SherpaSession final : public RecognitionSession {
  public:
    /// With `owned` (already marked busy) the session starts at once; otherwise it takes
    /// the bundle `pending` delivers when the first audio arrives.
    SherpaSession(std::shared_ptr<SherpaOnnxRecognizer::Shared> shared, std::shared_ptr<Bundle> owned,
                  std::shared_future<BundleResult> pending, Recognizer::ResultSink sink)
        : m_shared(std::move(shared)), m_pending(std::move(pending)), m_sink(std::move(sink)),
          m_bundle(std::move(owned)) {
        if (m_bundle)
            begin();
    }

    ~SherpaSession() override {
        m_previews.reset(); // their threads decode with the bundle's models
        m_decoder.reset();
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
        samples = m_frontEnd.process(samples);
        m_audio.insert(m_audio.end(), samples.begin(), samples.end());
        m_received += static_cast<std::int64_t>(samples.size());
        m_bundle->vad->accept(samples);
        takeSegments();
        const bool speech = m_bundle->vad->inSpeech();
        if (speech && !m_inSpeech)
            m_openStart =
                std::max(m_planner.committedEnd(), m_received - static_cast<std::int64_t>(samples.size()) -
                                                       sherpa::VoiceActivity::kSpeechOnsetSamples);
        m_inSpeech = speech;
        if (auto action = m_planner.advanced(m_received, speech))
            act(*action);
        if (speech)
            cutLongSpeech();
        emitReady();
        showPreview();
        if (speech || (m_previewedUpTo == 0 && (m_planner.pending() || !m_committed.empty())))
            preview();
        dropBefore(keepFrom());
        return std::nullopt;
    }

    std::optional<Error> finish() override {
        if (auto error = ready())
            return error;
        // What was decoded ahead stays final as it is; only the open speech is left.
        if (auto action = m_planner.released())
            act(*action);
        m_bundle->vad->flush();
        takeSegments();
        if (auto action = m_planner.finished())
            act(*action);
        if (m_speculation)
            m_decoder->withdraw(m_speculation);
        m_speculation.reset();
        for (const auto& job : m_committed)
            m_sink(RecognitionResult{m_decoder->await(job), true});
        m_committed.clear();
        return std::nullopt;
    }

  private:
    void begin() {
        m_bundle->vad->reset();
        m_decoder = std::make_unique<FinalDecoder>(*m_bundle->finals);
        if (m_shared->options.livePreviews)
            m_previews = std::make_unique<PreviewDecoder>(m_bundle->previewModel());
    }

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
            return m_failed = Error{kDomain, -2, failure::recogniserBusy};
        m_bundle = loaded.value();
        begin();
        return std::nullopt;
    }

    void takeSegments() {
        while (auto segment = m_bundle->vad->takeSegment()) {
            const std::int64_t end = segment->start + static_cast<std::int64_t>(segment->samples.size());
            if (auto action = m_planner.segmentClosed(segment->start, end, m_received))
                act(*action);
        }
    }

    void act(const SegmentPlanner::Action& action) {
        if (m_speculation && action.kind == SegmentPlanner::Action::Kind::commit &&
            m_speculation->span == action.span) {
            // The user stopped where the speculation began: its result is the final one.
            m_committed.push_back(std::move(m_speculation));
            m_speculation.reset();
            return;
        }
        if (m_speculation)
            m_decoder->withdraw(m_speculation); // the group grew: that span is stale
        m_speculation.reset();
        auto job = m_decoder->submit(action.span, samplesOf(action.span));
        if (action.kind == SegmentPlanner::Action::Kind::commit)
            m_committed.push_back(std::move(job));
        else
            m_speculation = std::move(job);
    }

    void emitReady() {
        while (!m_committed.empty() && m_decoder->isDone(m_committed.front())) {
            m_sink(RecognitionResult{m_decoder->await(m_committed.front()), true});
            m_committed.pop_front();
            m_lastPreview.clear();
            m_previewedUpTo = 0;
        }
    }

    std::vector<float> samplesOf(Span span) const {
        const std::int64_t end = m_audioStart + static_cast<std::int64_t>(m_audio.size());
        const std::int64_t from = std::clamp(span.from, m_audioStart, end);
        const std::int64_t to = std::clamp(span.to, from, end);
        return std::vector<float>(m_audio.begin() + (from - m_audioStart),
                                  m_audio.begin() + (to - m_audioStart));
    }

    // Where the text not yet delivered as final begins.
    std::int64_t previewFrom() const {
        if (!m_committed.empty())
            return m_committed.front()->span.from;
        if (auto pending = m_planner.pending())
            return pending->from;
        return std::max(m_openStart, m_planner.committedEnd());
    }

    std::int64_t keepFrom() const {
        // Between segments only the detector's look-back (and the lead-in) is worth keeping.
        std::int64_t from = m_received - sherpa::VoiceActivity::kSpeechOnsetSamples - kPlan.leadIn -
                            sherpa::VoiceActivity::kSampleRate;
        if (!m_committed.empty() || m_planner.pending() || m_inSpeech)
            from = std::min(from, previewFrom());
        if (m_inSpeech)
            from = std::min(from, m_openStart - kPlan.leadIn);
        return from;
    }

    void preview() {
        if (!m_previews)
            return;
        const std::int64_t begin = std::max(previewFrom(), m_audioStart);
        if (m_received == m_previewedUpTo || !m_pacer.due(Clock::now(), m_received - begin, m_previews->running()))
            return;
        m_previews->submit(begin, samplesOf(Span{begin, m_received}));
        m_previewedUpTo = m_received;
    }

    // The preview that finished, unless a final result has taken its audio meanwhile.
    void showPreview() {
        auto done = m_previews ? m_previews->take() : std::nullopt;
        if (!done)
            return;
        m_pacer.finished(done->began, done->ended, done->upTo - done->from);
        if (done->from != std::max(previewFrom(), m_audioStart) || done->text == m_lastPreview)
            return;
        m_lastPreview = done->text;
        m_sink(RecognitionResult{std::move(done->text), false});
    }

    // Speech that goes on too long without a pause is cut at its quietest point, so that
    // it is decoded while the user speaks.
    void cutLongSpeech() {
        auto window = m_planner.cutDue(m_openStart, m_received);
        if (!window)
            return;
        const std::vector<float> samples = samplesOf(*window);
        const auto quiet = sherpa::quietestPoint(samples, kCutFrame, kCutDip);
        if (!quiet)
            return; // no gap yet: the window moves on with the audio
        const std::int64_t at = window->from + *quiet;
        act(m_planner.cutAt(m_openStart, at));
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
    audio::NoiseFrontEnd m_frontEnd{m_shared->options.frontEnd};
    std::shared_ptr<Bundle> m_bundle;
    std::unique_ptr<FinalDecoder> m_decoder; // after m_bundle: it goes first
    std::unique_ptr<PreviewDecoder> m_previews;
    sherpa::PreviewPacer m_pacer{kPreviewPacing};
    std::optional<Error> m_failed;
    SegmentPlanner m_planner{kPlan};
    FinalDecoder::JobPtr m_speculation;           // the pending group decoded ahead of time
    std::deque<FinalDecoder::JobPtr> m_committed; // final results not yet delivered, in order
    std::vector<float> m_audio;                   // the stream from m_audioStart on
    std::int64_t m_audioStart = 0;
    std::int64_t m_received = 0;  // samples of the stream so far
    std::int64_t m_openStart = 0; // where the speech heard now began
    std::int64_t m_previewedUpTo = 0;
    bool m_inSpeech = false;
    std::string m_lastPreview;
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
    static const std::set<std::string> roles = {"encoder", "decoder", "merged_decoder", "joiner", "model",
                                                "tokens"};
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
            auto family = sherpa::familyNamed(value);
            if (!family)
                return error("unknown model family \"" + value + "\"");
            model.family = *family;
            hasFamily = true;
        } else if (key == "pack") {
            // Which voice pack wrote the folder; the recogniser has no use for it.
        } else if (key == "model_type") {
            if (value != "nemo_transducer" && value != "transducer")
                return error("unknown model type \"" + value + "\"");
            model.modelType = value;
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
    return Error{kDomain, -3, failure::fill(failure::noSherpaModel, {locale, locale})};
}

std::optional<Error> SherpaOnnxRecognizer::prepare(const std::string& locale) {
    auto models = m_shared->available();
    auto it = models.find(locale);
    if (it == models.end())
        return Error{kDomain, -3, failure::fill(failure::noModel, {locale})};
    auto bundle = m_shared->load(it->second);
    if (!bundle)
        return bundle.error();
    return std::nullopt;
}

Result<double> SherpaOnnxRecognizer::audioSampleRate(const std::string& locale) {
    if (!isInstalled(locale))
        return Error{kDomain, -3, failure::fill(failure::noModel, {locale})};
    return kSampleRate;
}

Result<std::unique_ptr<RecognitionSession>>
SherpaOnnxRecognizer::startSession(const std::string& locale, const std::vector<std::string>&,
                                   ResultSink sink) {
    auto models = m_shared->available();
    auto it = models.find(locale);
    if (it == models.end())
        return Error{kDomain, -3, failure::fill(failure::noModel, {locale})};
    const LocaleModels& chosen = it->second;

    auto take = [](const std::shared_ptr<Bundle>& bundle) {
        bool expected = false;
        return bundle->busy.compare_exchange_strong(expected, true);
    };
    auto inUse = [] { return Error{kDomain, -2, failure::recogniserBusy}; };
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

void SherpaOnnxRecognizer::setIdleRelease(std::optional<std::chrono::milliseconds> after) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->options.idleRelease = after;
    }
    // The idle thread may be waiting for the old deadline, or for ever.
    m_shared->wake.notify_all();
}

int SherpaOnnxRecognizer::loadCount() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->loads;
}

void SherpaOnnxRecognizer::releaseIdleModels() {
    m_shared->releaseIdle();
}

} // namespace pellucast::platform
