#pragma once

// Microphone-like audio input. A source reports the device's native format and
// starts captures; a capture is a handle whose destructor stops the stream.
//
// Threads: inputFormat() and start() may be called from any one thread at a time.
// The buffer callback runs on the source's own capture thread, one buffer at a time;
// it must return quickly (no blocking, no heavy allocation). Once the capture handle's
// destructor has returned, the callback is never called again.

#include "platform/Error.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace pellucast::platform {

/// One captured buffer: interleaved 32-bit float samples, valid only during the callback.
struct AudioBuffer {
    const float* samples = nullptr;
    std::size_t frames = 0;
    int channels = 1;
};

struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
};

/// The frame count sources aim for per delivered buffer.
inline constexpr std::size_t kCaptureBufferFrames = 1024;

/// A running capture; destroying it stops the stream.
class AudioCapture {
  public:
    virtual ~AudioCapture() = default;
};

class AudioSource {
  public:
    using BufferCallback = std::function<void(const AudioBuffer&)>;

    virtual ~AudioSource() = default;

    /// The device's native format. A device that cannot be reached is an Error; a device
    /// that is reachable but reports a rate of 0 or no channels is returned as such.
    virtual Result<AudioFormat> inputFormat() = 0;

    /// Starts delivering buffers of about kCaptureBufferFrames frames at `format.sampleRate`
    /// to `onBuffer`. Each buffer says how many channels it holds.
    virtual Result<std::unique_ptr<AudioCapture>> start(const AudioFormat& format,
                                                        BufferCallback onBuffer) = 0;

    /// The device went away or the server dropped the stream; buffers have stopped.
    using LostCallback = std::function<void(const Error&)>;
    /// `start`, and `onLost` (on the capture thread, at most once) when the capture ends
    /// on its own. Sources that cannot lose their input (a file) never call it.
    virtual Result<std::unique_ptr<AudioCapture>> startWatched(const AudioFormat& format,
                                                               BufferCallback onBuffer, LostCallback onLost) {
        (void)onLost;
        return start(format, std::move(onBuffer));
    }
};

} // namespace pellucast::platform
