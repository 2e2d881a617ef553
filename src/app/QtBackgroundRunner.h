#pragma once

#include "core/BackgroundRunner.h"

namespace vantry {

// Runs work on Qt's global thread pool.
class QtBackgroundRunner final : public BackgroundRunner {
public:
    void run(std::function<void()> work) override;
};

} // namespace vantry
