#include "pellucast/support/EventLoop.h"

#include <algorithm>
#include <future>

namespace pellucast {

EventLoop::EventLoop(std::shared_ptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : Clock::system()), m_thread(std::this_thread::get_id()) {
    m_jumps = m_clock->observeJumps([this] { wake(); });
}

EventLoop::~EventLoop() {
    m_jumps.reset();
}

void EventLoop::post(std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    m_tasks.add(m_clock->steadyNow(), {}, std::move(work));
    m_wake.notify_all();
}

CancelHandle EventLoop::postAfter(std::chrono::nanoseconds delay, std::function<void()> work) {
    CancelHandle handle = CancelHandle::make();
    std::lock_guard lock(m_mutex);
    auto due = m_clock->steadyNow() + std::chrono::duration_cast<Clock::SteadyTime::duration>(delay);
    m_tasks.add(due, handle, std::move(work));
    m_wake.notify_all();
    return handle;
}

bool EventLoop::isMainThread() const {
    return std::this_thread::get_id() == m_thread;
}

void EventLoop::runAndWait(std::function<void()> work) {
    if (isMainThread()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

std::size_t EventLoop::processPending() {
    std::size_t count = 0;
    for (;;) {
        std::optional<TimedTaskList::Task> task;
        {
            std::lock_guard lock(m_mutex);
            task = m_tasks.popDue(m_clock->steadyNow());
        }
        if (!task)
            return count;
        task->work();
        ++count;
    }
}

void EventLoop::run() {
    for (;;) {
        processPending();
        std::unique_lock lock(m_mutex);
        if (m_quit) {
            m_quit = false;
            return;
        }
        auto next = m_tasks.nextDue();
        if (!next) {
            m_wake.wait(lock);
        } else {
            auto remaining = *next - m_clock->steadyNow();
            if (remaining > Clock::SteadyTime::duration::zero())
                m_wake.wait_for(lock, remaining);
        }
    }
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        processPending();
        if (done())
            return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::unique_lock lock(m_mutex);
        auto wait =
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20));
        if (auto next = m_tasks.nextDue())
            wait = std::min<std::chrono::steady_clock::duration>(
                wait, std::max<std::chrono::steady_clock::duration>(*next - m_clock->steadyNow(), {}));
        if (wait > std::chrono::steady_clock::duration::zero())
            m_wake.wait_for(lock, wait);
    }
}

void EventLoop::quit() {
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_wake.notify_all();
}

void EventLoop::wake() {
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

} // namespace pellucast
