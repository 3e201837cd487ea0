#include "platform/sherpa/SegmentPlanner.h"

#include <algorithm>

namespace pellucast::platform::sherpa {

std::optional<SegmentPlanner::Action> SegmentPlanner::segmentClosed(std::int64_t start, std::int64_t end,
                                                                    std::int64_t received) {
    const std::int64_t from = std::max(start - m_tuning.leadIn, m_committedEnd);
    const std::int64_t to = std::max(from, std::min(end + m_tuning.tail, received));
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

SegmentPlanner::Action SegmentPlanner::commit() {
    const Span span = *m_group;
    m_group.reset();
    m_committedEnd = span.to;
    return Action{Action::Kind::commit, span};
}

} // namespace pellucast::platform::sherpa
