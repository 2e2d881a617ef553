/*
 * Hands capture work to a pool this runner owns, and turns the quit timeout into the int
 * milliseconds QThreadPool expects.
 */
#include "QtBackgroundRunner.h"

namespace vantry {

QtBackgroundRunner::QtBackgroundRunner() {
    m_pool.setObjectName(QStringLiteral("capture-workers"));
}

void QtBackgroundRunner::run(std::function<void()> work) {
    m_pool.start(std::move(work));
}

bool QtBackgroundRunner::waitForDone(std::chrono::milliseconds timeout) {
    return m_pool.waitForDone(static_cast<int>(timeout.count()));
}

} // namespace vantry
