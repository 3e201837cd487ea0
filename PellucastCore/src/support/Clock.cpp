#include "pellucast/support/Clock.h"

#include <algorithm>

namespace pellucast {

namespace {

class SystemClock final : public Clock {
  public:
    Time now() const override { return std::chrono::system_clock::now(); }
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
};

} // namespace

Subscription Clock::observeJumps(std::function<void()>) const {
    return {};
}

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

// An observer whose release waits for a call in progress, so no callback runs after
// its handle is gone.
struct ManualClock::Observer {
    std::mutex mutex;
    bool active = true;
    std::function<void()> callback;
};

ManualClock::ManualClock(Time start) : m_now(start), m_steady(std::chrono::steady_clock::now()) {}

Time ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

Clock::SteadyTime ManualClock::steadyNow() const {
    std::lock_guard lock(m_mutex);
    return m_steady;
}

Subscription ManualClock::observeJumps(std::function<void()> observer) const {
    auto entry = std::make_shared<Observer>();
    entry->callback = std::move(observer);
    {
        std::lock_guard lock(m_mutex);
        m_observers.push_back(entry);
    }
    // The handle must not outlive the clock (its owners keep the clock alive).
    return Subscription([this, entry] {
        {
            std::lock_guard lock(entry->mutex);
            entry->active = false;
        }
        std::lock_guard lock(m_mutex);
        std::erase(m_observers, entry);
    });
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(m_mutex);
        m_now += std::chrono::duration_cast<Time::duration>(by);
        m_steady += std::chrono::duration_cast<SteadyTime::duration>(by);
        observers = m_observers;
    }
    for (auto& o : observers) {
        std::lock_guard lock(o->mutex);
        if (o->active)
            o->callback();
    }
}

void ManualClock::setNow(Time time) {
    std::lock_guard lock(m_mutex);
    m_now = time;
}

} // namespace pellucast
