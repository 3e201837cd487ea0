#include "platform/WavFileSource.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pellucast::platform {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

Result<SndfilePtr> openSoundFile(const std::string& path, SF_INFO& info) {
    info = SF_INFO{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        int code = sf_error(nullptr);
        return Error{"libsndfile", code, "Cannot read audio file '" + path + "': " + sf_error_number(code)};
    }
    if (info.samplerate <= 0 || info.channels <= 0)
        return Error{"libsndfile", SF_ERR_MALFORMED_FILE,
                     "Cannot read audio file '" + path + "': no audio format"};
    return file;
}

class FileCapture final : public AudioCapture {
  public:
    FileCapture(SndfilePtr file, SF_INFO info, WavFileSource::Pacing pacing,
                AudioSource::BufferCallback onBuffer, std::function<void()> onFinished)
        : m_file(std::move(file)), m_info(info), m_pacing(pacing), m_onBuffer(std::move(onBuffer)),
          m_onFinished(std::move(onFinished)) {
        m_thread = std::thread([this] { run(); });
    }

    ~FileCapture() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

  private:
    void run() {
        const int channels = m_info.channels;
        std::vector<float> buffer(kCaptureBufferFrames * static_cast<std::size_t>(channels));
        const auto begin = std::chrono::steady_clock::now();
        sf_count_t delivered = 0;
        for (;;) {
            if (m_pacing == WavFileSource::Pacing::realTime) {
                auto due = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(double(delivered) / m_info.samplerate));
                std::unique_lock lock(m_mutex);
                if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                    return;
            } else {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
            }
            sf_count_t frames = sf_readf_float(m_file.get(), buffer.data(), kCaptureBufferFrames);
            if (frames <= 0)
                break;
            m_onBuffer(AudioBuffer{buffer.data(), static_cast<std::size_t>(frames), channels});
            delivered += frames;
        }
        if (m_onFinished)
            m_onFinished();
    }

    SndfilePtr m_file;
    SF_INFO m_info;
    WavFileSource::Pacing m_pacing;
    AudioSource::BufferCallback m_onBuffer;
    std::function<void()> m_onFinished;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

WavFileSource::WavFileSource(std::string path, Pacing pacing, std::function<void()> onFinished)
    : m_path(std::move(path)), m_pacing(pacing), m_onFinished(std::move(onFinished)) {}

Result<AudioFormat> WavFileSource::inputFormat() {
    SF_INFO info;
    auto file = openSoundFile(m_path, info);
    if (!file)
        return file.error();
    return AudioFormat{static_cast<double>(info.samplerate), info.channels};
}

Result<std::unique_ptr<AudioCapture>> WavFileSource::start(const AudioFormat& format,
                                                           BufferCallback onBuffer) {
    SF_INFO info;
    auto file = openSoundFile(m_path, info);
    if (!file)
        return file.error();
    if (std::lround(format.sampleRate) != info.samplerate || format.channels != info.channels)
        return Error{"libsndfile", SF_ERR_UNSUPPORTED_ENCODING,
                     "Audio file '" + m_path + "' changed its format while being opened"};
    return std::unique_ptr<AudioCapture>(std::make_unique<FileCapture>(
        std::move(file.value()), info, m_pacing, std::move(onBuffer), m_onFinished));
}

} // namespace pellucast::platform
