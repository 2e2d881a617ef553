#pragma once

#include <functional>

namespace vantry {

// Runs blocking work (a capture's stop, upload and paste) off the main thread.
class BackgroundRunner {
public:
    virtual ~BackgroundRunner() = default;

    virtual void run(std::function<void()> work) = 0;
};

} // namespace vantry
