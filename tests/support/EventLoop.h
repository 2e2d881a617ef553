#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace vantry::test {

// Keeps this thread's Qt event loop running until done() holds; false when limit passes
// first. Waits for events rather than spinning.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace vantry::test
