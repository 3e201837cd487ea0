#pragma once

// Five animated level bars that follow the voice: each bar tracks one frequency band
// (Goertzel filters over a sample of every captured buffer), mapped from decibels to
// 0..1 between an adaptive noise floor and peak ceiling, so speech makes an uneven,
// lively pattern and steady background noise sinks towards zero.
//
// Threads: ingest() runs on the audio thread and only touches the lock-guarded latest
// levels. Everything else (bars, onBarsUpdated, the smoothing state, floor and ceiling,
// the 60 Hz tick) belongs to the thread the model lives on, the main thread; start()
// and stop() may be called from any thread and hop there.

#include "platform/AudioSource.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <mutex>

namespace pellucast {

class VoiceMeterModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<double> bars READ bars NOTIFY barsChanged)

  public:
    static constexpr int bandCount = 5;
    struct Band {
        double centreHz;
        float tiltDB;
        float weight;
    };
    static constexpr std::array<Band, bandCount> bands{{
        {180, 0, 0.84f},
        {420, 2, 0.96f},
        {920, 5.5f, 1.0f},
        {1950, 9, 0.96f},
        {3900, 12, 0.84f},
    }};

    /// Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    static double steadySeconds();

    /// The shared instance, created on first use on the calling (main) thread.
    static VoiceMeterModel& shared();
    explicit VoiceMeterModel(Clock clock = steadySeconds, QObject* parent = nullptr);

    /// The bar heights shown, five values in 0..1.
    QList<double> bars() const { return m_bars; }
    /// Called with the bars after every change; set by the application at launch.
    std::function<void(const QList<double>&)> onBarsUpdated;

    void start();
    void stop();
    bool isActive() const { return m_isActive; }

    /// Analyses a buffer of 32-bit float samples (first channel) at `sampleRate` Hz.
    void ingest(const platform::AudioBuffer& buffer, double sampleRate);

    /// One 60 Hz step; the timer calls it, tests may too.
    void tick();

    struct Levels {
        std::array<float, bandCount> bandDB;
        float broadbandDB;
        double timestamp;
    };
    Levels latestLevels() const;
    float noiseFloorDB() const { return m_noiseFloorDB; }
    float peakCeilingDB() const { return m_peakCeilingDB; }

    /// The status-bar icon: an 18 × 16 point image of the five bars in the system green,
    /// rendered at `devicePixelRatio`. Anything but five values draws five empty bars.
    static QImage renderStatusBarImage(const QList<double>& bars, qreal devicePixelRatio = 2.0);
    static QIcon renderStatusBarIcon(const QList<double>& bars);

  signals:
    void barsChanged();

  private:
    void startNow();
    void stopNow();
    void publish(const QList<double>& bars);

    Clock m_clock;
    QList<double> m_bars;
    QTimer m_timer;
    bool m_isActive = false;

    mutable std::mutex m_lock; // guards the three latest-level fields
    std::array<float, bandCount> m_latestBandDB;
    float m_latestBroadbandDB = -80;
    double m_lastSampleTimestamp = 0;

    std::array<float, bandCount> m_smoothedBars{};
    float m_noiseFloorDB = -54;
    float m_peakCeilingDB = -18;
};

} // namespace pellucast
