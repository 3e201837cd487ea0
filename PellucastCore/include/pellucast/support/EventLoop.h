#pragma once

#include "pellucast/support/Clock.h"
#include "pellucast/support/MainThread.h"
#include "pellucast/support/TimedTaskList.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellucast {

/// A minimal main loop for tools and tests. The thread that constructs it is its main
/// thread; only that thread may run or pump it. Delays are measured with the given
/// clock, so a ManualClock makes timed work due exactly when the test advances it.
class EventLoop final : public MainThread {
  public:
    explicit EventLoop(std::shared_ptr<Clock> clock = Clock::system());
    ~EventLoop() override;

    void post(std::function<void()> work) override;
    CancelHandle postAfter(std::chrono::nanoseconds delay, std::function<void()> work) override;
    bool isMainThread() const override;
    void runAndWait(std::function<void()> work) override;

    /// Runs every task that is due now (including what those tasks post); returns how
    /// many ran. Never waits.
    std::size_t processPending();
    /// Runs tasks as they become due until quit() is called (from any thread).
    void run();
    /// Runs tasks until `done()` holds or `timeout` of real time has passed; returns
    /// whether `done()` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void quit();

  private:
    void wake();

    std::shared_ptr<Clock> m_clock;
    std::thread::id m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    TimedTaskList m_tasks;
    bool m_quit = false;
    Subscription m_jumps;
};

} // namespace pellucast
