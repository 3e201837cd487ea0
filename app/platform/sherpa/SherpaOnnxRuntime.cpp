#include "platform/sherpa/SherpaOnnxRuntime.h"

#include "platform/FailureTexts.h"
#include "platform/sherpa/RepeatLoop.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace pellucast::platform::sherpa {

namespace fs = std::filesystem;

namespace {

Error runtimeError(std::string message) {
    return Error{kErrorDomain, -1, std::move(message)};
}

template <typename Fn> bool resolve(void* handle, const char* name, Fn& target, std::string& missing) {
    target = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!target)
        missing += missing.empty() ? name : std::string(", ") + name;
    return target != nullptr;
}

bool readable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

} // namespace

Result<std::shared_ptr<const Library>> Library::load(const fs::path& folder) {
    static std::mutex mutex;
    static std::map<fs::path, std::shared_ptr<const Library>> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(folder); it != loaded.end())
        return it->second;

    const fs::path file = folder / "libsherpa-onnx-c-api.so";
    if (!readable(file))
        return runtimeError(failure::fill(failure::runtimeMissing, {file.string()}));
    // Never closed: the ONNX runtime keeps threads and static state for the life of the
    // process, and unloading it under them is not safe.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return runtimeError(
            failure::fill(failure::runtimeLoad, {file.string(), why ? why : "unknown error"}));
    }
    auto version = reinterpret_cast<capi::GetVersionStrFn>(dlsym(handle, "SherpaOnnxGetVersionStr"));
    const char* found = version ? version() : nullptr;
    if (!found || std::strcmp(found, capi::kPinnedVersion) != 0)
        return runtimeError(failure::fill(failure::runtimeVersion,
                                          {file.string(), found ? found : "unknown", capi::kPinnedVersion}));

    auto library = std::make_shared<Library>();
    std::string missing;
    resolve(handle, "SherpaOnnxCreateOfflineRecognizer", library->createOfflineRecognizer, missing);
    resolve(handle, "SherpaOnnxDestroyOfflineRecognizer", library->destroyOfflineRecognizer, missing);
    resolve(handle, "SherpaOnnxCreateOfflineStream", library->createOfflineStream, missing);
    resolve(handle, "SherpaOnnxDestroyOfflineStream", library->destroyOfflineStream, missing);
    resolve(handle, "SherpaOnnxAcceptWaveformOffline", library->acceptWaveformOffline, missing);
    resolve(handle, "SherpaOnnxDecodeOfflineStream", library->decodeOfflineStream, missing);
    resolve(handle, "SherpaOnnxGetOfflineStreamResult", library->getOfflineStreamResult, missing);
    resolve(handle, "SherpaOnnxDestroyOfflineRecognizerResult", library->destroyOfflineRecognizerResult,
            missing);
    resolve(handle, "SherpaOnnxCreateVoiceActivityDetector", library->createVoiceActivityDetector, missing);
    resolve(handle, "SherpaOnnxDestroyVoiceActivityDetector", library->destroyVoiceActivityDetector, missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorAcceptWaveform", library->vadAcceptWaveform, missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorEmpty", library->vadEmpty, missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorDetected", library->vadDetected, missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorPop", library->vadPop, missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorReset", library->vadReset, missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorFlush", library->vadFlush, missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorFront", library->vadFront, missing);
    resolve(handle, "SherpaOnnxDestroySpeechSegment", library->destroySpeechSegment, missing);
    if (!missing.empty())
        return runtimeError(failure::fill(failure::runtimeIncomplete, {file.string(), missing}));
    loaded.emplace(folder, library);
    return std::shared_ptr<const Library>(library);
}

std::optional<ModelFamily> familyNamed(std::string_view name) {
    static const std::map<std::string_view, ModelFamily> families = {{"moonshine", ModelFamily::moonshine},
                                                                     {"sense_voice", ModelFamily::senseVoice},
                                                                     {"whisper", ModelFamily::whisper},
                                                                     {"paraformer", ModelFamily::paraformer},
                                                                     {"transducer", ModelFamily::transducer}};
    auto it = families.find(name);
    if (it == families.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> requiredRoles(ModelFamily family) {
    switch (family) {
    case ModelFamily::moonshine:
        return {"encoder", "merged_decoder", "tokens"};
    case ModelFamily::whisper:
        return {"encoder", "decoder", "tokens"};
    case ModelFamily::senseVoice:
    case ModelFamily::paraformer:
        return {"model", "tokens"};
    case ModelFamily::transducer:
        return {"encoder", "decoder", "joiner", "tokens"};
    }
    return {};
}

Result<std::unique_ptr<OfflineModel>> OfflineModel::load(std::shared_ptr<const Library> library,
                                                         const ModelSpec& model, int threads) {
    std::map<std::string, std::string> paths;
    for (const std::string& role : requiredRoles(model.family)) {
        auto it = model.files.find(role);
        if (it == model.files.end())
            return runtimeError(failure::fill(failure::modelRoleMissing, {role}));
        if (!readable(it->second))
            return runtimeError(failure::fill(failure::modelFileMissing, {it->second.string()}));
        paths[role] = it->second.string();
    }
    capi::OfflineRecognizerConfig config;
    std::memset(&config, 0, sizeof config);
    config.feat_config.sample_rate = 16000;
    config.feat_config.feature_dim = 80;
    config.model_config.tokens = paths["tokens"].c_str();
    config.model_config.num_threads = threads;
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";
    switch (model.family) {
    case ModelFamily::moonshine:
        config.model_config.moonshine.encoder = paths["encoder"].c_str();
        config.model_config.moonshine.merged_decoder = paths["merged_decoder"].c_str();
        break;
    case ModelFamily::whisper:
        config.model_config.whisper.encoder = paths["encoder"].c_str();
        config.model_config.whisper.decoder = paths["decoder"].c_str();
        config.model_config.whisper.language = model.language.c_str();
        config.model_config.whisper.task = "transcribe";
        config.model_config.whisper.tail_paddings = -1;
        break;
    case ModelFamily::senseVoice:
        config.model_config.sense_voice.model = paths["model"].c_str();
        config.model_config.sense_voice.language = model.language.empty() ? "auto" : model.language.c_str();
        config.model_config.sense_voice.use_itn = 1;
        break;
    case ModelFamily::paraformer:
        config.model_config.paraformer.model = paths["model"].c_str();
        break;
    case ModelFamily::transducer:
        config.model_config.transducer.encoder = paths["encoder"].c_str();
        config.model_config.transducer.decoder = paths["decoder"].c_str();
        config.model_config.transducer.joiner = paths["joiner"].c_str();
        if (!model.modelType.empty())
            config.model_config.model_type = model.modelType.c_str();
        break;
    }
    // The runtime reports a model it cannot read by throwing from inside the C API
    // (ONNX Runtime's exception); it is caught here rather than ending the process.
    const capi::OfflineRecognizer* recognizer = nullptr;
    try {
        recognizer = library->createOfflineRecognizer(&config);
    } catch (const std::exception& e) {
        return runtimeError(failure::fill(failure::modelFileLoad, {paths.begin()->second, e.what()}));
    } catch (...) {
        return runtimeError(failure::fill(failure::modelFileLoadUnexplained, {paths.begin()->second}));
    }
    if (!recognizer)
        return runtimeError(
            failure::fill(failure::modelRefused, {fs::path(paths.begin()->second).parent_path().string()}));
    return std::unique_ptr<OfflineModel>(
        new OfflineModel(std::move(library), recognizer, model.family == ModelFamily::moonshine));
}

OfflineModel::~OfflineModel() {
    m_library->destroyOfflineRecognizer(m_recognizer);
}

std::string OfflineModel::decode(std::span<const float> samples) const {
    if (samples.empty())
        return {};
    if (m_concurrent)
        return decodeNow(samples);
    std::lock_guard lock(m_serial);
    return decodeNow(samples);
}

std::string OfflineModel::decodeNow(std::span<const float> samples) const {
    const capi::OfflineStream* stream = m_library->createOfflineStream(m_recognizer);
    if (!stream)
        return {};
    std::string text;
    try {
        m_library->acceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
        m_library->decodeOfflineStream(m_recognizer, stream);
        if (const capi::OfflineRecognizerResult* result = m_library->getOfflineStreamResult(stream)) {
            text = dropRepeatLoop(result->text ? result->text : "");
            m_library->destroyOfflineRecognizerResult(result);
        }
    } catch (...) {
        text.clear(); // a failed decode of one segment loses that segment, not the session
    }
    m_library->destroyOfflineStream(stream);
    return text;
}

Result<std::unique_ptr<VoiceActivity>> VoiceActivity::load(std::shared_ptr<const Library> library,
                                                           const fs::path& sileroModel) {
    if (!readable(sileroModel))
        return runtimeError(failure::fill(failure::vadMissing, {sileroModel.string()}));
    const std::string model = sileroModel.string();
    capi::VadModelConfig config;
    std::memset(&config, 0, sizeof config);
    config.silero_vad.model = model.c_str();
    // Above Silero's usual 0.5: with other voices or a fan behind the speaker, the pauses
    // between sentences then close a segment more often (babble keeps the probability
    // high), and clean speech loses nothing.
    config.silero_vad.threshold = 0.6f;
    // A short pause closes a segment; the session decides which segments to decode
    // together (a lone segment may be a phrase that needs its neighbours).
    config.silero_vad.min_silence_duration = float(kClosingSilenceSamples) / kSampleRate;
    config.silero_vad.min_speech_duration = 0.25f;
    config.silero_vad.window_size = 512;
    // Longer speech is cut at its next short dip (the detector then asks for a tenth
    // of a second below a stricter level), so that long speech is decoded while the
    // user goes on rather than after the release.
    config.silero_vad.max_speech_duration = 2.0f;
    config.sample_rate = kSampleRate;
    config.num_threads = 1;
    config.provider = "cpu";
    const capi::VoiceActivityDetector* vad = nullptr;
    try {
        vad = library->createVoiceActivityDetector(&config, 60.0f);
    } catch (const std::exception& e) {
        return runtimeError(failure::fill(failure::vadLoad, {model, e.what()}));
    } catch (...) {
        return runtimeError(failure::fill(failure::vadLoadUnexplained, {model}));
    }
    if (!vad)
        return runtimeError(failure::fill(failure::vadRefused, {model}));
    return std::unique_ptr<VoiceActivity>(new VoiceActivity(std::move(library), vad));
}

VoiceActivity::~VoiceActivity() {
    m_library->destroyVoiceActivityDetector(m_vad);
}

void VoiceActivity::accept(std::span<const float> samples) {
    if (!samples.empty())
        m_library->vadAcceptWaveform(m_vad, samples.data(), static_cast<int32_t>(samples.size()));
}

bool VoiceActivity::inSpeech() const {
    return m_library->vadDetected(m_vad) != 0;
}

void VoiceActivity::flush() {
    m_library->vadFlush(m_vad);
}

std::optional<VoiceActivity::Segment> VoiceActivity::takeSegment() {
    if (m_library->vadEmpty(m_vad))
        return std::nullopt;
    Segment segment;
    if (const capi::SpeechSegment* front = m_library->vadFront(m_vad)) {
        segment.start = front->start;
        if (front->samples && front->n > 0)
            segment.samples.assign(front->samples, front->samples + front->n);
        m_library->destroySpeechSegment(front);
    }
    m_library->vadPop(m_vad);
    return segment;
}

void VoiceActivity::reset() {
    m_library->vadReset(m_vad);
}

} // namespace pellucast::platform::sherpa

#if defined(__SANITIZE_ADDRESS__)
// The ONNX runtime keeps a few blocks of its processor detection for the life of the
// process without a pointer LeakSanitizer can see; they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libonnxruntime.so\nleak:libsherpa-onnx-c-api.so\n";
}
#endif
