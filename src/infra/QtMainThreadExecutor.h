#pragma once

#include "core/MainThreadExecutor.h"

#include <functional>

namespace vantry {

// Posts tasks to the Qt event loop of the application's main thread.
class QtMainThreadExecutor final : public MainThreadExecutor {
public:
    void post(std::function<void()> task) override;
    void postDelayed(std::chrono::milliseconds delay, std::function<void()> task) override;
};

// Runs task on the main thread and waits for it; runs it directly when already there.
void runOnMainThread(const std::function<void()>& task);

} // namespace vantry
