#include "settings/QtMainThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace pellucast {

QtMainThread::QtMainThread() : m_context(std::make_unique<QObject>()) {
    Q_ASSERT_X(QCoreApplication::instance(), "QtMainThread", "needs a QCoreApplication");
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && m_context->thread() != app->thread())
        m_context->moveToThread(app->thread());
}

QtMainThread::~QtMainThread() = default;

void QtMainThread::post(std::function<void()> work) {
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

CancelHandle QtMainThread::postAfter(std::chrono::nanoseconds delay, std::function<void()> work) {
    CancelHandle handle = CancelHandle::make();
    // Timers belong to the thread that starts them, so the timer starts on the main
    // thread; the delay still counts from now.
    const auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds::zero());
    QObject* context = m_context.get();
    QMetaObject::invokeMethod(
        context,
        [context, due, handle, work = std::move(work)]() mutable {
            if (handle.isCancelled())
                return;
            const auto left =
                std::max(due - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
            QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left), Qt::PreciseTimer, context,
                               [handle, work = std::move(work)] {
                                   if (!handle.isCancelled())
                                       work();
                               });
        },
        Qt::QueuedConnection);
    return handle;
}

bool QtMainThread::isMainThread() const {
    return QThread::currentThread() == m_context->thread();
}

void QtMainThread::runAndWait(std::function<void()> work) {
    if (isMainThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::BlockingQueuedConnection);
}

} // namespace pellucast
