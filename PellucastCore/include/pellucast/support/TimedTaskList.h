#pragma once

#include "pellucast/support/Clock.h"
#include "pellucast/support/MainThread.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pellucast {

/// The pending work of a run loop: tasks run in order of due time, then in the order
/// they were added; cancelled tasks are dropped when they come due. Not thread-safe:
/// its owner holds its own lock around every call.
class TimedTaskList {
  public:
    struct Task {
        Clock::SteadyTime due;
        std::uint64_t sequence = 0;
        CancelHandle cancel;
        std::function<void()> work;
    };

    void add(Clock::SteadyTime due, CancelHandle cancel, std::function<void()> work);
    /// Removes and returns the first task due by `now` that is not cancelled.
    std::optional<Task> popDue(Clock::SteadyTime now);
    /// When the earliest pending task comes due; none when there is nothing pending.
    std::optional<Clock::SteadyTime> nextDue() const;
    void clear() { m_tasks.clear(); }

  private:
    std::vector<Task> m_tasks;
    std::uint64_t m_nextSequence = 0;
};

} // namespace pellucast
