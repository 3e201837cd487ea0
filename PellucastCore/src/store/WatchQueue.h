#pragma once

#include "pellucast/support/Clock.h"
#include "pellucast/support/MainThread.h"
#include "pellucast/support/TimedTaskList.h"
#include "support/FileSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellucast::detail {

/// The store's serial watch queue: one thread, started on first use, that runs posted
/// and delayed work in order and calls a handler when a descriptor (the inotify
/// instance) becomes readable. Delays follow the given clock. Safe to use from any
/// thread; stop() and the destructor join the thread and drop work not yet started.
class WatchQueue {
  public:
    explicit WatchQueue(std::shared_ptr<Clock> clock);
    ~WatchQueue();
    WatchQueue(const WatchQueue&) = delete;
    WatchQueue& operator=(const WatchQueue&) = delete;

    void post(std::function<void()> work);
    CancelHandle postAfter(std::chrono::nanoseconds delay, std::function<void()> work);
    bool isCurrentThread() const;

    /// Polls `fd` from now on; `onReadable` runs on the queue when it is readable.
    void setPollSource(std::shared_ptr<FileDescriptor> fd, std::function<void()> onReadable);
    void clearPollSource();

    /// Runs the readable handler once, then returns after every task due by now has run.
    /// Does nothing before the queue has started. Must not be called on the queue itself.
    void sync();
    void stop();

  private:
    void enqueueLocked(Clock::SteadyTime due, CancelHandle cancel, std::function<void()> work);
    void wakeLocked();
    void run();

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    TimedTaskList m_tasks;
    std::thread m_thread;
    std::thread::id m_threadId;
    bool m_stopping = false;
    FileDescriptor m_wakeFd;
    std::shared_ptr<FileDescriptor> m_pollFd;
    std::function<void()> m_onReadable;
    Subscription m_jumps;
};

} // namespace pellucast::detail
