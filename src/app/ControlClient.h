#pragma once

#include "app/ControlCommand.h"

#include <string>

namespace vantry {

// The command-line side of the control interface: sends one command to the running
// program over the session bus. Needs a QCoreApplication, no display.
class ControlClient final {
public:
    struct Outcome {
        enum class Kind { done, notDone, notRunning, unreachable };
        Kind kind = Kind::done;
        // Why it was not done, as a sentence for the user; empty when done.
        std::string message;
    };

    static Outcome send(ControlCommand command);

    // Sends the command and tells the user on stderr when it was not done; returns the exit
    // status: 0 done, 1 refused or failed, 3 no running instance.
    static int run(ControlCommand command);
};

} // namespace vantry
