/*
 * Hands work to the thread of the QCoreApplication instance. post() and postDelayed() queue
 * without waiting, while runOnMainThread() blocks until the task has run.
 */
#include "QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace vantry {

void QtMainThreadExecutor::post(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void QtMainThreadExecutor::postDelayed(std::chrono::milliseconds delay,
                                       std::function<void()> task) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(task));
}

void runOnMainThread(const std::function<void()>& task) {
    QCoreApplication* application = QCoreApplication::instance();
    // Calling directly is required here, because a blocking queued call from the main thread would
    // wait on its own event loop.
    if (QThread::currentThread() == application->thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(application, task, Qt::BlockingQueuedConnection);
}

} // namespace vantry
