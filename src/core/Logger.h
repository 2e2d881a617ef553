#pragma once

#include <string>

namespace vantry {

// Where components write their activity lines. Fire-and-forget: log() never fails and
// never waits for the disk.
class Logger {
public:
    virtual ~Logger() = default;

    virtual void log(std::string message) = 0;
};

} // namespace vantry
