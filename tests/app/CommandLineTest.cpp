/*
 * Checks that CommandLine::parse turns each argument list into the expected action and a text
 * containing the expected words, with each table row run as its own named test. It also starts the
 * installed program from a shell that has no display variables, and checks that help, version and
 * an unknown option are all answered without a window system.
 */
#include "app/CommandLine.h"

#include "support/NamedCase.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

namespace vantry {
namespace {

using test::PrintTo;
using Action = CommandLineRequest::Action;

// One table row: the arguments that follow the program name, the action expected, and a piece the
// request's text must contain. An empty piece is found in any text, so such rows check only the
// action.
struct CommandLineCase {
    const char* name;
    QStringList arguments;
    Action action;
    std::string textContains;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ChoosesTheActionAndItsText) {
    const auto& row = GetParam();
    // parse takes the whole argument vector with the program name first, so the name is put in
    // front of each row's arguments here.
    const CommandLineRequest request =
        CommandLine::parse(QStringList{QStringLiteral("vantry")} + row.arguments);
    EXPECT_EQ(request.action, row.action);
    EXPECT_NE(request.text.find(row.textContains), std::string::npos) << request.text;
}

// The row with "-platform offscreen" still gives run, so parse lets that option pass. The last
// lambda turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    testing::Values(
        CommandLineCase{"NoArgumentRuns", {}, Action::run, ""},
        CommandLineCase{"LongHelp", {"--help"}, Action::showHelp, "Usage: vantry [options]"},
        CommandLineCase{"ShortHelp", {"-h"}, Action::showHelp, "--version"},
        CommandLineCase{"LongVersion",
                        {"--version"},
                        Action::showVersion,
                        std::string("vantry ") + VANTRY_VERSION + "\n"},
        CommandLineCase{"ShortVersion", {"-v"}, Action::showVersion, VANTRY_VERSION},
        CommandLineCase{"QtPlatformOptionLeftToQt", {"-platform", "offscreen"}, Action::run, ""},
        CommandLineCase{"StartAsksTheRunningProgram", {"--start"}, Action::control, ""},
        CommandLineCase{"ToggleAsksTheRunningProgram", {"--toggle"}, Action::control, ""},
        CommandLineCase{"HelpNamesTheControlOptions", {"--help"}, Action::showHelp, "--finish"},
        CommandLineCase{"UnknownOptionFails", {"--bogus"}, Action::fail, "bogus"},
        CommandLineCase{"StrayArgumentFails", {"now"}, Action::fail, "'now'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The installed program answers without a display: the options are read before any
// window system is touched.
TEST(CommandLineProgramTest, HelpAndVersionPrintAndExitWithoutADisplay) {
    // env -u removes both display variables for this one command. The path is in single quotes so
    // that a path with spaces stays one word.
    const std::string program =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + VANTRY_PROGRAM + "'";
    EXPECT_EQ(test::commandOutput(program + " --version"),
              std::string("vantry ") + VANTRY_VERSION + "\n");
    EXPECT_NE(test::commandOutput(program + " --help").find("-h, --help"), std::string::npos);
    // std::system returns a wait status. WIFEXITED confirms a normal exit, not a signal, before
    // the exit code 2 is read from it.
    const int status = std::system((program + " --bogus 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
} // namespace vantry
