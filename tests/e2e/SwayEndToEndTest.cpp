// The real program on a headless sway, natively on Wayland: sway's bindings on Control+Alt+D
// call `vantry --start` on the press and `vantry --finish` on the release, the chord is
// pressed and released through a virtual keyboard while speech plays into the virtual
// microphone, and the loopback backend's transcript lands in a native Wayland text field
// with the clipboard as it was before.
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/Processes.h"
#include "support/TemporaryDirectory.h"
#include "wayland/SwaySession.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>

namespace vantry {
namespace {

using namespace std::chrono;

const std::string kTranscript = "Typed on Wayland.";

TEST(SwayEndToEndTest, ChordBoundInSwayDictatesIntoTheFocusedFieldAndRestoresTheClipboard) {
    if (!test::SwaySession::user()) {
        GTEST_SKIP() << "needs root and the test services' user (VANTRY_TEST_USER)";
    }
    const std::string program = VANTRY_PROGRAM;
    const test::SwaySession sway("bindsym --no-repeat Ctrl+Alt+d exec " + program +
                                 " --start\n"
                                 "bindsym --release Ctrl+Alt+d exec " +
                                 program + " --finish\n");
    test::LoopbackHttpServer server;
    server.respond(200, R"({"text":")" + kTranscript + R"(","language_code":"en"})");

    // The user's clipboard before, served by wl-copy for as long as it owns it.
    QProcess clipboardOwner;
    sway.start(clipboardOwner, "wl-copy", {"--foreground", "clipboard before"}, sway.environment());
    ASSERT_TRUE(
        test::pumpUntil([&] { return sway.run("wl-paste", {"-n"}) == "clipboard before"; }));

    const auto home = sway.folder() / "home";
    QProcessEnvironment environment = sway.environment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString((home / "state").string()));
    environment.insert("ELEVENLABS_API_KEY", "sway-key");
    environment.insert("ELEVENLABS_API_BASE_URL", QString::fromStdString(server.baseUrl()));
    QProcess vantry;
    vantry.setWorkingDirectory(QString::fromStdString(home.string()));
    vantry.setProcessChannelMode(QProcess::ForwardedChannels);
    sway.start(vantry, QString::fromStdString(program), {}, environment);
    const auto log = [&] {
        return test::readFile(home / "state/Vantry/app.log");
    };
    ASSERT_TRUE(test::pumpUntil([&] {
        return log().find("] Vantry: desktop platform Wayland") != std::string::npos;
    })) << log();

    // The field opens once the dashboard is on the screen, and so takes the focus from it.
    ASSERT_TRUE(sway.waitForWindow("Vantry")) << sway.swaymsg({"-t", "get_tree"}).value_or("");
    QProcess field;
    sway.start(field, VANTRY_PASTE_TARGET, {}, sway.environment());
    QString fieldOutput;
    const auto fieldSays = [&](const QString& line) {
        return test::pumpUntil([&] {
            fieldOutput += QString::fromUtf8(field.readAllStandardOutput());
            return fieldOutput.split('\n').contains(line);
        });
    };
    ASSERT_TRUE(fieldSays("ready")) << "the text field did not get the focus";

    // One keyboard holds the chord for four seconds; speech plays once recording runs.
    QProcess chord;
    sway.start(
        chord, "wtype",
        {"-M", "ctrl", "-M", "alt", "-P", "d", "-s", "4000", "-p", "d", "-m", "alt", "-m", "ctrl"},
        sway.environment());
    ASSERT_TRUE(test::pumpUntil([&] {
        return log().find("] Capture: recording started\n") != std::string::npos;
    })) << log()
        << sway.log();
    const test::TemporaryDirectory speech;
    std::system(("espeak-ng -w '" + (speech / "speech.wav").string() +
                 "' 'Typed on Wayland.' && paplay --device=virtmic_sink '" +
                 (speech / "speech.wav").string() + "'")
                    .c_str());

    EXPECT_TRUE(fieldSays(QString::fromStdString("text:" + kTranscript)))
        << "the field never received the transcript; log:\n"
        << log();
    EXPECT_TRUE(test::pumpUntil([&] { return sway.run("wl-paste", {"-n"}) == "clipboard before"; },
                                seconds(10)))
        << "the clipboard was not restored: " << sway.run("wl-paste", {"-n"}).value_or("(none)");
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].header("xi-api-key"), "sway-key");
    // The log is written on a thread of its own, just after the paste.
    EXPECT_TRUE(test::pumpUntil([&] {
        return log().find("] Capture: transcription success (17 chars)\n") != std::string::npos;
    })) << log();
    const std::string lines = log();
    for (const char* expected : {"] Control: Start requested\n", "] Control: Finish requested\n"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " missing from\n"
                                                           << lines;
    }

    for (QProcess* process : {&chord, &field, &vantry, &clipboardOwner}) {
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

} // namespace
} // namespace vantry
