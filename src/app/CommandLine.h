#pragma once

#include "app/ControlCommand.h"

#include <QStringList>

#include <string>

namespace vantry {

// What the program was asked to do on its command line. Parsed before any window or
// display is opened, so that --help and --version work anywhere, even without X.
struct CommandLineRequest {
    enum class Action { run, showHelp, showVersion, fail, control };
    Action action = Action::run;
    // The text to print for showHelp, showVersion and fail.
    std::string text;
    // For control: what to ask the running program.
    ControlCommand command = ControlCommand::show;
};

class CommandLine final {
public:
    // Reads the arguments, the program's name first.
    static CommandLineRequest parse(const QStringList& arguments);
    static CommandLineRequest parse(int argc, char** argv);

    // Prints the request's text (help and version on stdout, mistakes on stderr) and
    // returns the exit status for it.
    static int report(const CommandLineRequest& request);
};

} // namespace vantry
