// The control interface through the real program: `vantry --start` and its siblings with
// and without a running instance, a second plain start, a program without a session bus,
// and a caller of another user. Each test has a session bus of its own.
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/Processes.h"
#include "support/TemporaryDirectory.h"
#include "support/VantryProcess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace vantry {
namespace {

using namespace std::chrono;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ControlInterfaceTest : public testing::Test {
protected:
    test::TemporaryDirectory home;
    test::LoopbackHttpServer server;
    QProcessEnvironment environment;
    QProcess vantry;

    // The program without a display: no window system, no X keys, only the bus and audio.
    void useBus(const QString& address) {
        environment = test::vantryEnvironment(home, server.baseUrl(), QStringLiteral("key"));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    }

    Outcome run(const QStringList& arguments, const QStringList& wrapper = {}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(home.path()));
        QStringList command = wrapper;
        command << QStringLiteral(VANTRY_PROGRAM) << arguments;
        process.start(command.takeFirst(), command);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    void startInstance() {
        ASSERT_TRUE(test::startVantry(vantry, home, environment));
        // It answers once it serves the bus; until then --show says it is not there.
        ASSERT_TRUE(test::pumpUntil([&] { return run({"--show"}).exitCode == 0; }, seconds(60)))
            << log();
    }

    std::string log() { return test::readFile(home / "state/Vantry/app.log"); }
    bool logHas(const std::string& line) {
        return test::pumpUntil([&] { return log().find(line) != std::string::npos; }, seconds(30));
    }

    void TearDown() override {
        if (vantry.state() != QProcess::NotRunning) {
            vantry.terminate();
            vantry.waitForFinished(10000);
        }
    }
};

TEST_F(ControlInterfaceTest, CommandsWithoutARunningInstanceSayItIsNotRunning) {
    const test::PrivateSessionBus bus;
    useBus(bus.address());
    for (const char* option : {"--start", "--finish", "--toggle", "--show"}) {
        const Outcome result = run({option});
        EXPECT_EQ(result.exitCode, 3) << option;
        EXPECT_EQ(result.err, "vantry: Vantry is not running; start it first with 'vantry'.\n");
    }
}

TEST_F(ControlInterfaceTest, WithoutASessionBusCommandsFailClearlyAndTheProgramStillRuns) {
    useBus(QString::fromStdString("unix:path=" + (home / "no-bus").string()));
    const Outcome result = run({"--toggle"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("No D-Bus session bus is reachable"), std::string::npos)
        << result.err;

    ASSERT_TRUE(test::startVantry(vantry, home, environment));
    EXPECT_TRUE(logHas("] Control: no session bus; vantry --start, --finish, --toggle and "
                       "--show cannot reach this program\n"))
        << log();
    EXPECT_EQ(vantry.state(), QProcess::Running);

    // Nothing to hand over to, yet a second program would record every hold twice.
    const Outcome second = run({});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "vantry: Vantry is already running in this session, where its "
                          "dashboard cannot be brought forward (no session bus).\n");
    EXPECT_EQ(vantry.state(), QProcess::Running);
}

TEST_F(ControlInterfaceTest, RunningInstanceIsDrivenFromTheCommandLine) {
    server.respond(200, R"({"text":"From the command line.","language_code":"en"})");
    const test::PrivateSessionBus bus;
    useBus(bus.address());
    startInstance();
    EXPECT_TRUE(logHas("] Control: Show requested\n"));

    // A second plain start hands over to the first and leaves.
    const Outcome second = run({});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, "Vantry is already running; its dashboard has been brought forward.\n");

    const Outcome early = run({"--finish"});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.err, "vantry: Vantry is not recording; there is nothing to finish.\n");

    EXPECT_EQ(run({"--start"}).exitCode, 0);
    EXPECT_TRUE(logHas("] Capture: recording started\n")) << log();
    EXPECT_EQ(run({"--start"}).exitCode, 0); // a key repeat of the binding: nothing new
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(run({"--toggle"}).exitCode, 0);
    EXPECT_TRUE(logHas("] Capture: transcription success (22 chars)\n")) << log();
    EXPECT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(vantry.state(), QProcess::Running);
}

// A bus that lets every user in: the program still answers only its own.
TEST_F(ControlInterfaceTest, CallerOfAnotherUserIsRefused) {
    const char* user = std::getenv("VANTRY_TEST_USER");
    if (::getuid() != 0 || !user) {
        GTEST_SKIP() << "needs root and the test services' user (VANTRY_TEST_USER)";
    }
    const auto config = home.write("bus.conf", R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    const test::PrivateSessionBus bus({}, QString::fromStdString(config.string()));
    useBus(bus.address());
    startInstance();
    const Outcome stranger = run({"--start"}, {"runuser", "-u", user, "--"});
    EXPECT_EQ(stranger.exitCode, 1) << stranger.err;
    EXPECT_EQ(stranger.err, "vantry: The running Vantry could not be asked: Only Vantry's own "
                            "user may control it.\n");
    EXPECT_TRUE(logHas("] Control: refused Start from a caller of another user\n"));
    EXPECT_EQ(log().find("Capture: start requested"), std::string::npos);
}

} // namespace
} // namespace vantry
