#include "pellucast/EventLoop.h"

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
    m_tasks.push_back(Task{m_clock->steadyNow(), m_nextSequence++, {}, std::move(work)});
    m_wake.notify_all();
}

CancelHandle EventLoop::postAfter(std::chrono::nanoseconds delay, std::function<void()> work) {
    CancelHandle handle = CancelHandle::make();
    std::lock_guard lock(m_mutex);
    auto due = m_clock->steadyNow() + std::chrono::duration_cast<Clock::SteadyTime::duration>(delay);
    m_tasks.push_back(Task{due, m_nextSequence++, handle, std::move(work)});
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

bool EventLoop::popDue(Task& out) {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock->steadyNow();
    for (;;) {
        auto best = m_tasks.end();
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
            if (it->due > now)
                continue;
            if (best == m_tasks.end() || it->due < best->due ||
                (it->due == best->due && it->sequence < best->sequence))
                best = it;
        }
        if (best == m_tasks.end())
            return false;
        Task task = std::move(*best);
        m_tasks.erase(best);
        if (task.cancel && task.cancel.isCancelled())
            continue;
        out = std::move(task);
        return true;
    }
}

std::size_t EventLoop::processPending() {
    std::size_t count = 0;
    Task task;
    while (popDue(task)) {
        task.work();
        task = Task{};
        ++count;
    }
    return count;
}

void EventLoop::run() {
    for (;;) {
        processPending();
        std::unique_lock lock(m_mutex);
        if (m_quit) {
            m_quit = false;
            return;
        }
        auto next = std::min_element(m_tasks.begin(), m_tasks.end(),
                                     [](const Task& a, const Task& b) { return a.due < b.due; });
        if (next == m_tasks.end()) {
            m_wake.wait(lock);
        } else {
            auto remaining = next->due - m_clock->steadyNow();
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
        auto next = std::min_element(m_tasks.begin(), m_tasks.end(),
                                     [](const Task& a, const Task& b) { return a.due < b.due; });
        if (next != m_tasks.end())
            wait = std::min<std::chrono::steady_clock::duration>(
                wait, std::max<std::chrono::steady_clock::duration>(next->due - m_clock->steadyNow(), {}));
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
