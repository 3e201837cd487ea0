#pragma once

// A serial work queue on its own thread: tasks run one at a time, in the order they
// were queued.
//
// Threads: async() and sync() may be called from any thread except the queue's own
// (sync() from inside a task would wait for itself). The destructor runs the tasks
// still queued, then joins the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace pellucast {

class SerialQueue {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }
    void async(std::function<void()> task);
    /// Runs `task` on the queue after everything queued before it, and waits for it.
    void sync(const std::function<void()>& task);

  private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace pellucast
