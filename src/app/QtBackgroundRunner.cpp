#include "QtBackgroundRunner.h"

#include <QThreadPool>

namespace vantry {

void QtBackgroundRunner::run(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

} // namespace vantry
