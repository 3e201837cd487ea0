#pragma once

// Which spans of a stream of speech become final results, and which are worth decoding
// ahead of time, decided from the segments the voice-activity detector closes. Pure
// logic on sample indices: the session that owns it does the decoding.
//
// The detector closes a segment at a short pause. Closed segments gather in a pending
// group; the group becomes final (is committed) at the first pause once it is long enough
// to be decoded well on its own, or after a longer pause, or at the end of the input.
// Short phrases thus keep their context, while long speech is decoded piece by piece as
// the user goes on. Each time a shorter group closes it is worth decoding speculatively:
// if the user stops there, the commit that follows asks for exactly that span again.
//
// Threads: none of its own; one owner at a time.

#include <cstdint>
#include <optional>

namespace pellucast::platform::sherpa {

struct Span {
    std::int64_t from = 0; ///< first sample
    std::int64_t to = 0;   ///< one past the last sample

    std::int64_t length() const { return to - from; }
    bool operator==(const Span&) const = default;
};

class SegmentPlanner {
  public:
    struct Tuning {
        std::int64_t leadIn = 0;       ///< audio taken before a segment's detected start
        std::int64_t tail = 0;         ///< audio taken after its detected end
        std::int64_t commitLength = 0; ///< a group this long is final at the next pause
        std::int64_t closingPause = 0; ///< silence after speech that makes any group final
    };

    struct Action {
        enum class Kind { speculate, commit };
        Kind kind = Kind::commit;
        Span span;

        bool operator==(const Action&) const = default;
    };

    explicit SegmentPlanner(Tuning tuning) : m_tuning(tuning) {}

    /// The detector closed the segment of speech [start, end); `received` samples of the
    /// stream have arrived so far.
    std::optional<Action> segmentClosed(std::int64_t start, std::int64_t end, std::int64_t received);
    /// More audio arrived; `inSpeech`: the detector hears speech now.
    std::optional<Action> advanced(std::int64_t received, bool inSpeech);
    /// The input ended, after the detector's last segment was given: what is pending is final.
    std::optional<Action> finished();

    /// The closed segments not yet committed, as one span.
    std::optional<Span> pending() const { return m_group; }
    /// The end of the last committed span (0 before the first).
    std::int64_t committedEnd() const { return m_committedEnd; }

  private:
    Action commit();

    Tuning m_tuning;
    std::optional<Span> m_group;
    std::int64_t m_speechEnd = 0; // where the group's last speech ended
    std::int64_t m_committedEnd = 0;
};

} // namespace pellucast::platform::sherpa
