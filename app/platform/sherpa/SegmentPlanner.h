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
// Speech that runs on without a pause the detector closes is cut as well, at its
// quietest point (see quietestPoint), so that the release leaves only a short tail. At
// the release the group decoded ahead stays as it is, and the speech still open becomes
// the one group decoded after it.
//
// PreviewPacer decides when the open audio is previewed again: never while a preview
// runs, and less often the longer (and dearer) the audio is.
//
// Threads: none of its own; one owner at a time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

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
        /// Speech this long without a pause the detector closes is cut (0: never).
        std::int64_t longSpeech = 0;
        /// How far back from the newest sample the cut may go, and how close to it.
        std::int64_t cutWindow = 0;
        std::int64_t cutGuard = 0;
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
    /// The user released, before the detector's open segment is given: the pending group,
    /// decoded ahead, is final as it stands, so only the open speech is left to decode.
    std::optional<Action> released();

    /// The detector has heard speech since `openStart` without closing it, `received`
    /// samples in: where to cut it now, if it has run too long (see Tuning::longSpeech).
    /// None when it has not; otherwise the window [from, to) to cut in, for cutAt.
    std::optional<Span> cutDue(std::int64_t openStart, std::int64_t received) const;
    /// Makes everything up to `at` (inside the window cutDue gave) final.
    Action cutAt(std::int64_t openStart, std::int64_t at);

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

/// The middle of the quietest `frame`-sample stretch of `samples` (least energy; the
/// latest of equals), as an index into it, if its mean energy is at most `share` of the
/// mean energy of all of `samples` (a real dip, most likely a gap between words); none
/// otherwise, or for fewer than `frame` samples.
std::optional<std::int64_t> quietestPoint(std::span<const float> samples, std::int64_t frame, double share);

class PreviewPacer {
  public:
    using Clock = std::chrono::steady_clock;
    struct Tuning {
        Clock::duration interval{};  ///< the shortest time from one preview's end to the next
        Clock::duration perSecond{}; ///< added to it per second of audio previewed
        int costFactor = 1;          ///< never sooner than this times the last preview's cost
        std::int64_t minSamples = 0; ///< less open audio than this is not previewed
        int sampleRate = 16000;
    };

    explicit PreviewPacer(Tuning tuning) : m_tuning(tuning) {}

    /// Whether to preview `samples` of open audio at `now`; `running`: a preview is
    /// still decoding.
    bool due(Clock::time_point now, std::int64_t samples, bool running) const;
    /// A preview of `samples` that started at `began` finished at `ended`.
    void finished(Clock::time_point began, Clock::time_point ended, std::int64_t samples);

  private:
    Tuning m_tuning;
    Clock::time_point m_next{};
};

} // namespace pellucast::platform::sherpa
