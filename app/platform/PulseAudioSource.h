#pragma once

// Microphone capture through libpulse (PulseAudio, or PipeWire's pulse server).
// Captures float32 mono at the source's native rate and delivers buffers of
// kCaptureBufferFrames frames on libpulse's mainloop thread.
//
// Threads: as AudioSource. Every wait on the server is bounded by a timeout, so a
// server that stops answering gives an Error instead of a hang.

#include "platform/AudioSource.h"

#include <string>

namespace pellucast::platform {

class PulseAudioSource final : public AudioSource {
  public:
    /// `sourceName`: a PulseAudio source name; empty means the server's default source.
    explicit PulseAudioSource(std::string sourceName = {});

    /// A server without any capture source reports a format of 0 Hz and 0 channels.
    Result<AudioFormat> inputFormat() override;
    Result<std::unique_ptr<AudioCapture>> start(const AudioFormat& format, BufferCallback onBuffer) override;
    /// `onLost` also when the stream is moved to another source (the microphone was
    /// unplugged and the server chose another one): dictation should not go on from a
    /// device the user did not pick.
    Result<std::unique_ptr<AudioCapture>> startWatched(const AudioFormat& format, BufferCallback onBuffer,
                                                       LostCallback onLost) override;

  private:
    std::string m_sourceName;
};

} // namespace pellucast::platform
