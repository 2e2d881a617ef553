// The real program on a desktop with a window manager (openbox) and a tray host (trayer):
// the tray menu opens on a click while another application has the focus and stays open;
// quitting while a capture is under way (recording, uploading, pasting) ends the program
// at once, with exit status 0, nothing left in the recordings folder, an unsent recording
// kept for a retry and everything that finished before it in the log and the history; a
// capture against a stopped backend is kept and "Retry Last Recording" pastes it once the
// backend is back; a recording cut off by SIGKILL is recovered at the next start; without
// a tray, a second start brings the dashboard back and closing it quits.
#include "infra/storage/QSettingsUserDefaults.h"
#include "infra/storage/TranscriptionHistoryStore.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"
#include "support/PrivateSessionBus.h"
#include "support/Processes.h"
#include "support/TemporaryDirectory.h"
#include "support/VantryProcess.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

// Last: Xlib's macros (None, Status...) would break the headers above.
#include <X11/Xlib.h>

namespace vantry {
namespace {

using namespace std::chrono;
using test::PrintTo;

constexpr unsigned kAltR = 108;
constexpr unsigned kUp = 111;
constexpr unsigned kDown = 116;
constexpr unsigned kReturn = 36;
const std::string kTranscript = "Typed by the desktop test.";

// Window ids (decimal) that match an xdotool search.
std::vector<std::string> windows(const std::string& search) {
    std::istringstream lines(test::commandOutput("xdotool search " + search + " 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; std::getline(lines, id);) {
        ids.push_back(id);
    }
    return ids;
}

// Whether a tray host holds the system tray selection of the first screen, as
// applications check before they show a tray icon.
bool trayHostRuns() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}

bool isViewable(const std::string& window) {
    return test::commandOutput("xwininfo -id " + window + " 2>/dev/null")
               .find("Map State: IsViewable") != std::string::npos;
}

std::optional<std::string> viewableWindow(const std::string& search) {
    for (const auto& id : windows(search)) {
        if (isViewable(id)) {
            return id;
        }
    }
    return std::nullopt;
}

// The centre of a window on the screen.
std::pair<int, int> centreOf(const std::string& window) {
    const std::string info = test::commandOutput("xwininfo -id " + window);
    auto field = [&](const std::string& name) {
        const auto at = info.find(name);
        return at == std::string::npos ? 0 : std::stoi(info.substr(at + name.size()));
    };
    return {field("Absolute upper-left X:") + field("Width:") / 2,
            field("Absolute upper-left Y:") + field("Height:") / 2};
}

class DesktopSessionTest : public testing::Test {
protected:
    test::TemporaryDirectory home;
    test::LoopbackHttpServer server;
    // A second start finds the first through the session bus: a bus of this test's own.
    test::PrivateSessionBus bus;
    QProcess windowManager;
    QProcess trayHost;
    QProcess target;
    QProcess vantry;
    QString targetOutput;

    void TearDown() override {
        server.releaseStalls();
        // Gently, so that the window manager and the tray host hand back what they hold
        // on the display (the next test's own would otherwise find it taken or stale).
        for (QProcess* process : {&vantry, &target, &trayHost, &windowManager}) {
            if (process->state() == QProcess::NotRunning) {
                continue;
            }
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    void startWindowManager() {
        // A window manager that was killed leaves its check property on the root window,
        // which would make a starting one look ready before it is.
        std::system("xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null");
        windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
        ASSERT_TRUE(test::pumpUntil([] {
            return test::commandOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                       .find("window id") != std::string::npos;
        })) << "openbox did not start";
    }

    void startTrayHost() {
        trayHost.setProcessChannelMode(QProcess::ForwardedChannels);
        trayHost.start(QStringLiteral("trayer"),
                       {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                        "120", "--height", "40", "--SetDockType", "true"});
        ASSERT_TRUE(test::pumpUntil(trayHostRuns)) << "trayer did not start";
    }

    // A text field of another application, focused.
    void startTarget(const QStringList& arguments) {
        target.start(QStringLiteral(VANTRY_PASTE_TARGET), arguments);
        ASSERT_TRUE(test::pumpUntil([&] {
            targetOutput += QString::fromUtf8(target.readAllStandardOutput());
            return targetOutput.contains("ready");
        })) << "the text field did not get the focus";
    }

    void startVantry(const std::string& backendUrl = {}) {
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        QProcessEnvironment environment =
            test::vantryEnvironment(home, backendUrl.empty() ? server.baseUrl() : backendUrl,
                                    QStringLiteral("desktop-key"));
        // The audio server stays reachable while recordings go to a folder of this test.
        environment.insert("PULSE_SERVER",
                           QStringLiteral("unix:%1/pulse/native")
                               .arg(environment.value(QStringLiteral("XDG_RUNTIME_DIR"))));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home / "runtime"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        ASSERT_TRUE(test::startVantry(vantry, home, environment));
    }

    // The icon docked in the tray host: the window of ours that trayer embedded.
    std::optional<std::string> trayIcon() {
        for (const auto& id : windows("--classname '^vantry$'")) {
            const std::string tree = test::commandOutput("xwininfo -tree -id " + id);
            const auto parent = tree.find("Parent window id:");
            if (parent == std::string::npos || !isViewable(id)) {
                continue;
            }
            const std::string parentLine = tree.substr(parent, tree.find('\n', parent) - parent);
            if (parentLine.find("(the root window)") == std::string::npos) {
                return id;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> openMenu() { return viewableWindow("--name '^Vantry menu$'"); }

    void clickTrayIcon(int button) {
        // A press that comes before the closing menu has let go of the pointer goes to
        // the menu, not the icon (a person takes far longer): give it that moment.
        ASSERT_TRUE(test::pumpUntil([&] { return !openMenu().has_value(); }));
        std::this_thread::sleep_for(milliseconds(100));
        std::optional<std::string> icon;
        ASSERT_TRUE(test::pumpUntil([&] { return (icon = trayIcon()).has_value(); }))
            << "the tray icon never docked";
        const auto [x, y] = centreOf(*icon);
        std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                     " click " + std::to_string(button))
                        .c_str());
    }

    // Chooses an entry of the open menu with the keyboard: keys pressed in turn, then Return.
    void choose(std::initializer_list<unsigned> keys) {
        ASSERT_TRUE(test::pumpUntil([&] { return openMenu().has_value(); }))
            << "the menu did not open";
        test::XTestKeyboard keyboard;
        for (unsigned key : keys) {
            keyboard.tap(key);
        }
        keyboard.tap(kReturn);
    }

    std::string log() { return test::readFile(home / "state/Vantry/app.log"); }
    bool logHas(const std::string& line) { return log().find(line) != std::string::npos; }

    // Waits for the program to end; its exit status, and how long the wait was.
    std::pair<int, double> waitForExit() {
        const auto start = steady_clock::now();
        const bool ended =
            test::pumpUntil([&] { return vantry.state() == QProcess::NotRunning; }, seconds(15));
        const double waited = duration<double>(steady_clock::now() - start).count();
        if (!ended) {
            return {-1, waited};
        }
        return {vantry.exitStatus() == QProcess::NormalExit ? vantry.exitCode() : -2, waited};
    }

    std::vector<std::filesystem::path> recordings(const std::filesystem::path& folder = {}) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(
                 folder.empty() ? home / "runtime/Vantry" : folder, error)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    // The recordings kept for a retry: each audio file with its details beside it.
    std::vector<std::filesystem::path> kept() { return recordings(home / "data/Vantry/unsent"); }
};

TEST_F(DesktopSessionTest, TrayMenuOpensOverAnotherApplicationAndStaysOpen) {
    startWindowManager();
    startTrayHost();
    startTarget({});
    startVantry();

    for (const int button : {1, 3}) {
        clickTrayIcon(button);
        ASSERT_TRUE(test::pumpUntil([&] { return openMenu().has_value(); }, seconds(10)))
            << "no menu after a click with button " << button;
        std::this_thread::sleep_for(seconds(1));
        QCoreApplication::processEvents();
        ASSERT_TRUE(openMenu().has_value())
            << "the menu closed by itself (button " << button << ")";
        if (const char* folder = std::getenv("VANTRY_SCREENSHOT_DIR"); folder && button == 3) {
            std::system(("import -window root -crop 350x200+930+600 '" + std::string(folder) +
                         "/tray-menu-open.png'")
                            .c_str());
        }
        if (button == 1) {
            test::XTestKeyboard().tap(9); // Escape
            ASSERT_TRUE(test::pumpUntil([&] { return !openMenu().has_value(); }));
        }
    }
    // "Open Vantry" is the entry above "Quit", the last one.
    choose({kUp, kUp});
    EXPECT_TRUE(test::pumpUntil([] { return viewableWindow("--name '^Vantry$'").has_value(); }))
        << "Open Vantry did not open the dashboard";
    EXPECT_EQ(vantry.state(), QProcess::Running);
}

enum class Phase { recording, uploading, pasting };

struct QuitCase {
    const char* name;
    Phase phase;
    bool fromMenu; // else SIGTERM, as the session's end or a service manager sends it
};

class QuitDuringCaptureTest : public DesktopSessionTest,
                              public testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringCaptureTest, EndsAtOnceAndKeepsWhatWasNotSent) {
    const QuitCase& c = GetParam();
    startWindowManager();
    startTrayHost();
    server.respond([&](const test::LoopbackHttpServer::Request&, httplib::Response& response) {
        if (c.phase == Phase::uploading) {
            server.stallUntilReleased();
        }
        response.set_content(R"({"text":")" + kTranscript + R"("})", "application/json");
    });
    startTarget({"--ignore-paste"});
    startVantry();
    ASSERT_TRUE(test::pumpUntil([&] { return trayIcon().has_value(); }));

    if (c.phase == Phase::recording) {
        clickTrayIcon(3);
        choose({kDown}); // "Start Capture", the first entry that can be chosen
        ASSERT_TRUE(test::pumpUntil([&] { return logHas("] Capture: recording started\n"); }))
            << log();
    } else {
        test::XTestKeyboard keyboard;
        keyboard.press(kAltR);
        ASSERT_TRUE(test::pumpUntil([&] { return logHas("] Capture: recording started\n"); }))
            << log();
        std::this_thread::sleep_for(milliseconds(600));
        keyboard.release(kAltR);
        ASSERT_TRUE(test::pumpUntil([&] { return !server.requests().empty(); })) << log();
        if (c.phase == Phase::pasting) {
            // The transcript is on the clipboard, marked as transient, and the program waits
            // for an application that never reads it.
            ASSERT_TRUE(test::pumpUntil(
                [] {
                    return test::commandOutput(
                               "xclip -selection clipboard -o -t TARGETS 2>/dev/null")
                               .find("x-kde-passwordManagerHint") != std::string::npos;
                },
                seconds(10)))
                << log();
        }
    }

    auto quitAt = steady_clock::now();
    if (c.fromMenu) {
        // The menu is only the way to Quit here (whether one click opens it is the test
        // above). After the other desktop tests have run on the same display, the click
        // right after a capture started from the menu has gone unanswered (not explained
        // yet: the menu window is then not even created); allow a second one.
        clickTrayIcon(3);
        if (!test::pumpUntil([&] { return openMenu().has_value(); }, seconds(3))) {
            std::printf("[ note    ] a second click was needed to open the menu\n");
            clickTrayIcon(3);
        }
        ASSERT_TRUE(test::pumpUntil([&] { return openMenu().has_value(); }));
        quitAt = steady_clock::now();
        choose({kUp}); // "Quit", the last entry
    } else {
        ::kill(static_cast<pid_t>(vantry.processId()), SIGTERM);
    }
    const auto [status, waited] = waitForExit();
    const double sinceQuit = duration<double>(steady_clock::now() - quitAt).count();
    std::printf("[ measure ] %s: ended %.3f s after the quit was asked for\n", c.name, sinceQuit);
    EXPECT_EQ(status, 0) << "after " << waited << " s; log:\n" << log();
    EXPECT_TRUE(recordings().empty()) << recordings().front();
    // A capture cut short by the quit is kept for a retry; a pasted one is done.
    const auto keptFiles = kept();
    ASSERT_EQ(keptFiles.size(), c.phase == Phase::pasting ? 0U : 2U);
    if (!keptFiles.empty()) {
        EXPECT_EQ(keptFiles[0].extension(), ".json");
        EXPECT_EQ(keptFiles[1].extension(), ".m4a");
        EXPECT_NE(test::readFile(keptFiles[0]).find("Vantry quit before the capture finished."),
                  std::string::npos);
    }

    const std::string lines = log();
    if (c.phase == Phase::pasting) {
        // The paste was made before the quit: it counts, and is kept.
        EXPECT_NE(lines.find("] Capture: transcription success (26 chars)\n"), std::string::npos)
            << lines;
        QSettingsUserDefaults stored(home / "config/Vantry/Vantry.conf");
        const auto history = TranscriptionHistoryStore::decode(
            stored.data(TranscriptionHistoryStore::kKey).value_or(""));
        ASSERT_TRUE(history && !history->empty());
        EXPECT_EQ(history->front().text, kTranscript);
    } else {
        EXPECT_NE(
            lines.find("] Capture: finish failed: Vantry quit before the capture finished.\n"),
            std::string::npos)
            << lines;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, QuitDuringCaptureTest,
    testing::Values(QuitCase{"RecordingQuitFromTheMenu", Phase::recording, true},
                    QuitCase{"UploadingQuitFromTheMenu", Phase::uploading, true},
                    QuitCase{"UploadingTerminated", Phase::uploading, false},
                    QuitCase{"PastingTerminated", Phase::pasting, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopSessionTest, UnsentRecordingIsKeptAndRetriedFromTheTrayMenu) {
    startWindowManager();
    startTrayHost();
    startTarget({});
    const int port = test::closedLoopbackPort(); // the backend is down
    startVantry("http://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(test::pumpUntil([&] { return trayIcon().has_value(); }));

    test::XTestKeyboard keyboard;
    keyboard.press(kAltR);
    ASSERT_TRUE(test::pumpUntil([&] { return logHas("] Capture: recording started\n"); })) << log();
    std::this_thread::sleep_for(milliseconds(800));
    keyboard.release(kAltR);
    // Three attempts, 1 s and 3 s apart, then the recording is kept.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return logHas("] Capture: recording kept for a retry (1 kept)\n"); }, seconds(30)))
        << log();
    EXPECT_TRUE(logHas("] Upload: attempt 2 of 3 failed (Failed to connect to 127.0.0.1 port " +
                       std::to_string(port)))
        << log();
    const auto keptFiles = kept();
    ASSERT_EQ(keptFiles.size(), 2U);
    EXPECT_TRUE(recordings().empty());
    const std::string keptAudio = test::readFile(keptFiles[1]);
    EXPECT_FALSE(keptAudio.empty());

    // The backend is back on the same address; the retry pastes into the focused field.
    test::LoopbackHttpServer backend(port);
    backend.respond(200, R"({"text":")" + kTranscript + R"("})");
    clickTrayIcon(3);
    // Upwards from the end: "Quit", "Open Vantry", then "Retry Last Recording" ("Copy Last
    // Entry" is disabled with an empty history).
    choose({kUp, kUp, kUp});
    EXPECT_TRUE(test::pumpUntil([&] {
        targetOutput += QString::fromUtf8(target.readAllStandardOutput());
        return targetOutput.contains(QString::fromStdString("text:" + kTranscript));
    })) << "the field never received the transcript; log:\n"
        << log();
    EXPECT_TRUE(test::pumpUntil([&] { return kept().empty(); })) << "the kept file stayed";
    ASSERT_EQ(backend.requests().size(), 1U);
    EXPECT_EQ(backend.requests()[0].parts.back().content, keptAudio) << "not the kept recording";
    EXPECT_TRUE(test::pumpUntil([&] {
        return logHas("] Capture: transcription success (26 chars)\n");
    })) << log();
}

// A hold cut off by SIGKILL loses at most its last second: the next start recovers the
// recording into the kept ones.
TEST_F(DesktopSessionTest, RecordingCutOffByAKillIsRecoveredAtTheNextStart) {
    startWindowManager();
    startTrayHost();
    startVantry();
    ASSERT_TRUE(test::pumpUntil([&] { return trayIcon().has_value(); }));

    const auto speech = home / "speech.wav";
    std::system(("espeak-ng -w '" + speech.string() +
                 "' 'This sentence is spoken while the program is killed in the middle of it, "
                 "and the part before the kill must survive.'")
                    .c_str());
    test::XTestKeyboard keyboard;
    keyboard.press(kAltR);
    ASSERT_TRUE(test::pumpUntil([&] { return logHas("] Capture: recording started\n"); })) << log();
    QProcess speaker;
    speaker.start(QStringLiteral("paplay"),
                  {"--device=virtmic_sink", QString::fromStdString(speech.string())});
    std::this_thread::sleep_for(seconds(4));
    ::kill(static_cast<pid_t>(vantry.processId()), SIGKILL);
    ASSERT_TRUE(vantry.waitForFinished(5000));
    keyboard.release(kAltR);
    speaker.waitForFinished(20000);

    startVantry();
    ASSERT_TRUE(test::pumpUntil([&] { return trayIcon().has_value(); }));
    const bool recovered = test::pumpUntil([&] { return kept().size() == 2; }, seconds(10));
    ASSERT_TRUE(recovered) << log();
    const auto audio = kept()[1];
    const double seconds =
        std::stod("0" + test::commandOutput("ffprobe -v error -show_entries format=duration "
                                            "-of csv=p=0 '" +
                                            audio.string() + "'"));
    EXPECT_GE(seconds, 3.0) << "recovered " << seconds << " s of a 4 s hold";
    // It is the speech, not silence: its loudest part is well above the empty microphone.
    const std::string volume = test::commandOutput("ffmpeg -nostats -i '" + audio.string() +
                                                   "' -af volumedetect -f null - 2>&1");
    const auto at = volume.find("max_volume: ");
    ASSERT_NE(at, std::string::npos) << volume;
    EXPECT_GT(std::stod(volume.substr(at + 12)), -30.0) << volume;
    EXPECT_TRUE(recordings().empty()) << "the left-behind file stayed in the recordings folder";
}

TEST_F(DesktopSessionTest, WithoutATrayClosingTheDashboardQuits) {
    startWindowManager();
    startVantry();
    std::optional<std::string> dashboard;
    ASSERT_TRUE(test::pumpUntil([&] {
        return (dashboard = viewableWindow("--name '^Vantry$'")).has_value();
    })) << "without a tray the dashboard opens at start";

    // A second start brings a minimised dashboard back. Minimised only once the window
    // manager has made it active: an activation still on its way would restore it.
    ASSERT_TRUE(test::pumpUntil([&] {
        return test::commandOutput("xdotool getactivewindow 2>/dev/null") == *dashboard + "\n";
    })) << "the dashboard never became the active window";
    std::system(("xdotool windowminimize --sync " + *dashboard).c_str());
    ASSERT_FALSE(isViewable(*dashboard));
    QProcess second;
    second.setProcessEnvironment(vantry.processEnvironment());
    second.start(QStringLiteral(VANTRY_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(test::pumpUntil([&] { return isViewable(*dashboard); }))
        << "the minimised dashboard stayed minimised";

    std::system(
        ("xdotool windowactivate --sync " + *dashboard + " key --clearmodifiers alt+F4").c_str());
    const auto [status, waited] = waitForExit();
    EXPECT_EQ(status, 0) << "after " << waited << " s";
}

} // namespace
} // namespace vantry
