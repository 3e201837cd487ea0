#include "platform/sherpa/SegmentPlanner.h"

#include <algorithm>

namespace pellucast::platform::sherpa {

std::optional<SegmentPlanner::Action> SegmentPlanner::segmentClosed(std::int64_t start, std::int64_t end,
                                                                    std::int64_t received) {
    const std::int64_t from = std::max(start - m_tuning.leadIn, m_committedEnd);
    const std::int64_t to = std::min(end + m_tuning.tail, received);
    if (to <= from)
        return std::nullopt; // all of it went out with a cut already
    if (m_group)
        m_group->to = std::max(m_group->to, to);
    else
        m_group = Span{from, to};
    m_speechEnd = std::max(m_speechEnd, end);
    if (m_group->length() >= m_tuning.commitLength)
        return commit();
    return Action{Action::Kind::speculate, *m_group};
}

std::optional<SegmentPlanner::Action> SegmentPlanner::advanced(std::int64_t received, bool inSpeech) {
    if (m_group && !inSpeech && received - m_speechEnd >= m_tuning.closingPause)
        return commit();
    return std::nullopt;
}

std::optional<SegmentPlanner::Action> SegmentPlanner::finished() {
    if (m_group)
        return commit();
    return std::nullopt;
}

std::optional<SegmentPlanner::Action> SegmentPlanner::released() {
    return finished();
}

std::optional<Span> SegmentPlanner::cutDue(std::int64_t openStart, std::int64_t received) const {
    if (m_tuning.longSpeech <= 0)
        return std::nullopt;
    const std::int64_t from = std::max({openStart, m_speechEnd, m_committedEnd});
    if (received - from < m_tuning.longSpeech)
        return std::nullopt;
    // Not so close to the last cut that a piece too short to decode well is made.
    const std::int64_t earliest = std::max(received - m_tuning.cutWindow, from + m_tuning.longSpeech / 2);
    const std::int64_t latest = received - m_tuning.cutGuard;
    if (latest <= earliest)
        return std::nullopt;
    return Span{earliest, latest};
}

SegmentPlanner::Action SegmentPlanner::cutAt(std::int64_t openStart, std::int64_t at) {
    const std::int64_t from = std::max(openStart - m_tuning.leadIn, m_committedEnd);
    if (m_group)
        m_group->to = std::max(m_group->to, at);
    else
        m_group = Span{from, std::max(from, at)};
    m_speechEnd = std::max(m_speechEnd, at);
    return commit();
}

SegmentPlanner::Action SegmentPlanner::commit() {
    const Span span = *m_group;
    m_group.reset();
    m_committedEnd = span.to;
    return Action{Action::Kind::commit, span};
}

std::optional<std::int64_t> quietestPoint(std::span<const float> samples, std::int64_t frame, double share) {
    const auto n = static_cast<std::int64_t>(samples.size());
    if (frame <= 0 || n < frame)
        return std::nullopt;
    double all = 0;
    for (float x : samples)
        all += double(x) * double(x);
    // A running sum of squares over a sliding window, so the search is linear.
    double energy = 0;
    for (std::int64_t i = 0; i < frame; ++i)
        energy += double(samples[std::size_t(i)]) * double(samples[std::size_t(i)]);
    double best = energy;
    std::int64_t bestStart = 0;
    for (std::int64_t start = 1; start + frame <= n; ++start) {
        const double out = samples[std::size_t(start - 1)], in = samples[std::size_t(start + frame - 1)];
        energy += in * in - out * out;
        if (energy <= best + 1e-9) {
            best = std::min(best, energy);
            bestStart = start;
        }
    }
    if (best / double(frame) > share * all / double(n))
        return std::nullopt;
    return bestStart + frame / 2;
}

bool PreviewPacer::due(Clock::time_point now, std::int64_t samples, bool running) const {
    return !running && samples >= m_tuning.minSamples && now >= m_next;
}

void PreviewPacer::finished(Clock::time_point began, Clock::time_point ended, std::int64_t samples) {
    const auto byLength = std::chrono::duration_cast<Clock::duration>(
        m_tuning.perSecond * (double(samples) / double(m_tuning.sampleRate)));
    m_next = ended + std::max({m_tuning.interval + byLength, m_tuning.costFactor * (ended - began)});
}

} // namespace pellucast::platform::sherpa
