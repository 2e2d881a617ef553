// Prints, on a headless sway, how long paste(text:) takes end to end into a native Wayland
// text field of another process (the figure next to vantry-bench-hotkey-paste's X11 one),
// how long after the paste begins the text is in the field, and how long a desktop
// shortcut's `vantry --finish` takes to reach a running program (a fresh process, its
// session bus call, the answer). Run as root under scripts/with-test-services.sh, which
// provides the user sway runs as.
#include "BenchFigures.h"
#include "infra/paste/ClipboardPaster.h"
#include "infra/wayland/WaylandPlatform.h"
#include "support/EventLoop.h"
#include "wayland/SwaySession.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

using vantry::bench::NullLogger;

const auto print = &vantry::bench::printMillisecondFigures;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (!vantry::test::SwaySession::user()) {
        std::fprintf(stderr, "needs root and VANTRY_TEST_USER (scripts/with-test-services.sh)\n");
        return 1;
    }
    const vantry::test::SwaySession sway;
    qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(sway.socketPath().string()));
    const auto platform = vantry::WaylandPlatform::open();
    if (!platform) {
        std::fprintf(stderr, "sway offers no data-control protocol\n");
        return 1;
    }

    QProcess target;
    sway.start(target, VANTRY_PASTE_TARGET, {}, sway.environment());
    QString output;
    const auto fieldShows = [&](const QString& line) {
        output += QString::fromUtf8(target.readAllStandardOutput());
        return output.split('\n').contains(line);
    };
    if (!vantry::test::pumpUntil([&] { return fieldShows("ready"); })) {
        std::fprintf(stderr, "the paste target did not start\n");
        return 1;
    }
    NullLogger logger;
    vantry::ClipboardPaster paster(platform->pasteboard(), platform->keystrokes(),
                                   platform->permission(), logger);
    std::vector<double> pastes;
    std::vector<double> arrivals;
    for (int i = 0; i < 20; ++i) {
        const QString text = QStringLiteral("bench %1").arg(i);
        std::atomic<bool> done{false};
        const auto start = steady_clock::now();
        std::thread worker([&] {
            paster.paste(text.toStdString());
            done = true;
        });
        // The field appends each paste to what it holds.
        vantry::test::pumpUntil([&] {
            output += QString::fromUtf8(target.readAllStandardOutput());
            return output.contains(text + QLatin1Char('\n'));
        });
        arrivals.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        vantry::test::pumpUntil([&] { return done.load(); });
        pastes.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        worker.join();
        output.clear();
    }
    print("paste(text:) end to end", pastes);
    print("paste(text:) start to text in field", arrivals);
    target.kill();
    target.waitForFinished();

    // A control call as a shortcut makes it: a new `vantry --finish` answered by the running
    // program (which is idle, so it says there is nothing to finish).
    QProcess vantry;
    QProcessEnvironment environment = sway.environment();
    environment.insert("XDG_CONFIG_HOME",
                       QString::fromStdString((sway.folder() / "home/config").string()));
    environment.insert("XDG_STATE_HOME",
                       QString::fromStdString((sway.folder() / "home/state").string()));
    sway.start(vantry, VANTRY_PROGRAM, {}, environment);
    if (!vantry::test::pumpUntil([&] { return sway.run(VANTRY_PROGRAM, {"--show"}).has_value(); },
                                 seconds(60))) {
        std::fprintf(stderr, "vantry did not come up on the session bus\n");
        return 1;
    }
    std::vector<double> calls;
    for (int i = 0; i < 20; ++i) {
        QProcess call;
        const auto start = steady_clock::now();
        sway.start(call, VANTRY_PROGRAM, {"--finish"}, environment);
        call.waitForFinished(30000);
        calls.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    print("vantry --finish process, answered", calls);
    // The same call from the smallest client there is, to tell the bus from the process.
    std::vector<double> smallCalls;
    for (int i = 0; i < 20; ++i) {
        QProcess call;
        const auto start = steady_clock::now();
        sway.start(call, "dbus-send",
                   {"--session", "--print-reply", "--dest=app.vantry.Vantry", "/app/vantry/Vantry",
                    "app.vantry.Vantry.Finish"},
                   environment);
        call.waitForFinished(30000);
        smallCalls.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    print("dbus-send Finish, answered", smallCalls);
    vantry.terminate();
    vantry.waitForFinished(10000);
    return 0;
}
