#include "platform/audio/NoiseFrontEnd.h"

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <vector>

namespace pellucast::platform::audio {

FrontEndStages FrontEndStages::standard() {
    // None, as measured on the noisy-speech set (bench/noise_bench.sh): Moonshine copes
    // with steady noise better than with what the suppressor leaves of the voice (its
    // errors rose at every suppression level, most in babble, which the suppressor
    // cannot tell from the speaker), and the high-pass filter and digital gain each
    // cost clean speech more words than they saved in noise.
    return {};
}

std::string FrontEndStages::name() const {
    std::string out;
    auto add = [&out](const std::string& stage) { out += (out.empty() ? "" : "+") + stage; };
    if (highPass)
        add("hp");
    if (noiseSuppression)
        add(std::string("ns").append(std::to_string(*noiseSuppression)));
    if (gainControl)
        add("agc");
    return out.empty() ? "off" : out;
}

struct NoiseFrontEnd::Impl {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    std::size_t frame = 0;
    int rate = 0;
    std::vector<float> pending; // input short of a whole frame
    std::vector<float> cleaned; // what the last call returns
};

namespace {

bool configure(webrtc::AudioProcessing& apm, const FrontEndStages& stages) {
    using webrtc::AudioProcessing;
    if (apm.high_pass_filter()->Enable(stages.highPass) != AudioProcessing::kNoError)
        return false;
    if (stages.noiseSuppression) {
        static const webrtc::NoiseSuppression::Level levels[] = {
            webrtc::NoiseSuppression::kLow, webrtc::NoiseSuppression::kModerate, webrtc::NoiseSuppression::kHigh,
            webrtc::NoiseSuppression::kVeryHigh};
        const int level = std::clamp(*stages.noiseSuppression, 0, 3);
        if (apm.noise_suppression()->set_level(levels[level]) != AudioProcessing::kNoError ||
            apm.noise_suppression()->Enable(true) != AudioProcessing::kNoError)
            return false;
    }
    if (stages.gainControl) {
        // Digital only: the capture level is the user's to set, and a recording has none.
        webrtc::GainControl* agc = apm.gain_control();
        if (agc->set_mode(webrtc::GainControl::kAdaptiveDigital) != AudioProcessing::kNoError ||
            agc->set_target_level_dbfs(6) != AudioProcessing::kNoError ||
            agc->set_compression_gain_db(15) != AudioProcessing::kNoError ||
            agc->enable_limiter(true) != AudioProcessing::kNoError || agc->Enable(true) != AudioProcessing::kNoError)
            return false;
    }
    return true;
}

} // namespace

NoiseFrontEnd::NoiseFrontEnd(FrontEndStages stages, int sampleRate) : m_impl(std::make_unique<Impl>()) {
    if (!stages.any())
        return;
    webrtc::Config config;
    // The analogue gain controller would steer a microphone level this stream has none of.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    if (!apm || !configure(*apm, stages))
        return;
    m_impl->apm = std::move(apm);
    m_impl->rate = sampleRate;
    m_impl->frame = static_cast<std::size_t>(sampleRate / 100);
}

NoiseFrontEnd::~NoiseFrontEnd() = default;

bool NoiseFrontEnd::active() const {
    return m_impl->apm != nullptr;
}

std::span<const float> NoiseFrontEnd::process(std::span<const float> samples) {
    Impl& d = *m_impl;
    if (!d.apm)
        return samples;
    d.pending.insert(d.pending.end(), samples.begin(), samples.end());
    const std::size_t whole = d.pending.size() / d.frame * d.frame;
    d.cleaned.resize(whole);
    for (std::size_t at = 0; at < whole; at += d.frame) {
        const float* in[] = {d.pending.data() + at};
        float* out[] = {d.cleaned.data() + at};
        if (d.apm->ProcessStream(in, d.frame, d.rate, webrtc::AudioProcessing::kMono, d.rate,
                                 webrtc::AudioProcessing::kMono, out) != webrtc::AudioProcessing::kNoError)
            std::copy(in[0], in[0] + d.frame, out[0]); // a frame the library refused goes through as it was
    }
    d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<std::ptrdiff_t>(whole));
    return d.cleaned;
}

} // namespace pellucast::platform::audio
