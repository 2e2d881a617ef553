#pragma once

#include <chrono>
#include <functional>

namespace vantry {

// Runs work later on the main thread, in the order it was posted. Callbacks that must not
// run inside an event handler go through here.
class MainThreadExecutor {
public:
    virtual ~MainThreadExecutor() = default;

    virtual void post(std::function<void()> task) = 0;
    // Runs task on the main thread once delay has passed.
    virtual void postDelayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

} // namespace vantry
