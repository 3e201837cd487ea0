#include "dictation/VoiceMeterModel.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace pellucast {

namespace {
constexpr double kStaleAfterSeconds = 0.18;
QList<double> zeros() {
    return QList<double>(VoiceMeterModel::bandCount, 0.0);
}
} // namespace

double VoiceMeterModel::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

VoiceMeterModel& VoiceMeterModel::shared() {
    static VoiceMeterModel* instance = new VoiceMeterModel(); // kept for the whole run
    return *instance;
}

VoiceMeterModel::VoiceMeterModel(Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_bars(zeros()) {
    m_latestBandDB.fill(-80);
    // Qt timers count whole milliseconds: 16 ms is the closest to 1/60 s.
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VoiceMeterModel::tick);
}

void VoiceMeterModel::start() {
    QMetaObject::invokeMethod(
        this, [this] { startNow(); }, Qt::QueuedConnection);
}

void VoiceMeterModel::stop() {
    QMetaObject::invokeMethod(
        this, [this] { stopNow(); }, Qt::QueuedConnection);
}

void VoiceMeterModel::startNow() {
    m_isActive = true;
    m_noiseFloorDB = -54;
    m_peakCeilingDB = -18;
    m_smoothedBars.fill(0);
    {
        std::lock_guard lock(m_lock);
        m_latestBandDB.fill(-80);
        m_latestBroadbandDB = -80;
        m_lastSampleTimestamp = m_clock();
    }
    publish(zeros());
    m_timer.start();
}

void VoiceMeterModel::stopNow() {
    m_isActive = false;
    m_timer.stop();
    m_smoothedBars.fill(0);
    publish(zeros());
}

void VoiceMeterModel::publish(const QList<double>& bars) {
    if (bars != m_bars) {
        m_bars = bars;
        emit barsChanged();
    }
    if (onBarsUpdated)
        onBarsUpdated(m_bars);
}

void VoiceMeterModel::ingest(const platform::AudioBuffer& buffer, double sampleRate) {
    if (!buffer.samples || buffer.frames == 0 || !(sampleRate > 0) || buffer.channels <= 0)
        return;
    const std::size_t n = buffer.frames;
    const std::size_t stride = n >= 256 ? n / 256 : 1;
    const std::size_t k = (n + stride - 1) / stride;
    if (k <= 15)
        return;
    const auto channels = static_cast<std::size_t>(buffer.channels);
    auto sample = [&](std::size_t j) { return buffer.samples[j * stride * channels]; };

    float peak = 0;
    float sumSquares = 0;
    for (std::size_t j = 0; j < k; ++j) {
        float x = sample(j);
        peak = std::max(peak, std::abs(x));
        sumSquares += x * x;
    }
    const float rms = std::sqrt(sumSquares / static_cast<float>(k));
    const float broadband = 20 * std::log10(std::max(0.28f * peak + 0.72f * rms, 1e-6f));

    std::array<float, bandCount> levels{};
    const double fs = sampleRate / static_cast<double>(stride);
    for (int b = 0; b < bandCount; ++b) {
        const double f = std::min(bands[b].centreHz, 0.45 * fs);
        const auto c = static_cast<float>(2 * std::cos(2 * std::numbers::pi * f / fs));
        float q1 = 0, q2 = 0;
        for (std::size_t j = 0; j < k; ++j) {
            float q0 = c * q1 - q2 + sample(j);
            q2 = q1;
            q1 = q0;
        }
        const float power = q1 * q1 + q2 * q2 - c * q1 * q2;
        const float magnitude = (2.0f / static_cast<float>(k)) * std::sqrt(std::max(power, 0.0f));
        levels[b] = 20 * std::log10(std::max(magnitude, 1e-6f)) + bands[b].tiltDB;
    }

    const double now = m_clock();
    std::lock_guard lock(m_lock);
    m_latestBandDB = levels;
    m_latestBroadbandDB = broadband;
    m_lastSampleTimestamp = now;
}

VoiceMeterModel::Levels VoiceMeterModel::latestLevels() const {
    std::lock_guard lock(m_lock);
    return Levels{m_latestBandDB, m_latestBroadbandDB, m_lastSampleTimestamp};
}

void VoiceMeterModel::tick() {
    if (!m_isActive)
        return;
    const Levels latest = latestLevels();
    const bool stale = (m_clock() - latest.timestamp) > kStaleAfterSeconds;
    const float broad = stale ? -80.0f : latest.broadbandDB;

    if (broad < m_noiseFloorDB + 5)
        m_noiseFloorDB = std::clamp(0.96f * m_noiseFloorDB + 0.04f * broad, -62.0f, -38.0f);
    else
        m_noiseFloorDB = std::min(m_noiseFloorDB + 0.015f, -40.0f);

    if (m_peakCeilingDB < broad)
        m_peakCeilingDB = std::min(broad + 1.5f, -3.0f);
    else
        m_peakCeilingDB = std::max(m_peakCeilingDB - 0.06f, -24.0f);

    const float floor = m_noiseFloorDB + 4.5f;
    const float range = std::max(m_peakCeilingDB - floor, 16.0f);
    const float level = std::clamp((broad - floor) / range, 0.0f, 1.0f);

    QList<double> next(bandCount);
    for (int i = 0; i < bandCount; ++i) {
        const float band = stale ? -80.0f : latest.bandDB[i];
        const float share = std::clamp((band - (floor - 4)) / range, 0.0f, 1.0f);
        float target = 0;
        if (level >= 0.03f)
            target = std::min(
                std::pow(std::max((0.35f * level + 0.65f * share) * bands[i].weight, 0.0f), 0.78f), 1.0f);
        const float prev = m_smoothedBars[i];
        float value = prev + (target - prev) * (prev < target ? 0.74f : 0.3f);
        if (value < 0.01f)
            value = 0;
        m_smoothedBars[i] = value;
        next[i] = value;
    }
    publish(next);
}

QImage VoiceMeterModel::renderStatusBarImage(const QList<double>& bars, qreal devicePixelRatio) {
    const QSizeF size(18, 16);
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    const QList<double> values = bars.size() == bandCount ? bars : zeros();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(52, 199, 89)); // the system green
    for (int i = 0; i < bandCount; ++i) {
        const double h = 3 + 11 * std::clamp(values[i], 0.0, 1.0);
        const double x = (size.width() - 16.7) / 2 + 3.7 * i;
        const double y = (size.height() - h) / 2;
        painter.drawRoundedRect(QRectF(x, y, 1.9, h), 0.95, 0.95);
    }
    return image;
}

QIcon VoiceMeterModel::renderStatusBarIcon(const QList<double>& bars) {
    return QIcon(QPixmap::fromImage(renderStatusBarImage(bars)));
}

} // namespace pellucast
