#pragma once

// Microphone capture through libpulse (PulseAudio, or PipeWire's pulse server).
// Captures float32 mono at the source's native rate and delivers buffers of
// kCaptureBufferFrames frames on libpulse's mainloop thread.
//
// Starting is quick, so a speaker who begins right after the key press is heard: the
// connection that asked for the input format is kept for the capture that follows, and
// the stream asks for small fragments without waiting for the server to adjust the
// source's latency.
//
// Threads: as AudioSource. Every wait on the server is bounded by a timeout, so a
// server that stops answering gives an Error instead of a hang.

#include "platform/AudioSource.h"

#include <memory>
#include <string>

namespace pellucast::platform {

class PulseAudioSource final : public AudioSource {
  public:
    /// `sourceName`: a PulseAudio source name; empty means the server's default source.
    explicit PulseAudioSource(std::string sourceName = {});

    /// A server without any capture source reports a format of 0 Hz and 0 channels.
    Result<AudioFormat> inputFormat() override;
    Result<std::unique_ptr<AudioCapture>> start(const AudioFormat& format, BufferCallback onBuffer) override;
    /// `onLost` also when the server moves the stream to another source because its own
    /// went away (dictation should not go on from a device the user did not pick); a
    /// move the user asked for, with the old source still there, is no loss.
    Result<std::unique_ptr<AudioCapture>> startWatched(const AudioFormat& format, BufferCallback onBuffer,
                                                       LostCallback onLost) override;

    ~PulseAudioSource() override;

  private:
    struct Kept;
    std::string m_sourceName;
    std::unique_ptr<Kept> m_kept; // the connection inputFormat opened, for the next start
};

} // namespace pellucast::platform
