#pragma once

// An audio source that plays a sound file (WAV and the other formats libsndfile
// reads) as if it were a microphone: buffers of kCaptureBufferFrames frames in the
// file's own rate and channel count, paced in real time or as fast as the consumer
// takes them. Used by the command line and the tests.
//
// Threads: as AudioSource. Each capture runs its own reader thread; `onFinished`
// runs on that thread after the last buffer, unless the capture was stopped first.

#include "platform/AudioSource.h"

#include <functional>
#include <string>

namespace pellucast::platform {

class WavFileSource final : public AudioSource {
  public:
    enum class Pacing { realTime, asFastAsPossible };

    WavFileSource(std::string path, Pacing pacing, std::function<void()> onFinished = {});

    /// A file that cannot be opened or is not readable audio is an Error naming the file.
    Result<AudioFormat> inputFormat() override;
    /// Delivers the file's frames; `format` must be the file's own (it is not converted).
    Result<std::unique_ptr<AudioCapture>> start(const AudioFormat& format, BufferCallback onBuffer) override;

  private:
    std::string m_path;
    Pacing m_pacing;
    std::function<void()> m_onFinished;
};

} // namespace pellucast::platform
