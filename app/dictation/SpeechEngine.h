#pragma once

// The speech engine: captures the microphone, streams the audio into the on-device
// recogniser for one locale, delivers the growing partial text while the user speaks
// and, on stop, the final transcript with a few measurements. An energy gate decides
// whether anything was said at all; without speech energy the recogniser's work is
// thrown away. It also checks (and, with a backend that can, installs) a locale's
// model ahead of time. One capture at a time.
//
// Threads: create, call and destroy the engine on the thread that runs its Qt event
// loop (the main thread); every completion and callback documented as "main thread"
// arrives there through that loop. start, stopAndFinalize, cancel and prepareAsset run
// in order on the engine's own control thread, so a stop right after a start always
// stops that capture. Audio buffers arrive on the audio source's thread, conversion
// runs on the engine's ".audio" queue, recognition on its own thread.

#include "platform/AudioSource.h"
#include "platform/Error.h"
#include "platform/Recognizer.h"
#include "settings/SpeechAssetState.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace pellucast {

using SpeechError = platform::Error;

struct SpeechSessionResult {
    std::string rawText;
    double durationSec = 0;
    std::int64_t finalizeMs = 0;
    bool hadSpeechEnergy = false;

    bool operator==(const SpeechSessionResult&) const = default;
};

class SerialQueue;

class SpeechEngine {
  public:
    using AudioLevelCallback = std::function<void(float)>;
    using AudioBufferCallback = std::function<void(const platform::AudioBuffer&, double sampleRate)>;
    using PartialTextCallback = std::function<void(const std::string&)>;

    /// Each buffer's normalised level, on the main thread.
    AudioLevelCallback onAudioLevel;
    /// Every captured buffer, synchronously on the audio thread (the receiver must be thread-safe).
    AudioBufferCallback onAudioBuffer;
    /// The growing transcript, on the main thread.
    PartialTextCallback onPartialText;
    /// The microphone went away during a capture (main thread). The capture keeps what
    /// it heard until it is stopped or cancelled.
    std::function<void(const std::string& message)> onCaptureLost;
    // The four callbacks are read once when a capture starts.

    static constexpr float voiceEnergyThreshold = 0.018f;
    static constexpr std::size_t maxContextualTerms = 100;

    static constexpr const char* errorDomain = "Pellucast";
    enum ErrorCode : int {
        localeNotSupported = 201,
        noAudioFormat = 202,
        noMicrophoneInput = 203,
        noResampler = 204,
    };
    /// The label of the conversion queue: the application's identifier + ".audio".
    static constexpr const char* audioQueueLabel = "io.pellucast.Pellucast.audio";

    SpeechEngine(std::shared_ptr<platform::AudioSource> audioSource,
                 std::shared_ptr<platform::Recognizer> recognizer);
    /// PulseAudio capture and the default recogniser (see RecognizerChoice.h).
    static std::unique_ptr<SpeechEngine> createDefault();
    /// Cancels a running capture and waits for the engine's threads.
    ~SpeechEngine();
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;

    /// Begins a capture. `done` (main thread) receives nothing on success, or the error:
    /// code 201–204 in the "Pellucast" domain, or a platform error passed through.
    /// A call while capturing succeeds at once and leaves the capture alone.
    void start(std::string localeId, std::vector<std::string> contextualTerms,
               std::function<void(std::optional<SpeechError>)> done = {});
    /// Ends the capture; `done` (main thread) receives its result, or the recogniser's
    /// error. Without a capture the result is empty.
    void stopAndFinalize(std::function<void(platform::Result<SpeechSessionResult>)> done);
    /// Ends the capture and throws away everything it heard; `done` runs on the main thread.
    void cancel(std::function<void()> done = {});
    /// Makes sure the locale's model is installed and loaded; `onState` (main thread)
    /// receives `downloading` while an install runs, then `ready`, `unsupported` or `failed`.
    void prepareAsset(std::string localeId, std::function<void(SpeechAssetState)> onState);

    /// Holds a source that can wait (a sound file) back while more than `seconds` of its
    /// audio wait for recognition, so memory does not grow with the file; 0 (the
    /// default, for microphones, which cannot wait) never holds it back. Read at start.
    void setBacklogLimit(double seconds) { m_backlogLimitSeconds = seconds; }

    /// How long the recogniser keeps an unused model loaded (none: for ever); applies
    /// at once, also to a model already idle.
    void setModelIdleRelease(std::optional<std::chrono::milliseconds> after) {
        m_recognizer->setIdleRelease(after);
    }

    /// True from a successful start until stop or cancel (as last seen by the control thread).
    bool isRecording() const { return m_isRecording.load(); }
    float peakNormalizedLevel() const;
    int activeVoiceFrames() const;

    /// The level of a buffer's first channel on a 0..1 scale (rms over up to 511 samples).
    static float computeNormalizedLevel(const platform::AudioBuffer& buffer);
    /// The text between final segments: none for Chinese and Japanese, a space otherwise.
    static std::string joinerFor(std::string_view localeId);

  private:
    struct Capture;
    struct Pipeline;
    class Analyzer;

    std::optional<SpeechError> startNow(const std::string& localeId, std::vector<std::string> terms,
                                        AudioBufferCallback onBuffer, AudioLevelCallback onLevel,
                                        PartialTextCallback onPartial,
                                        std::function<void(const std::string&)> onLost);
    /// Leaves the ended capture in `ended`, for the caller to let go once the result is out.
    platform::Result<SpeechSessionResult> stopNow(std::chrono::steady_clock::time_point stopTime,
                                                  std::unique_ptr<Capture>& ended);
    void cancelNow();
    bool isLocaleInstalled(const std::string& locale);
    void processBuffer(std::vector<float>& samples, std::size_t frames, int channels, float level);
    bool energyGateOpen() const;
    void postToMain(std::function<void()> work);

    std::shared_ptr<platform::AudioSource> m_audioSource;
    std::shared_ptr<platform::Recognizer> m_recognizer;
    std::unique_ptr<QObject> m_mainContext;
    std::atomic<bool> m_isRecording{false};
    std::atomic<double> m_backlogLimitSeconds{0};

    mutable std::mutex m_levelMutex; // written on the audio queue only
    float m_peakNormalizedLevel = 0;
    int m_activeVoiceFrames = 0;

    std::unique_ptr<Capture> m_capture;   // control thread only
    std::unique_ptr<Pipeline> m_pipeline; // audio queue only
    std::unique_ptr<SerialQueue> m_audioQueue;
    std::unique_ptr<SerialQueue> m_control;
};

} // namespace pellucast
