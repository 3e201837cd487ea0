#include "dictation/SpeechEngine.h"

#include "dictation/RecognizerChoice.h"
#include "dictation/SerialQueue.h"
#include "dictation/TranscriptCollector.h"
#include "platform/PulseAudioSource.h"
#include "settings/Loc.h"

#include "pellucast/rules/SpeechLanguageProfile.h"

#include <QObject>

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <thread>

namespace pellucast {

using platform::AudioBuffer;
using platform::Result;

namespace {

SpeechError engineError(int code, const QString& localizedDescription) {
    return SpeechError{SpeechEngine::errorDomain, code, localizedDescription.toStdString()};
}

// The analyser's input: converted audio, buffered without limit so that nothing is
// lost while recognition catches up. For a source that can wait (a file), the capture
// thread is held back while more than a set number of input frames wait for
// recognition, so that memory follows the recogniser's pace, not the source's length.
class InputStream {
  public:
    struct Chunk {
        std::vector<float> samples;
        std::size_t inputFrames = 0; ///< the captured frames it was converted from
    };

    /// Holds the capture back past `frames` waiting input frames (0: never).
    void limitBacklog(std::size_t frames) {
        std::lock_guard lock(m_mutex);
        m_backlogLimit = frames;
    }

    /// Counts a captured buffer in, first waiting for room when the backlog is limited.
    void admit(std::size_t inputFrames) {
        std::unique_lock lock(m_mutex);
        if (m_backlogLimit > 0)
            m_room.wait(lock, [&] { return m_noWaiting || m_backlog < m_backlogLimit; });
        m_backlog += inputFrames;
    }
    /// A captured buffer that produced no chunk (dropped, or all held by the converter).
    void release(std::size_t inputFrames) {
        {
            std::lock_guard lock(m_mutex);
            m_backlog -= std::min(m_backlog, inputFrames);
        }
        m_room.notify_all();
    }
    /// Lets a waiting capture thread go (before the capture is stopped).
    void stopWaiting() {
        {
            std::lock_guard lock(m_mutex);
            m_noWaiting = true;
        }
        m_room.notify_all();
    }
    void push(Chunk chunk) {
        {
            std::lock_guard lock(m_mutex);
            if (m_finished)
                return;
            m_chunks.push_back(std::move(chunk));
        }
        m_wake.notify_one();
    }
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
    }
    void cancel() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
            m_noWaiting = true;
            m_chunks.clear();
        }
        m_wake.notify_all();
        m_room.notify_all();
    }
    /// The next chunk, waiting for one; none once the stream is finished and drained.
    std::optional<Chunk> pop() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_finished || !m_chunks.empty(); });
        if (m_chunks.empty())
            return std::nullopt;
        Chunk chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return chunk;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::size_t m_backlogLimit = 0;
    std::size_t m_backlog = 0;
    bool m_noWaiting = false;
    std::condition_variable m_wake;
    std::deque<Chunk> m_chunks;
    bool m_finished = false;
};

// Sample buffers handed from the capture thread to the audio queue are recycled, so
// the capture thread does not allocate once the capture has warmed up.
class BufferPool {
  public:
    std::vector<float> take(std::size_t size) {
        std::vector<float> buffer;
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                buffer = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        buffer.resize(size);
        return buffer;
    }
    void give(std::vector<float> buffer) {
        std::lock_guard lock(m_mutex);
        if (m_free.size() < 64)
            m_free.push_back(std::move(buffer));
    }

  private:
    std::mutex m_mutex;
    std::vector<std::vector<float>> m_free;
};

struct SrcDeleter {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};

} // namespace

// Recognition of one capture on its own thread: reads the input stream, feeds the
// recogniser session and runs the result collector on the session's results.
class SpeechEngine::Analyzer {
  public:
    Analyzer(std::shared_ptr<InputStream> input, std::string joiner, std::function<bool()> gateOpen,
             std::function<void(const std::string&)> deliver)
        : m_input(std::move(input)), m_collector(std::move(joiner), std::move(gateOpen),
                                                 [this, deliver = std::move(deliver)](const std::string& t) {
                                                     if (!m_cancelled)
                                                         deliver(t);
                                                 }) {}

    ~Analyzer() { cancelAndFinishNow(); }

    platform::Recognizer::ResultSink sink() {
        return [this](const platform::RecognitionResult& r) { m_collector.onResult(r); };
    }

    void start(std::unique_ptr<platform::RecognitionSession> session) {
        m_session = std::move(session);
        m_result = m_promise.get_future();
        m_thread = std::thread([this] { run(); });
    }

    /// Waits for the transcript (the input stream must have been finished). The session
    /// is let go later, by the destructor: work it may still wait for (a preview the
    /// release made useless) does not hold the transcript back.
    Result<std::string> value() { return m_result.get(); }

    void cancelAndFinishNow() {
        m_cancelled = true;
        m_input->cancel();
        join();
    }

  private:
    void run() {
        while (auto chunk = m_input->pop()) {
            if (m_cancelled)
                break;
            if (auto error = m_session->accept(chunk->samples)) {
                m_input->cancel();
                m_promise.set_value(*error);
                return;
            }
            m_input->release(chunk->inputFrames);
        }
        if (!m_cancelled) {
            if (auto error = m_session->finish()) {
                m_promise.set_value(*error);
                return;
            }
        }
        m_promise.set_value(m_collector.finalText());
    }

    void join() {
        if (m_thread.joinable())
            m_thread.join();
        m_session.reset(); // frees the recogniser for the next capture
    }

    std::shared_ptr<InputStream> m_input;
    TranscriptCollector m_collector;
    std::unique_ptr<platform::RecognitionSession> m_session;
    std::atomic<bool> m_cancelled{false};
    std::promise<Result<std::string>> m_promise;
    std::future<Result<std::string>> m_result;
    std::thread m_thread;
};

// Per-capture objects; the control thread owns them.
struct SpeechEngine::Capture {
    std::unique_ptr<platform::AudioCapture> audioEngine;
    std::unique_ptr<Analyzer> analyzer;
    std::shared_ptr<InputStream> inputBuilder;
    std::chrono::steady_clock::time_point startTime;
};

// Conversion state; the audio queue owns it.
struct SpeechEngine::Pipeline {
    std::unique_ptr<SRC_STATE, SrcDeleter> converter;
    double ratio = 1;
    std::shared_ptr<InputStream> input;
    std::shared_ptr<BufferPool> pool;
    std::vector<float> mono;
};

SpeechEngine::SpeechEngine(std::shared_ptr<platform::AudioSource> audioSource,
                           std::shared_ptr<platform::Recognizer> recognizer)
    : m_audioSource(std::move(audioSource)), m_recognizer(std::move(recognizer)),
      m_mainContext(std::make_unique<QObject>()),
      m_audioQueue(std::make_unique<SerialQueue>(audioQueueLabel)),
      m_control(std::make_unique<SerialQueue>("pellucast.speech")) {}

std::unique_ptr<SpeechEngine> SpeechEngine::createDefault() {
    // PELLUCAST_SPEECH_ENGINE ("moonshine", "pocketsphinx") forces one recogniser.
    const char* forced = std::getenv("PELLUCAST_SPEECH_ENGINE");
    const SpeechBackend backend =
        parseSpeechBackend(forced ? forced : "auto").value_or(SpeechBackend::automatic);
    auto recognizer =
        makeRecognizer(backend, [](const std::string& message) { qWarning("%s", message.c_str()); });
    return std::make_unique<SpeechEngine>(std::make_shared<platform::PulseAudioSource>(),
                                          std::move(recognizer));
}

SpeechEngine::~SpeechEngine() {
    m_control->sync([this] { cancelNow(); });
    m_control.reset();
    m_audioQueue.reset();
}

void SpeechEngine::postToMain(std::function<void()> work) {
    QMetaObject::invokeMethod(m_mainContext.get(), std::move(work), Qt::QueuedConnection);
}

float SpeechEngine::peakNormalizedLevel() const {
    std::lock_guard lock(m_levelMutex);
    return m_peakNormalizedLevel;
}

int SpeechEngine::activeVoiceFrames() const {
    std::lock_guard lock(m_levelMutex);
    return m_activeVoiceFrames;
}

bool SpeechEngine::energyGateOpen() const {
    std::lock_guard lock(m_levelMutex);
    return m_activeVoiceFrames >= 1 || m_peakNormalizedLevel >= voiceEnergyThreshold;
}

float SpeechEngine::computeNormalizedLevel(const AudioBuffer& buffer) {
    if (!buffer.samples || buffer.frames == 0 || buffer.channels <= 0)
        return 0;
    const std::size_t n = buffer.frames;
    const std::size_t stride = n >= 256 ? n / 256 : 1;
    const auto channels = static_cast<std::size_t>(buffer.channels);
    double sum = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; i += stride, ++k) {
        double x = buffer.samples[i * channels];
        sum += x * x;
    }
    double rms = std::sqrt(sum / static_cast<double>(k));
    return static_cast<float>(std::clamp((rms - 0.003) / 0.14, 0.0, 1.0));
}

std::string SpeechEngine::joinerFor(std::string_view localeId) {
    switch (SpeechLanguageProfile::from(localeId)) {
    case SpeechLanguageProfile::zhCN:
    case SpeechLanguageProfile::zhTW:
    case SpeechLanguageProfile::zhHK:
    case SpeechLanguageProfile::ja:
        return "";
    default:
        return " ";
    }
}

void SpeechEngine::start(std::string localeId, std::vector<std::string> contextualTerms,
                         std::function<void(std::optional<SpeechError>)> done) {
    m_control->async([this, localeId = std::move(localeId), terms = std::move(contextualTerms),
                      done = std::move(done), onBuffer = onAudioBuffer, onLevel = onAudioLevel,
                      onPartial = onPartialText, onLost = onCaptureLost]() mutable {
        std::optional<SpeechError> error =
            startNow(localeId, std::move(terms), onBuffer, onLevel, onPartial, std::move(onLost));
        if (done)
            postToMain([done = std::move(done), error = std::move(error)] { done(error); });
    });
}

void SpeechEngine::stopAndFinalize(std::function<void(Result<SpeechSessionResult>)> done) {
    const auto stopTime = std::chrono::steady_clock::now();
    m_control->async([this, stopTime, done = std::move(done)]() mutable {
        std::unique_ptr<Capture> ended;
        Result<SpeechSessionResult> result = stopNow(stopTime, ended);
        if (done)
            postToMain([done = std::move(done), result = std::move(result)] { done(result); });
        ended.reset(); // once the result is on its way
    });
}

void SpeechEngine::cancel(std::function<void()> done) {
    m_control->async([this, done = std::move(done)]() mutable {
        cancelNow();
        if (done)
            postToMain(std::move(done));
    });
}

void SpeechEngine::prepareAsset(std::string localeId, std::function<void(SpeechAssetState)> onState) {
    m_control->async([this, localeId = std::move(localeId), onState = std::move(onState)] {
        auto report = [this, &onState](SpeechAssetState state) {
            postToMain([onState, state] { onState(state); });
        };
        std::optional<std::string> locale = m_recognizer->supportedLocale(localeId);
        if (!locale)
            return report(SpeechAssetState::unsupported);
        // Loading the model now also proves it usable and spares the first dictation the wait.
        if (isLocaleInstalled(*locale))
            return report(m_recognizer->prepare(*locale) ? SpeechAssetState::failed
                                                         : SpeechAssetState::ready);
        report(SpeechAssetState::downloading);
        if (m_recognizer->install(*locale, [](double) {}))
            return report(SpeechAssetState::failed);
        bool usable = isLocaleInstalled(*locale) && !m_recognizer->prepare(*locale);
        report(usable ? SpeechAssetState::ready : SpeechAssetState::failed);
    });
}

bool SpeechEngine::isLocaleInstalled(const std::string& locale) {
    auto installed = m_recognizer->installedLocales();
    if (std::find(installed.begin(), installed.end(), locale) != installed.end())
        return true;
    return m_recognizer->isInstalled(locale);
}

std::optional<SpeechError> SpeechEngine::startNow(const std::string& localeId, std::vector<std::string> terms,
                                                  AudioBufferCallback onBuffer, AudioLevelCallback onLevel,
                                                  PartialTextCallback onPartial,
                                                  std::function<void(const std::string&)> onLost) {
    if (m_capture)
        return std::nullopt;

    std::optional<std::string> locale = m_recognizer->supportedLocale(localeId);
    if (!locale)
        return engineError(
            localeNotSupported,
            Loc::fill(Loc::lookup("Offline language not supported on this system: %@"), localeId));
    if (!m_recognizer->isInstalled(*locale))
        if (auto error = m_recognizer->install(*locale, [](double) {}))
            return error;

    Result<double> analyserRate = m_recognizer->audioSampleRate(*locale);
    if (!analyserRate)
        return analyserRate.error();
    if (!(analyserRate.value() > 0))
        return engineError(noAudioFormat, Loc::lookup("Unable to negotiate audio format"));

    auto input = std::make_shared<InputStream>();
    if (terms.size() > maxContextualTerms)
        terms.resize(maxContextualTerms);

    auto deliver = [this, onPartial](const std::string& text) {
        if (onPartial)
            postToMain([onPartial, text] { onPartial(text); });
    };
    auto analyzer = std::make_unique<Analyzer>(
        input, joinerFor(localeId), [this] { return energyGateOpen(); }, deliver);

    // The microphone starts first: what is said while the recogniser gets its session
    // ready (the very first one loads the models) waits in the input stream, so a
    // quick speaker's first word is not lost.
    Result<platform::AudioFormat> format = m_audioSource->inputFormat();
    if (!format)
        return format.error(); // the analyser's destructor cancels it
    if (!(format.value().sampleRate > 0) || format.value().channels <= 0)
        return engineError(noMicrophoneInput, Loc::lookup("No available microphone input detected"));

    const double inputRate = format.value().sampleRate;
    const double ratio = analyserRate.value() / inputRate;
    int srcError = 0;
    std::unique_ptr<SRC_STATE, SrcDeleter> converter(src_new(SRC_SINC_FASTEST, 1, &srcError));
    if (!converter || !src_is_valid_ratio(ratio))
        return engineError(noResampler, Loc::lookup("Unable to create audio resampler"));

    auto pool = std::make_shared<BufferPool>();
    m_audioQueue->sync([&] {
        {
            std::lock_guard lock(m_levelMutex);
            m_peakNormalizedLevel = 0;
            m_activeVoiceFrames = 0;
        }
        m_pipeline = std::make_unique<Pipeline>();
        m_pipeline->converter = std::move(converter);
        m_pipeline->ratio = ratio;
        m_pipeline->input = input;
        m_pipeline->pool = pool;
    });

    // The per-buffer step on the audio thread: bounded work, then one enqueue.
    input->limitBacklog(static_cast<std::size_t>(m_backlogLimitSeconds.load() * inputRate));
    auto tap = [this, onBuffer, onLevel, inputRate, pool, input](const AudioBuffer& buffer) {
        if (onBuffer)
            onBuffer(buffer, inputRate);
        float level = computeNormalizedLevel(buffer);
        if (onLevel)
            postToMain([onLevel, level] { onLevel(level); });
        if (!buffer.samples || buffer.frames == 0)
            return;
        input->admit(buffer.frames);
        std::size_t count = buffer.frames * static_cast<std::size_t>(buffer.channels);
        std::vector<float> copy = pool->take(count);
        std::copy(buffer.samples, buffer.samples + count, copy.begin());
        m_audioQueue->async([this, copy = std::move(copy), frames = buffer.frames, channels = buffer.channels,
                             level]() mutable { processBuffer(copy, frames, channels, level); });
    };
    auto lost = [this, onLost = std::move(onLost)](const platform::Error& error) {
        if (onLost)
            postToMain([onLost, message = error.localizedDescription] { onLost(message); });
    };
    auto audio = m_audioSource->startWatched(format.value(), std::move(tap), std::move(lost));
    auto stopAudio = [&] {
        input->stopWaiting();
        if (audio)
            audio.value().reset();
        m_audioQueue->sync([this] { m_pipeline.reset(); });
    };
    if (!audio) {
        stopAudio();
        return audio.error();
    }

    auto session = m_recognizer->startSession(*locale, terms, analyzer->sink());
    if (!session) {
        stopAudio();
        return session.error();
    }
    analyzer->start(std::move(session.value()));

    m_capture = std::make_unique<Capture>();
    m_capture->audioEngine = std::move(audio.value());
    m_capture->analyzer = std::move(analyzer);
    m_capture->inputBuilder = std::move(input);
    m_capture->startTime = std::chrono::steady_clock::now();
    m_isRecording = true;
    return std::nullopt;
}

// Audio queue.
void SpeechEngine::processBuffer(std::vector<float>& samples, std::size_t frames, int channels, float level) {
    if (!m_pipeline)
        return; // the capture has ended
    {
        std::lock_guard lock(m_levelMutex);
        m_peakNormalizedLevel = std::max(m_peakNormalizedLevel, level);
        if (level >= voiceEnergyThreshold)
            m_activeVoiceFrames += 1;
    }
    Pipeline& p = *m_pipeline;
    const float* mono = samples.data();
    if (channels > 1) {
        p.mono.resize(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
            p.mono[f] = sum / static_cast<float>(channels);
        }
        mono = p.mono.data();
    }
    const auto capacity = static_cast<std::uint32_t>(p.ratio * static_cast<double>(frames)) + 64u;
    std::vector<float> out(capacity);
    SRC_DATA data{};
    data.data_in = mono;
    data.input_frames = static_cast<long>(frames);
    data.data_out = out.data();
    data.output_frames = static_cast<long>(capacity);
    data.src_ratio = p.ratio;
    data.end_of_input = 0;
    int error = src_process(p.converter.get(), &data);
    p.pool->give(std::move(samples));
    if (error != 0 || data.output_frames_gen <= 0) {
        p.input->release(frames); // a buffer that cannot be converted is dropped; the capture goes on
        return;
    }
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    p.input->push({std::move(out), frames});
}

Result<SpeechSessionResult> SpeechEngine::stopNow(std::chrono::steady_clock::time_point stopTime,
                                                  std::unique_ptr<Capture>& ended) {
    if (!m_capture)
        return SpeechSessionResult{};
    m_isRecording = false;
    const double duration = std::chrono::duration<double>(stopTime - m_capture->startTime).count();

    m_capture->inputBuilder->stopWaiting();
    m_capture->audioEngine.reset();
    float peak = 0;
    int active = 0;
    m_audioQueue->sync([&] {
        // The converter keeps a few frames of history; hand them over too.
        if (m_pipeline) {
            std::vector<float> tail(256);
            SRC_DATA data{};
            data.data_out = tail.data();
            data.output_frames = static_cast<long>(tail.size());
            data.src_ratio = m_pipeline->ratio;
            data.end_of_input = 1;
            if (src_process(m_pipeline->converter.get(), &data) == 0 && data.output_frames_gen > 0) {
                tail.resize(static_cast<std::size_t>(data.output_frames_gen));
                m_pipeline->input->push({std::move(tail), 0});
            }
        }
        m_pipeline.reset();
        std::lock_guard lock(m_levelMutex);
        peak = m_peakNormalizedLevel;
        active = m_activeVoiceFrames;
    });
    const bool energy = active > 0 || peak >= voiceEnergyThreshold;

    ended = std::move(m_capture);
    Capture* capture = ended.get();
    SpeechSessionResult result;
    if (energy) {
        capture->inputBuilder->finish();
        Result<std::string> text = capture->analyzer->value();
        if (!text)
            return text.error();
        result.finalizeMs = static_cast<std::int64_t>(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopTime).count());
        result.rawText = trimmedText(text.value());
    } else {
        // Cancel before the stream ends, or the analyser would finalise what it has.
        capture->analyzer->cancelAndFinishNow();
    }
    result.durationSec = std::round(duration * 100) / 100;
    result.hadSpeechEnergy = energy;
    return result;
}

void SpeechEngine::cancelNow() {
    if (!m_capture)
        return;
    m_isRecording = false;
    m_capture->inputBuilder->stopWaiting();
    m_capture->audioEngine.reset();
    m_audioQueue->sync([this] { m_pipeline.reset(); });
    m_capture->analyzer->cancelAndFinishNow();
    m_capture.reset();
}

} // namespace pellucast
