#include "platform/PulseAudioSource.h"

#include "platform/FailureTexts.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace pellucast::platform {

namespace {

constexpr pa_usec_t kServerTimeoutUsec = 3'000'000;

// `text` is a failure text whose "%@" takes libpulse's reason.
Error pulseError(int code, const char* text) {
    return Error{"PulseAudio", code, failure::fill(text, {pa_strerror(code)})};
}

// One connection to the server with its own mainloop thread. Every member is used
// with the mainloop lock held, except construction and destruction.
class Connection {
  public:
    static Result<std::unique_ptr<Connection>> open() {
        auto c = std::unique_ptr<Connection>(new Connection);
        c->m_loop = pa_threaded_mainloop_new();
        if (!c->m_loop)
            return pulseError(PA_ERR_INTERNAL, failure::audioLoop);
        c->m_context = pa_context_new(pa_threaded_mainloop_get_api(c->m_loop), "Pellucast");
        if (!c->m_context)
            return pulseError(PA_ERR_INTERNAL, failure::audioContext);
        pa_context_set_state_callback(c->m_context, &Connection::signalLoop, c->m_loop);
        if (pa_context_connect(c->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return pulseError(pa_context_errno(c->m_context), failure::soundServerUnreachable);
        if (pa_threaded_mainloop_start(c->m_loop) < 0)
            return pulseError(PA_ERR_INTERNAL, failure::audioLoopStart);
        c->m_started = true;

        Lock lock(c->m_loop);
        bool ready = c->waitFor([&] {
            pa_context_state_t s = pa_context_get_state(c->m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!ready)
            return pulseError(PA_ERR_TIMEOUT, failure::soundServerSilent);
        if (pa_context_get_state(c->m_context) != PA_CONTEXT_READY)
            return pulseError(pa_context_errno(c->m_context), failure::soundServerUnreachable);
        return c;
    }

    ~Connection() {
        if (m_context) {
            if (m_started)
                pa_threaded_mainloop_lock(m_loop);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            if (m_started)
                pa_threaded_mainloop_unlock(m_loop);
        }
        if (m_loop) {
            if (m_started)
                pa_threaded_mainloop_stop(m_loop);
            pa_threaded_mainloop_free(m_loop);
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }

    /// Whether the server still talks to it (takes the lock).
    bool ready() {
        Lock lock(m_loop);
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    class Lock {
      public:
        explicit Lock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* m_loop;
    };

    /// With the lock held: waits until `done()` holds; false when the server took too long.
    template <typename Pred> bool waitFor(Pred done) {
        Timeout timeout{m_loop, false};
        pa_time_event* timer = pa_context_rttime_new(m_context, pa_rtclock_now() + kServerTimeoutUsec,
                                                     &Connection::onTimeout, &timeout);
        while (!done() && !timeout.fired)
            pa_threaded_mainloop_wait(m_loop);
        if (timer)
            pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
        return done();
    }

    template <typename Object> static void signalLoop(Object*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

  private:
    Connection() = default;

    struct Timeout {
        pa_threaded_mainloop* loop;
        bool fired;
    };
    static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* t = static_cast<Timeout*>(userdata);
        t->fired = true;
        pa_threaded_mainloop_signal(t->loop, 0);
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
};

// A recording stream that regroups whatever libpulse hands over into fixed-size
// buffers, so the consumer sees steady ~1024-frame buffers without allocation.
class PulseCapture final : public AudioCapture {
  public:
    PulseCapture(std::unique_ptr<Connection> connection, AudioSource::BufferCallback onBuffer,
                 AudioSource::LostCallback onLost)
        : m_connection(std::move(connection)), m_onBuffer(std::move(onBuffer)), m_onLost(std::move(onLost)),
          m_pending(kCaptureBufferFrames) {}

    ~PulseCapture() override {
        if (m_stream) {
            Connection::Lock lock(m_connection->loop());
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
            if (m_sourceQuery) {
                pa_operation_cancel(m_sourceQuery);
                pa_operation_unref(m_sourceQuery);
            }
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        m_connection.reset(); // joins the mainloop thread: no callback after this
    }

    std::optional<Error> connect(const std::string& sourceName, double sampleRate) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(std::lround(sampleRate)), 1};
        if (!pa_sample_spec_valid(&spec))
            return pulseError(PA_ERR_NOTSUPPORTED, failure::captureFormat);
        Connection::Lock lock(m_connection->loop());
        m_stream = pa_stream_new(m_connection->context(), "Dictation", &spec, nullptr);
        if (!m_stream)
            return pulseError(pa_context_errno(m_connection->context()), failure::recordingStream);
        pa_stream_set_state_callback(m_stream, &Connection::signalLoop<pa_stream>, m_connection->loop());
        pa_stream_set_read_callback(m_stream, &PulseCapture::onReadable, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        // Small fragments (10 ms) with the source's latency adjusted to them: without the
        // adjustment a source may run at its default latency (two seconds for a sink's
        // monitor) and hand the stream nothing before its next block.
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10'000, &spec));
        const char* device = sourceName.empty() ? nullptr : sourceName.c_str();
        if (pa_stream_connect_record(m_stream, device, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            return pulseError(pa_context_errno(m_connection->context()), failure::recordingStart);
        bool settled = m_connection->waitFor([&] {
            pa_stream_state_t s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!settled)
            return pulseError(PA_ERR_TIMEOUT, failure::recordingStreamSilent);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return pulseError(pa_context_errno(m_connection->context()), failure::recordingStart);
        // From now on a failed stream (or server) or a move to another source is a loss.
        pa_stream_set_state_callback(m_stream, &PulseCapture::onStateChanged, this);
        m_sourceIndex = pa_stream_get_device_index(m_stream);
        pa_stream_set_moved_callback(m_stream, &PulseCapture::onMoved, this);
        return std::nullopt;
    }

  private:
    // Mainloop thread, lock held.
    static void onStateChanged(pa_stream* stream, void* userdata) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            static_cast<PulseCapture*>(userdata)->lost();
    }

    // The server moves a stream when its source goes away (to the fallback source, often
    // a speaker's monitor) and when the user picks another microphone in the sound
    // settings. Only the first is a loss: whether the old source still exists tells.
    static void onMoved(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseCapture*>(userdata);
        const std::uint32_t previous = self->m_sourceIndex;
        self->m_sourceIndex = pa_stream_get_device_index(stream);
        if (self->m_sourceQuery || previous == PA_INVALID_INDEX)
            return;
        self->m_previousSourceFound = false;
        self->m_sourceQuery = pa_context_get_source_info_by_index(self->m_connection->context(), previous,
                                                                  &PulseCapture::onPreviousSource, self);
        if (!self->m_sourceQuery)
            self->lost();
    }

    static void onPreviousSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseCapture*>(userdata);
        if (eol == 0) {
            self->m_previousSourceFound = self->m_previousSourceFound || info != nullptr;
            return;
        }
        pa_operation_unref(self->m_sourceQuery);
        self->m_sourceQuery = nullptr;
        if (!self->m_previousSourceFound)
            self->lost();
    }

    void lost() {
        if (m_lost)
            return;
        m_lost = true;
        if (m_stream)
            pa_stream_set_read_callback(m_stream, nullptr, nullptr); // nothing more from elsewhere
        if (m_onLost)
            m_onLost(Error{"PulseAudio", PA_ERR_NOENTITY, failure::microphoneGone});
    }

    // Mainloop thread, lock held.
    static void onReadable(pa_stream* stream, size_t, void* userdata) {
        auto* self = static_cast<PulseCapture*>(userdata);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (data) // null data with a length is a hole in the stream: nothing to deliver
                self->append(static_cast<const float*>(data), bytes / sizeof(float));
            pa_stream_drop(stream);
        }
    }

    void append(const float* samples, std::size_t count) {
        while (count > 0) {
            std::size_t take = std::min(count, m_pending.size() - m_filled);
            std::memcpy(m_pending.data() + m_filled, samples, take * sizeof(float));
            m_filled += take;
            samples += take;
            count -= take;
            if (m_filled == m_pending.size()) {
                m_onBuffer(AudioBuffer{m_pending.data(), m_filled, 1});
                m_filled = 0;
            }
        }
    }

    std::unique_ptr<Connection> m_connection;
    AudioSource::BufferCallback m_onBuffer;
    AudioSource::LostCallback m_onLost;
    bool m_lost = false;
    std::uint32_t m_sourceIndex = PA_INVALID_INDEX;
    pa_operation* m_sourceQuery = nullptr; // is the source we were moved from still there?
    bool m_previousSourceFound = false;
    pa_stream* m_stream = nullptr;
    std::vector<float> m_pending;
    std::size_t m_filled = 0;
};

} // namespace

struct PulseAudioSource::Kept {
    std::mutex mutex;
    std::unique_ptr<Connection> connection;

    void keep(std::unique_ptr<Connection> c) {
        std::lock_guard lock(mutex);
        connection = std::move(c);
    }
    /// The kept connection if the server still talks to it, else a new one.
    Result<std::unique_ptr<Connection>> take() {
        std::unique_ptr<Connection> kept;
        {
            std::lock_guard lock(mutex);
            kept = std::move(connection);
        }
        if (kept && kept->ready())
            return kept;
        kept.reset();
        return Connection::open();
    }
};

PulseAudioSource::PulseAudioSource(std::string sourceName)
    : m_sourceName(std::move(sourceName)), m_kept(std::make_unique<Kept>()) {}

PulseAudioSource::~PulseAudioSource() = default;

Result<AudioFormat> PulseAudioSource::inputFormat() {
    auto connection = m_kept->take();
    if (!connection)
        return connection.error();
    Connection& c = *connection.value();

    struct Query {
        pa_threaded_mainloop* loop;
        bool done = false;
        bool found = false;
        pa_sample_spec spec{};
    } query{c.loop()};
    auto onInfo = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (eol == 0 && info) {
            q->found = true;
            q->spec = info->sample_spec;
        } else {
            q->done = true;
        }
        pa_threaded_mainloop_signal(q->loop, 0);
    };

    Result<AudioFormat> format = [&]() -> Result<AudioFormat> {
        Connection::Lock lock(c.loop());
        const char* name = m_sourceName.empty() ? "@DEFAULT_SOURCE@" : m_sourceName.c_str();
        pa_operation* op = pa_context_get_source_info_by_name(c.context(), name, onInfo, &query);
        if (!op)
            return pulseError(pa_context_errno(c.context()), failure::inputQuery);
        bool answered = c.waitFor([&] { return query.done; });
        if (!answered)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!answered)
            return pulseError(PA_ERR_TIMEOUT, failure::inputQuerySilent);
        // No such source (a server without any input) reads as a device without a format.
        if (!query.found)
            return AudioFormat{0, 0};
        return AudioFormat{static_cast<double>(query.spec.rate), static_cast<int>(query.spec.channels)};
    }();
    // A capture usually follows at once: it need not connect again.
    if (format && format.value().sampleRate > 0)
        m_kept->keep(std::move(connection.value()));
    return format;
}

Result<std::unique_ptr<AudioCapture>> PulseAudioSource::start(const AudioFormat& format,
                                                              BufferCallback onBuffer) {
    return startWatched(format, std::move(onBuffer), {});
}

Result<std::unique_ptr<AudioCapture>>
PulseAudioSource::startWatched(const AudioFormat& format, BufferCallback onBuffer, LostCallback onLost) {
    auto connection = m_kept->take();
    if (!connection)
        return connection.error();
    auto capture =
        std::make_unique<PulseCapture>(std::move(connection.value()), std::move(onBuffer), std::move(onLost));
    if (auto error = capture->connect(m_sourceName, format.sampleRate))
        return *error;
    return std::unique_ptr<AudioCapture>(std::move(capture));
}

} // namespace pellucast::platform
