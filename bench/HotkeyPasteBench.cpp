// Prints the time from a key injected with XTest to the hotkey monitor's onPress and
// onRelease callbacks on the main thread, and how long paste(text:) takes end to end into
// a text field of another process that reads at once. Run under an X server
// (scripts/with-test-services.sh).
#include "BenchFigures.h"
#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/hotkeys/GlobalHotkeyMonitor.h"
#include "infra/paste/ClipboardPaster.h"
#include "infra/x11/X11AccessibilityPermissionService.h"
#include "infra/x11/X11KeyEventSource.h"
#include "infra/x11/X11Pasteboard.h"
#include "infra/x11/XTestKeystrokeSender.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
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

// Short name for the shared median and p90 printer.
const auto print = &vantry::bench::printMillisecondFigures;

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    auto source = vantry::X11KeyEventSource::open();
    if (!source) {
        std::fprintf(stderr, "no X display with XInput 2\n");
        return 1;
    }
    vantry::QtMainThreadExecutor mainThread;
    vantry::test::XTestKeyboard keyboard;

    steady_clock::time_point pressedAt;
    steady_clock::time_point callbackAt;
    int callbacks = 0;
    // Both callbacks stamp the time and bump the count; the loop tells that a new callback ran
    // when the count moves past its value from before the key.
    auto monitor = vantry::GlobalHotkeyMonitor::create(
        *source, mainThread, vantry::KeyboardShortcut::defaultShortcut(),
        [&] { callbackAt = steady_clock::now(), ++callbacks; },
        [&] { callbackAt = steady_clock::now(), ++callbacks; });
    monitor->start();

    std::vector<double> press;
    std::vector<double> release;
    // 200 rounds of press then release give 200 samples of each.
    for (int i = 0; i < 200; ++i) {
        for (const bool down : {true, false}) {
            const int before = callbacks;
            // Stamped before the XTest call, so each figure includes injection, the X server and
            // the dispatch to the main thread.
            pressedAt = steady_clock::now();
            down ? keyboard.press(108) : keyboard.release(108); // Alt_R: right Option
            if (!vantry::test::pumpUntil([&] { return callbacks > before; })) {
                std::fprintf(stderr, "no callback\n");
                return 1;
            }
            (down ? press : release)
                .push_back(duration<double, std::milli>(callbackAt - pressedAt).count());
        }
    }
    print("key press -> onPress", press);
    print("key release -> onRelease", release);

    QProcess target;
    // Started with --own-clipboard; its "ready" line gates the paste rounds.
    target.start(QStringLiteral(VANTRY_PASTE_TARGET), {"--own-clipboard"});
    QString output;
    if (!vantry::test::pumpUntil([&] {
            output += QString::fromUtf8(target.readAllStandardOutput());
            return output.contains("ready");
        })) {
        std::fprintf(stderr, "the paste target did not start\n");
        return 1;
    }
    vantry::X11Pasteboard pasteboard(mainThread);
    vantry::XTestKeystrokeSender keystrokes;
    vantry::X11AccessibilityPermissionService permission;
    NullLogger logger;
    vantry::ClipboardPaster paster(pasteboard, keystrokes, permission, logger);
    std::vector<double> pastes;
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> done{false};
        const auto start = steady_clock::now();
        // paste runs on a worker while the main thread keeps pumping events until done is set; the
        // time is read on the main thread at that point.
        std::thread worker([&] {
            paster.paste("bench " + std::to_string(i));
            done = true;
        });
        vantry::test::pumpUntil([&] { return done.load(); });
        pastes.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        // Joined after the time is taken, so thread teardown is not counted.
        worker.join();
    }
    print("paste(text:) end to end", pastes);
    target.kill();
    target.waitForFinished();
    return 0;
}
