#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace pellucast {

/// Cancels scheduled work. Copies share one flag; cancelling is idempotent and safe
/// from any thread. Work that has not started when it is cancelled never runs; the
/// runner checks the flag right before running it.
class CancelHandle {
  public:
    CancelHandle() = default;
    /// A fresh, not yet cancelled handle.
    static CancelHandle make() { return CancelHandle(std::make_shared<std::atomic<bool>>(false)); }

    void cancel() const {
        if (m_flag)
            m_flag->store(true, std::memory_order_release);
    }
    bool isCancelled() const { return !m_flag || m_flag->load(std::memory_order_acquire); }
    explicit operator bool() const { return static_cast<bool>(m_flag); }

  private:
    explicit CancelHandle(std::shared_ptr<std::atomic<bool>> flag) : m_flag(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> m_flag;
};

/// The thread that owns observable state (the application's event loop). The store
/// assigns its published properties and calls its listeners only there.
/// Implementations: the Qt event loop in the application, EventLoop in tools and tests.
/// `post` and `postAfter` never run the work synchronously and may be called from any
/// thread, also while the caller holds locks.
class MainThread {
  public:
    virtual ~MainThread() = default;

    virtual void post(std::function<void()> work) = 0;
    /// Runs `work` on the main thread after `delay` unless the handle is cancelled first.
    virtual CancelHandle postAfter(std::chrono::nanoseconds delay, std::function<void()> work) = 0;
    virtual bool isMainThread() const = 0;
    /// Runs `work` on the main thread and returns when it has run: at once when called
    /// on the main thread, otherwise queued while the caller waits.
    virtual void runAndWait(std::function<void()> work) = 0;
};

} // namespace pellucast
