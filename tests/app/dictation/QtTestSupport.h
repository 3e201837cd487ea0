#pragma once

// A QCoreApplication for the whole test program and a way to wait on its event loop.

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace pellucast::test {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "pellucast-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

/// Runs the event loop until `done()` holds or `timeout` passes; gives `done()`.
template <typename Pred>
bool pumpUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    app();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

/// Runs the event loop for a while, for checks that something did not happen.
inline void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

} // namespace pellucast::test
