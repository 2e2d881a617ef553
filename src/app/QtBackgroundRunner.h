#pragma once

#include "core/BackgroundRunner.h"

#include <QThreadPool>

#include <chrono>

namespace vantry {

// Runs capture work on a thread pool of its own, so that quitting waits for exactly that
// work and nothing else.
class QtBackgroundRunner final : public BackgroundRunner {
public:
    QtBackgroundRunner();
    void run(std::function<void()> work) override;
    // Waits until all work has ended, at most timeout; false when some is still running.
    bool waitForDone(std::chrono::milliseconds timeout);

private:
    QThreadPool m_pool;
};

} // namespace vantry
