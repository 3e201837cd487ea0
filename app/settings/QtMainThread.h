#pragma once

// The main-thread interface of the core bound to the Qt event loop: work posted from
// any thread runs on the thread of the QCoreApplication, delayed work on a precise
// QTimer there. Construct after the QCoreApplication; posted work that has not run when
// this object is destroyed is dropped.
//
// `runAndWait` from another thread blocks until the event loop runs the work, so it
// must not be called while the main thread waits for the caller.

#include "pellucast/support/MainThread.h"

#include <memory>

class QObject;

namespace pellucast {

class QtMainThread final : public MainThread {
  public:
    QtMainThread();
    ~QtMainThread() override;

    void post(std::function<void()> work) override;
    CancelHandle postAfter(std::chrono::nanoseconds delay, std::function<void()> work) override;
    bool isMainThread() const override;
    void runAndWait(std::function<void()> work) override;

  private:
    std::unique_ptr<QObject> m_context; // lives on the main thread; queued calls target it
};

} // namespace pellucast
