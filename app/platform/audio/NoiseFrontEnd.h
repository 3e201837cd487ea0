#pragma once

// Cleans microphone audio before voice-activity detection and recognition: a high-pass
// filter (rumble, desk knocks), noise suppression (fans, traffic, a café) and automatic
// gain (a quiet or distant voice), each a stage of WebRTC's audio processing that can be
// chosen on its own, so that only the stages that lower the word error rate run.
//
// Audio goes through in 10 ms frames: process() returns the complete frames cleaned so
// far, so its output lags its input by less than one frame and a call may return fewer
// (or more) samples than it took. With no stage chosen it hands its input back untouched.
//
// Threads: one front end belongs to one stream and one thread at a time.
// Failure: a configuration the library refuses leaves the front end passing audio through.

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pellucast::platform::audio {

struct FrontEndStages {
    bool highPass = false;
    /// Suppression strength from 0 (low) to 3 (very high); none: off.
    std::optional<int> noiseSuppression;
    bool gainControl = false;

    /// What dictation runs (chosen by the word error rates of the noisy-speech benchmark).
    static FrontEndStages standard();
    static FrontEndStages none() { return {}; }
    bool any() const { return highPass || noiseSuppression || gainControl; }
    /// "hp+ns2+agc", or "off".
    std::string name() const;

    bool operator==(const FrontEndStages&) const = default;
};

class NoiseFrontEnd {
  public:
    /// Mono audio at `sampleRate` (8, 16, 32 or 48 kHz), samples in [-1, 1].
    explicit NoiseFrontEnd(FrontEndStages stages, int sampleRate = 16000);
    ~NoiseFrontEnd();
    NoiseFrontEnd(const NoiseFrontEnd&) = delete;
    NoiseFrontEnd& operator=(const NoiseFrontEnd&) = delete;

    /// The cleaned samples of every frame completed by `samples`; valid until the next call.
    std::span<const float> process(std::span<const float> samples);
    /// Whether audio is changed at all (no stage chosen, or the library refused them).
    bool active() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace pellucast::platform::audio
