#pragma once

// The sherpa-onnx runtime, loaded at run time from the folder the speech assets were
// installed to, and thin owners of its objects: an offline (whole-segment) recogniser
// and a voice-activity detector. Private to the sherpa backend.
//
// Threads: the library handle is immutable and shared. An OfflineModel may be asked to
// decode from several threads at once: Moonshine decodes them side by side (its runtime
// objects are only read while decoding), other families one after the other. A
// VoiceActivity belongs to one thread at a time.
// Failures: loading returns an Error naming the file and the cause (missing library,
// wrong version, missing or unreadable model); nothing here throws to its caller.

#include "platform/Error.h"
#include "platform/sherpa/SherpaOnnxCApi.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::platform::sherpa {

inline constexpr const char* kErrorDomain = "sherpa-onnx";

class Library {
  public:
    /// Loads `libsherpa-onnx-c-api.so` from `folder` (its ONNX runtime beside it) once per
    /// process and folder; refuses a library whose version is not the pinned one.
    static Result<std::shared_ptr<const Library>> load(const std::filesystem::path& folder);

    capi::CreateOfflineRecognizerFn createOfflineRecognizer = nullptr;
    capi::DestroyOfflineRecognizerFn destroyOfflineRecognizer = nullptr;
    capi::CreateOfflineStreamFn createOfflineStream = nullptr;
    capi::DestroyOfflineStreamFn destroyOfflineStream = nullptr;
    capi::AcceptWaveformOfflineFn acceptWaveformOffline = nullptr;
    capi::DecodeOfflineStreamFn decodeOfflineStream = nullptr;
    capi::GetOfflineStreamResultFn getOfflineStreamResult = nullptr;
    capi::DestroyOfflineRecognizerResultFn destroyOfflineRecognizerResult = nullptr;
    capi::CreateVoiceActivityDetectorFn createVoiceActivityDetector = nullptr;
    capi::DestroyVoiceActivityDetectorFn destroyVoiceActivityDetector = nullptr;
    capi::VadAcceptWaveformFn vadAcceptWaveform = nullptr;
    capi::VadInt32Fn vadEmpty = nullptr;
    capi::VadInt32Fn vadDetected = nullptr;
    capi::VadVoidFn vadPop = nullptr;
    capi::VadVoidFn vadReset = nullptr;
    capi::VadVoidFn vadFlush = nullptr;
    capi::VadFrontFn vadFront = nullptr;
    capi::DestroySpeechSegmentFn destroySpeechSegment = nullptr;
};

/// The model families sherpa-onnx runs that Pellucast can configure.
enum class ModelFamily { moonshine, senseVoice, whisper, paraformer, transducer };

/// The family a model.conf names ("moonshine", "sense_voice", "whisper", "paraformer",
/// "transducer"), or none.
std::optional<ModelFamily> familyNamed(std::string_view name);

/// One offline model: its family and files by role ("encoder", "merged_decoder",
/// "decoder", "joiner", "model", "tokens"), plus an optional language for the families
/// that take one and the runtime's model type for transducers ("nemo_transducer";
/// empty: the runtime's own transducer).
struct ModelSpec {
    ModelFamily family = ModelFamily::moonshine;
    std::map<std::string, std::filesystem::path> files;
    std::string language;
    std::string modelType;

    bool operator==(const ModelSpec&) const = default;
};

/// The roles a family needs, in the order they are checked.
std::vector<std::string> requiredRoles(ModelFamily family);

class OfflineModel {
  public:
    /// Loads the model on `threads` threads; a missing file or one the runtime cannot
    /// load is an Error naming it.
    static Result<std::unique_ptr<OfflineModel>> load(std::shared_ptr<const Library> library,
                                                      const ModelSpec& model, int threads);
    ~OfflineModel();
    OfflineModel(const OfflineModel&) = delete;
    OfflineModel& operator=(const OfflineModel&) = delete;

    /// The text of 16 kHz mono samples; empty for silence.
    std::string decode(std::span<const float> samples) const;

  private:
    OfflineModel(std::shared_ptr<const Library> library, const capi::OfflineRecognizer* recognizer,
                 bool concurrent)
        : m_library(std::move(library)), m_recognizer(recognizer), m_concurrent(concurrent) {}
    std::string decodeNow(std::span<const float> samples) const;

    std::shared_ptr<const Library> m_library;
    const capi::OfflineRecognizer* m_recognizer;
    const bool m_concurrent;
    mutable std::mutex m_serial; // for the families that decode one at a time
};

/// Silero voice-activity detection: speech segments cut from a stream of samples.
class VoiceActivity {
  public:
    struct Segment {
        std::int64_t start = 0; ///< index of its first sample in the stream
        std::vector<float> samples;
    };
    static constexpr int kSampleRate = 16000;

    static Result<std::unique_ptr<VoiceActivity>> load(std::shared_ptr<const Library> library,
                                                       const std::filesystem::path& sileroModel);
    ~VoiceActivity();
    VoiceActivity(const VoiceActivity&) = delete;
    VoiceActivity& operator=(const VoiceActivity&) = delete;

    void accept(std::span<const float> samples);
    /// Whether the stream is inside speech now.
    bool inSpeech() const;
    /// Ends the open segment (at the end of the input).
    void flush();
    /// The oldest closed segment not yet taken, if any.
    std::optional<Segment> takeSegment();
    /// Forgets everything: the next sample starts a new stream.
    void reset();

    /// The detector's reaction time: speech is declared this many samples after it
    /// began.
    static constexpr int kSpeechOnsetSamples = 3 * 512 + kSampleRate / 4;
    /// The silence that closes a segment.
    static constexpr int kClosingSilenceSamples = kSampleRate / 5;

  private:
    VoiceActivity(std::shared_ptr<const Library> library, const capi::VoiceActivityDetector* vad)
        : m_library(std::move(library)), m_vad(vad) {}
    std::shared_ptr<const Library> m_library;
    const capi::VoiceActivityDetector* m_vad;
};

} // namespace pellucast::platform::sherpa
