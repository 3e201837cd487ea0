// The noise front end on synthetic signals: voiced bursts with pauses (syllables) in
// steady noise, a low hum under a tone; and the 10 ms framing across odd buffer sizes.

#include "platform/audio/NoiseFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using pellucast::platform::audio::FrontEndStages;
using pellucast::platform::audio::NoiseFrontEnd;

namespace {

constexpr int kRate = 16000;

// Runs the whole signal through in capture-sized buffers and returns what came out.
std::vector<float> run(NoiseFrontEnd& frontEnd, const std::vector<float>& in, std::size_t buffer = 1024) {
    std::vector<float> out;
    for (std::size_t i = 0; i < in.size(); i += buffer) {
        auto part = frontEnd.process(std::span<const float>(in).subspan(i, std::min(buffer, in.size() - i)));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

double decibels(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(to - from) + 1e-20);
}

// A voice-like sound: 150 Hz and its harmonics, on for 300 ms and off for 300 ms.
bool voiced(std::size_t i) {
    return (i / (kRate * 3 / 10)) % 2 == 0;
}

std::vector<float> syllablesInNoise(double noiseLevel, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, float(noiseLevel));
    std::vector<float> x(6 * kRate);
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = 0;
        if (voiced(i))
            for (int h = 1; h <= 8; ++h)
                v += 0.08 / h * std::sin(2 * std::numbers::pi * 150 * h * double(i) / kRate);
        x[i] = float(v) + noise(random);
    }
    return x;
}

// Energy of the voiced and of the quiet stretches after the first two seconds (which the
// noise estimate needs to settle), a little inside each stretch.
std::pair<double, double> voicedAndQuiet(const std::vector<float>& x) {
    double voicedSum = 0, quietSum = 0;
    std::size_t voicedN = 0, quietN = 0;
    const std::size_t stretch = kRate * 3 / 10;
    for (std::size_t i = 2 * kRate; i < x.size(); ++i) {
        const std::size_t at = i % stretch;
        if (at < stretch / 5 || at > stretch * 4 / 5)
            continue;
        (voiced(i) ? voicedSum : quietSum) += double(x[i]) * x[i];
        (voiced(i) ? voicedN : quietN) += 1;
    }
    return {10 * std::log10(voicedSum / double(voicedN)), 10 * std::log10(quietSum / double(quietN) + 1e-20)};
}

TEST(NoiseFrontEnd, SuppressionLowersTheNoiseBetweenSyllablesAndKeepsThem) {
    const auto in = syllablesInNoise(0.02, 7);
    const auto [voicedIn, quietIn] = voicedAndQuiet(in);
    for (int level : {1, 2, 3}) {
        NoiseFrontEnd frontEnd(FrontEndStages{false, level, false});
        ASSERT_TRUE(frontEnd.active());
        const auto out = run(frontEnd, in);
        ASSERT_GE(out.size(), in.size() - kRate / 100);
        const auto [voicedOut, quietOut] = voicedAndQuiet(out);
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_LT(quietOut, quietIn - 10) << "the noise alone was " << quietIn << " dB, now " << quietOut;
        EXPECT_GT(voicedOut, voicedIn - 3) << "the syllables were " << voicedIn << " dB, now " << voicedOut;
    }
}

TEST(NoiseFrontEnd, HighPassRemovesAHumAndKeepsATone) {
    auto tone = [](double hz, double amplitude) {
        std::vector<float> x(2 * kRate);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kRate));
        return x;
    };
    struct Case {
        double hz;
        double minLossDb, maxLossDb;
    } cases[] = {{20, 15, 100}, {1000, -1, 1}};
    for (const Case& c : cases) {
        const auto in = tone(c.hz, 0.3);
        NoiseFrontEnd frontEnd(FrontEndStages{true, std::nullopt, false});
        const auto out = run(frontEnd, in);
        const double loss = decibels(in, kRate, 2 * kRate - 160) - decibels(out, kRate, 2 * kRate - 160);
        EXPECT_GE(loss, c.minLossDb) << c.hz << " Hz";
        EXPECT_LE(loss, c.maxLossDb) << c.hz << " Hz";
    }
}

// Whatever the buffer sizes, every whole 10 ms frame comes out once, in order; without a
// stage the input comes back as it was.
TEST(NoiseFrontEnd, FramesAcrossBufferSizes) {
    const auto in = syllablesInNoise(0.01, 3);
    for (std::size_t buffer : {1u, 159u, 160u, 161u, 1024u, 4000u}) {
        NoiseFrontEnd frontEnd(FrontEndStages{true, 2, false});
        const auto out = run(frontEnd, in, buffer);
        EXPECT_EQ(out.size(), in.size() / 160 * 160) << "buffers of " << buffer;
        NoiseFrontEnd reference(FrontEndStages{true, 2, false});
        EXPECT_EQ(out, run(reference, in, 160)) << "buffers of " << buffer;
    }
    NoiseFrontEnd off(FrontEndStages::none());
    EXPECT_FALSE(off.active());
    const std::vector<float> odd(333, 0.5f);
    const auto passed = off.process(odd);
    EXPECT_EQ(passed.data(), odd.data());
    EXPECT_EQ(passed.size(), odd.size());
}

} // namespace
