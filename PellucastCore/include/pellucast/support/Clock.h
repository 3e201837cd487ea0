#pragma once

#include "pellucast/support/Subscription.h"
#include "pellucast/support/Time.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pellucast {

/// The source of time for the store and its timers. `now()` is wall time (log stamps,
/// days, versions); `steadyNow()` drives delays (debounce, batched writes). Both are
/// safe to call from any thread.
class Clock {
  public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual Time now() const = 0;
    virtual SteadyTime steadyNow() const = 0;
    /// Calls `observer` (on the thread that moved the time) whenever time jumps ahead
    /// without real time passing, so that waiting timers re-check their deadlines.
    /// The real clock never jumps and returns an empty handle.
    virtual Subscription observeJumps(std::function<void()> observer) const;

    /// The system's clocks.
    static std::shared_ptr<Clock> system();
};

/// A clock that moves only when told to: tests of delays, days and heat run instantly.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(Time start);

    Time now() const override;
    SteadyTime steadyNow() const override;
    Subscription observeJumps(std::function<void()> observer) const override;

    /// Moves wall and steady time forward together and wakes every observer.
    void advance(std::chrono::nanoseconds by);
    /// Sets the wall time only (a jump of the calendar; delays are unaffected).
    void setNow(Time time);

  private:
    struct Observer;
    mutable std::mutex m_mutex;
    Time m_now;
    SteadyTime m_steady;
    mutable std::vector<std::shared_ptr<Observer>> m_observers;
};

} // namespace pellucast
