#pragma once

// Our own declarations of the parts of the sherpa-onnx 1.13.4 C API that Pellucast
// uses. No package ships the library's header, and the struct layouts changed between
// releases, so these mirror exactly that version; SherpaOnnxLibrary refuses any other.
// Every struct embedded by value in a configuration is declared in full, in order,
// because its size places the fields after it. Private to the sherpa backend.

#include <cstdint>

namespace pellucast::platform::sherpa::capi {

inline constexpr const char* kPinnedVersion = "1.13.4";

extern "C" {

struct FeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

struct HomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};

struct OfflineTransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};
struct OfflineParaformerModelConfig {
    const char* model;
};
struct OfflineNemoEncDecCtcModelConfig {
    const char* model;
};
struct OfflineWhisperModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    const char* task;
    int32_t tail_paddings;
    int32_t enable_token_timestamps;
    int32_t enable_segment_timestamps;
};
struct OfflineCanaryModelConfig {
    const char* encoder;
    const char* decoder;
    const char* src_lang;
    const char* tgt_lang;
    int32_t use_pnc;
};
struct OfflineCohereTranscribeModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    int32_t use_punct;
    int32_t use_itn;
};
struct OfflineFireRedAsrModelConfig {
    const char* encoder;
    const char* decoder;
};
struct OfflineFireRedAsrCtcModelConfig {
    const char* model;
};
struct OfflineMoonshineModelConfig {
    const char* preprocessor;
    const char* encoder;
    const char* uncached_decoder;
    const char* cached_decoder;
    const char* merged_decoder;
};
struct OfflineTdnnModelConfig {
    const char* model;
};
struct OfflineLMConfig {
    const char* model;
    float scale;
};
struct OfflineSenseVoiceModelConfig {
    const char* model;
    const char* language;
    int32_t use_itn;
};
struct OfflineDolphinModelConfig {
    const char* model;
};
struct OfflineZipformerCtcModelConfig {
    const char* model;
};
struct OfflineWenetCtcModelConfig {
    const char* model;
};
struct OfflineOmnilingualAsrCtcModelConfig {
    const char* model;
};
struct OfflineFunASRNanoModelConfig {
    const char* encoder_adaptor;
    const char* llm;
    const char* embedding;
    const char* tokenizer;
    const char* system_prompt;
    const char* user_prompt;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* language;
    int32_t itn;
    const char* hotwords;
};
struct OfflineQwen3ASRModelConfig {
    const char* conv_frontend;
    const char* encoder;
    const char* decoder;
    const char* tokenizer;
    int32_t max_total_len;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* hotwords;
};
struct OfflineMedAsrCtcModelConfig {
    const char* model;
};

struct OfflineModelConfig {
    OfflineTransducerModelConfig transducer;
    OfflineParaformerModelConfig paraformer;
    OfflineNemoEncDecCtcModelConfig nemo_ctc;
    OfflineWhisperModelConfig whisper;
    OfflineTdnnModelConfig tdnn;
    const char* tokens;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* telespeech_ctc;
    OfflineSenseVoiceModelConfig sense_voice;
    OfflineMoonshineModelConfig moonshine;
    OfflineFireRedAsrModelConfig fire_red_asr;
    OfflineDolphinModelConfig dolphin;
    OfflineZipformerCtcModelConfig zipformer_ctc;
    OfflineCanaryModelConfig canary;
    OfflineWenetCtcModelConfig wenet_ctc;
    OfflineOmnilingualAsrCtcModelConfig omnilingual;
    OfflineMedAsrCtcModelConfig medasr;
    OfflineFunASRNanoModelConfig funasr_nano;
    OfflineFireRedAsrCtcModelConfig fire_red_asr_ctc;
    OfflineQwen3ASRModelConfig qwen3_asr;
    OfflineCohereTranscribeModelConfig cohere_transcribe;
};

struct OfflineRecognizerConfig {
    FeatureConfig feat_config;
    OfflineModelConfig model_config;
    OfflineLMConfig lm_config;
    const char* decoding_method;
    int32_t max_active_paths;
    const char* hotwords_file;
    float hotwords_score;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    HomophoneReplacerConfig hr;
};

struct OfflineRecognizerResult {
    const char* text;
    float* timestamps;
    int32_t count;
    const char* tokens;
    const char* const* tokens_arr;
    const char* json;
    const char* lang;
    const char* emotion;
    const char* event;
    float* durations;
    float* ys_log_probs;
    const float* segment_timestamps;
    const float* segment_durations;
    const char* segment_texts;
    const char* const* segment_texts_arr;
    int32_t segment_count;
};

struct SileroVadModelConfig {
    const char* model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};
struct TenVadModelConfig {
    const char* model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};
struct VadModelConfig {
    SileroVadModelConfig silero_vad;
    int32_t sample_rate;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    TenVadModelConfig ten_vad;
};

struct SpeechSegment {
    int32_t start;
    float* samples;
    int32_t n;
};

struct OfflineRecognizer;
struct OfflineStream;
struct VoiceActivityDetector;

using GetVersionStrFn = const char* (*)();
using CreateOfflineRecognizerFn = const OfflineRecognizer* (*)(const OfflineRecognizerConfig*);
using DestroyOfflineRecognizerFn = void (*)(const OfflineRecognizer*);
using CreateOfflineStreamFn = const OfflineStream* (*)(const OfflineRecognizer*);
using DestroyOfflineStreamFn = void (*)(const OfflineStream*);
using AcceptWaveformOfflineFn = void (*)(const OfflineStream*, int32_t sampleRate, const float*, int32_t n);
using DecodeOfflineStreamFn = void (*)(const OfflineRecognizer*, const OfflineStream*);
using GetOfflineStreamResultFn = const OfflineRecognizerResult* (*)(const OfflineStream*);
using DestroyOfflineRecognizerResultFn = void (*)(const OfflineRecognizerResult*);
using CreateVoiceActivityDetectorFn = const VoiceActivityDetector* (*)(const VadModelConfig*,
                                                                       float bufferSizeInSeconds);
using DestroyVoiceActivityDetectorFn = void (*)(const VoiceActivityDetector*);
using VadAcceptWaveformFn = void (*)(const VoiceActivityDetector*, const float*, int32_t n);
using VadInt32Fn = int32_t (*)(const VoiceActivityDetector*);
using VadVoidFn = void (*)(const VoiceActivityDetector*);
using VadFrontFn = const SpeechSegment* (*)(const VoiceActivityDetector*);
using DestroySpeechSegmentFn = void (*)(const SpeechSegment*);

} // extern "C"

} // namespace pellucast::platform::sherpa::capi
