#include "store/WatchQueue.h"

#include <algorithm>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pellucast::detail {

WatchQueue::WatchQueue(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

WatchQueue::~WatchQueue() {
    stop();
}

void WatchQueue::enqueueLocked(Clock::SteadyTime due, CancelHandle cancel, std::function<void()> work) {
    if (m_stopping)
        return;
    if (!m_thread.joinable()) {
        m_wakeFd = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        // A manual clock wakes the queue so that delays re-check their deadlines.
        m_jumps = m_clock->observeJumps([this] {
            std::lock_guard lock(m_mutex);
            wakeLocked();
        });
        m_thread = std::thread([this] { run(); });
        m_threadId = m_thread.get_id();
    }
    m_tasks.add(due, std::move(cancel), std::move(work));
    wakeLocked();
}

void WatchQueue::post(std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    enqueueLocked(m_clock->steadyNow(), {}, std::move(work));
}

CancelHandle WatchQueue::postAfter(std::chrono::nanoseconds delay, std::function<void()> work) {
    CancelHandle handle = CancelHandle::make();
    std::lock_guard lock(m_mutex);
    enqueueLocked(m_clock->steadyNow() + std::chrono::duration_cast<Clock::SteadyTime::duration>(delay),
                  handle, std::move(work));
    return handle;
}

bool WatchQueue::isCurrentThread() const {
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && std::this_thread::get_id() == m_threadId;
}

void WatchQueue::setPollSource(std::shared_ptr<FileDescriptor> fd, std::function<void()> onReadable) {
    std::lock_guard lock(m_mutex);
    m_pollFd = std::move(fd);
    m_onReadable = std::move(onReadable);
    // Starting the thread (with nothing to run) makes it poll the new source.
    enqueueLocked(m_clock->steadyNow(), {}, [] {});
}

void WatchQueue::clearPollSource() {
    std::lock_guard lock(m_mutex);
    m_pollFd.reset();
    m_onReadable = nullptr;
    wakeLocked();
}

void WatchQueue::sync() {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || !m_thread.joinable())
            return;
        // Ordered after every task already due: this marker is due now, and ties go to
        // the older task.
        enqueueLocked(m_clock->steadyNow(), {}, [this, &done] {
            std::function<void()> onReadable;
            {
                std::lock_guard inner(m_mutex);
                onReadable = m_onReadable;
            }
            if (onReadable)
                onReadable();
            done.set_value();
        });
    }
    finished.wait();
    // What the marker's handler scheduled for "now" (nothing, with the debounce) has
    // had its turn too: run one more round so zero-delay follow-ups are included.
    std::promise<void> again;
    auto second = again.get_future();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        enqueueLocked(m_clock->steadyNow(), {}, [&again] { again.set_value(); });
    }
    second.wait();
}

void WatchQueue::stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
        wakeLocked();
        thread = std::move(m_thread);
    }
    m_jumps.reset();
    if (thread.joinable())
        thread.join();
    std::lock_guard lock(m_mutex);
    m_pollFd.reset();
    m_onReadable = nullptr;
}

void WatchQueue::wakeLocked() {
    if (m_wakeFd.valid()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd.get(), &one, sizeof one);
    }
}

void WatchQueue::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (auto task = m_tasks.popDue(m_clock->steadyNow())) {
            lock.unlock();
            // Cancelled while it waited for the lock to be released.
            if (!(task->cancel && task->cancel.isCancelled()))
                task->work();
            task.reset();
            lock.lock();
            continue;
        }
        int timeoutMs = -1;
        if (auto next = m_tasks.nextDue()) {
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*next - m_clock->steadyNow());
            timeoutMs = static_cast<int>(std::clamp<long long>(remaining.count(), 0, 60'000));
        }
        std::shared_ptr<FileDescriptor> pollFd = m_pollFd;
        std::function<void()> onReadable = m_onReadable;
        const int wakeFd = m_wakeFd.get();
        lock.unlock();

        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {pollFd ? pollFd->get() : -1, POLLIN, 0}};
        int ready = ::poll(fds, pollFd ? 2 : 1, timeoutMs);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
        }
        if (ready > 0 && pollFd && (fds[1].revents & POLLIN) && onReadable)
            onReadable();
        lock.lock();
    }
}

} // namespace pellucast::detail
