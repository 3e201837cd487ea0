#include "pellucast/support/TimedTaskList.h"

#include <algorithm>

namespace pellucast {

void TimedTaskList::add(Clock::SteadyTime due, CancelHandle cancel, std::function<void()> work) {
    m_tasks.push_back(Task{due, m_nextSequence++, std::move(cancel), std::move(work)});
}

std::optional<TimedTaskList::Task> TimedTaskList::popDue(Clock::SteadyTime now) {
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
            return std::nullopt;
        Task task = std::move(*best);
        m_tasks.erase(best);
        if (task.cancel && task.cancel.isCancelled())
            continue;
        return task;
    }
}

std::optional<Clock::SteadyTime> TimedTaskList::nextDue() const {
    auto next = std::min_element(m_tasks.begin(), m_tasks.end(),
                                 [](const Task& a, const Task& b) { return a.due < b.due; });
    if (next == m_tasks.end())
        return std::nullopt;
    return next->due;
}

} // namespace pellucast
