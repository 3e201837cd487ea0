// The voice meter's numbers: analysis of a buffer, the adaptive floor and ceiling,
// the attack and release of the bars, staleness, and the status-bar image.

#include "QtTestSupport.h"

#include "dictation/VoiceMeterModel.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cmath>
#include <thread>

using namespace pellucast;
using platform::AudioBuffer;

namespace {

std::vector<float> tone(double hz, double rate, std::size_t frames, float amplitude) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * 3.141592653589793 * hz * double(i) / rate));
    return s;
}

struct Meter : ::testing::Test {
    double now = 1000;
    VoiceMeterModel meter{[this] { return now; }};
    void SetUp() override { test::app(); }
    void activate() {
        meter.start();
        ASSERT_TRUE(test::pumpUntil([&] { return meter.isActive(); }));
    }
    void ingest(const std::vector<float>& s, double rate) {
        meter.ingest(AudioBuffer{s.data(), s.size(), 1}, rate);
    }
    // One tick 1/60 s later, with a fresh buffer when one is given.
    void step(const std::vector<float>* s = nullptr, double rate = 48000) {
        now += 1.0 / 60;
        if (s)
            ingest(*s, rate);
        meter.tick();
    }
};

TEST_F(Meter, SilenceSinksTheFloorAndKeepsBarsAtZero) {
    activate();
    std::vector<float> silence(1024, 0.0f);
    ingest(silence, 48000);
    EXPECT_FLOAT_EQ(meter.latestLevels().broadbandDB, -120);
    for (int i = 0; i < 200; ++i)
        step(&silence);
    EXPECT_FLOAT_EQ(meter.noiseFloorDB(), -62);
    EXPECT_FLOAT_EQ(meter.peakCeilingDB(), -24);
    EXPECT_EQ(meter.bars(), QList<double>(5, 0.0));
}

TEST_F(Meter, BuffersOfFifteenFramesOrFewerAreIgnored) {
    auto loud = tone(440, 16000, 15, 0.5f);
    ingest(loud, 16000);
    EXPECT_FLOAT_EQ(meter.latestLevels().broadbandDB, -80);
    EXPECT_EQ(meter.latestLevels().timestamp, 0);
    loud = tone(440, 16000, 16, 0.5f);
    ingest(loud, 16000);
    EXPECT_GT(meter.latestLevels().broadbandDB, -10);
    EXPECT_EQ(meter.latestLevels().timestamp, now);
    ingest(loud, 0); // no rate: ignored
    std::vector<float> none;
    ingest(none, 16000);
    EXPECT_GT(meter.latestLevels().broadbandDB, -10);
}

TEST_F(Meter, LongBuffersAreAnalysedAtAStride) {
    // 48 kHz, 1024 frames: every 4th sample (12 kHz). Samples off that grid are not heard.
    std::vector<float> offGrid(1024, 0.0f);
    for (std::size_t i = 1; i < offGrid.size(); i += 4)
        offGrid[i] = 0.9f;
    ingest(offGrid, 48000);
    EXPECT_FLOAT_EQ(meter.latestLevels().broadbandDB, -120);

    // A 3900 Hz tone at 48 kHz is within the analysed band (5400 Hz limit): band 4 leads.
    ingest(tone(3900, 48000, 1024, 0.3f), 48000);
    auto levels = meter.latestLevels().bandDB;
    for (int b = 0; b < 4; ++b)
        EXPECT_GT(levels[4], levels[b] + 10) << b;

    // 16 kHz, 1024 frames: a 4 kHz analysed rate, so bands 3 and 4 both sit at 1800 Hz and
    // differ only by their tilts (12 − 9 dB).
    ingest(tone(1800, 16000, 1024, 0.3f), 16000);
    levels = meter.latestLevels().bandDB;
    EXPECT_NEAR(levels[4] - levels[3], 3.0f, 1e-3);
    EXPECT_NEAR(levels[3], 20 * std::log10(0.3f) + 9, 0.5); // a tone of amplitude 0.3 on its band
}

TEST_F(Meter, LoudSoundRisesFastAndFallsSlowlyWhenStale) {
    activate();
    auto voice = tone(920, 48000, 1024, 0.3f);
    step(&voice);
    // Worked example of the first tick: broadband from peak 0.3 and rms 0.3/√2.
    const float broad = meter.latestLevels().broadbandDB;
    EXPECT_NEAR(broad, 20 * std::log10(0.28f * 0.3f + 0.72f * 0.3f / std::sqrt(2.0f)), 0.05);
    EXPECT_FLOAT_EQ(meter.noiseFloorDB(), -54 + 0.015f);
    EXPECT_FLOAT_EQ(meter.peakCeilingDB(), broad + 1.5f);
    const float floor = meter.noiseFloorDB() + 4.5f;
    const float range = std::max(meter.peakCeilingDB() - floor, 16.0f);
    const float level = std::clamp((broad - floor) / range, 0.0f, 1.0f);
    const float band2 = meter.latestLevels().bandDB[2];
    const float share = std::clamp((band2 - (floor - 4)) / range, 0.0f, 1.0f);
    const float target = std::min(std::pow((0.35f * level + 0.65f * share) * 1.0f, 0.78f), 1.0f);
    EXPECT_NEAR(meter.bars()[2], 0.74 * target, 1e-5); // 74 % of the gap in one tick

    for (int i = 0; i < 30; ++i)
        step(&voice);
    const QList<double> held = meter.bars();
    EXPECT_GT(held[2], 0.5);

    // No buffer for more than 0.18 s: every level counts as −80 dB and each tick closes
    // 30 % of the gap to zero, down to the 0.01 cut-off.
    now += 0.19;
    meter.tick();
    for (int b = 0; b < 5; ++b)
        EXPECT_NEAR(meter.bars()[b], held[b] * 0.7 < 0.01 ? 0 : held[b] * 0.7, 1e-5) << b;
    for (int i = 0; i < 20; ++i)
        step();
    EXPECT_EQ(meter.bars(), QList<double>(5, 0.0));
}

TEST_F(Meter, StartAndStopHopToTheMainThreadAndResetTheBars) {
    QList<QList<double>> updates;
    meter.onBarsUpdated = [&](const QList<double>& bars) { updates.push_back(bars); };
    std::thread([&] { meter.start(); }).join();
    ASSERT_TRUE(test::pumpUntil([&] { return meter.isActive(); }));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.front(), QList<double>(5, 0.0));

    // The running timer turns fresh audio into bars.
    auto voice = tone(420, 16000, 1024, 0.3f);
    ASSERT_TRUE(test::pumpUntil([&] {
        ingest(voice, 16000);
        return meter.bars()[1] > 0.2;
    }));

    std::thread([&] { meter.stop(); }).join();
    ASSERT_TRUE(test::pumpUntil([&] { return !meter.isActive(); }));
    EXPECT_EQ(meter.bars(), QList<double>(5, 0.0));
    EXPECT_EQ(updates.back(), QList<double>(5, 0.0));
    const auto count = updates.size();
    test::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(updates.size(), count) << "no ticks after stop";
}

// Height in points of the bar drawn at index i, measured down the bar's centre column.
double barHeight(const QImage& image, int i, qreal scale) {
    const int x = static_cast<int>(((18 - 16.7) / 2 + 3.7 * i + 0.95) * scale);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) > 127)
            ++rows;
    return rows / scale;
}

TEST(VoiceMeterImage, StatusBarGeometry) {
    test::app();
    const qreal scale = 10;
    QImage full = VoiceMeterModel::renderStatusBarImage({0, 0.5, 1, 2, -1}, scale);
    EXPECT_EQ(full.size(), QSize(180, 160));
    EXPECT_EQ(full.devicePixelRatio(), scale);
    const double expected[] = {3, 8.5, 14, 14, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(barHeight(full, i, scale), expected[i], 0.15) << i;
    // The bar keeps its colour: the system green, not a template mask.
    QColor centre = full.pixelColor(static_cast<int>((0.65 + 3.7 * 2 + 0.95) * scale), 80);
    EXPECT_EQ(centre, QColor(52, 199, 89));

    QImage four = VoiceMeterModel::renderStatusBarImage({1, 1, 1, 1}, scale);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(barHeight(four, i, scale), 3, 0.15) << i;
    EXPECT_EQ(VoiceMeterModel::renderStatusBarImage({}).size(), QSize(36, 32));
}

} // namespace
