#include "QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vantry {

void QtMainThreadExecutor::post(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void runOnMainThread(const std::function<void()>& task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(application, task, Qt::BlockingQueuedConnection);
}

} // namespace vantry
