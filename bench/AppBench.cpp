// Prints figures of the running program: time from the program's start to its tray icon,
// memory and CPU while idle, and the time from letting go of the hotkey to the text in a
// focused field, with a backend on loopback that answers at once. Run under
// scripts/with-test-services.sh with a tray host (trayer) running.
// Usage: vantry-bench-app [idle seconds] [hold seconds...]   (default: 60 10 120)
#include "infra/x11/X11KeyEventSource.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryDirectory.h"
#include "support/XTestKeyboard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono;

long residentKiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double cpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::vector<int> holds;
    for (int i = 2; i < argc; ++i) {
        holds.push_back(std::atoi(argv[i]));
    }
    if (holds.empty()) {
        holds = {10, 120};
    }

    vantry::test::TemporaryDirectory home;
    vantry::test::LoopbackHttpServer server;
    server.respond(200, R"({"text":"Benchmark transcript."})");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
    environment.insert("XDG_STATE_HOME", QString::fromStdString(home / "state"));
    environment.insert("TMPDIR", QString::fromStdString(home.path()));
    environment.insert("ELEVENLABS_API_KEY", "bench");
    environment.insert("ELEVENLABS_API_BASE_URL", QString::fromStdString(server.baseUrl()));

    QProcess vantry;
    vantry.setProcessEnvironment(environment);
    vantry.setWorkingDirectory(QString::fromStdString(home.path()));
    const auto started = steady_clock::now();
    vantry.start(QStringLiteral(VANTRY_PROGRAM), {});
    // The tray icon is a small window named after the program, docked by the tray host.
    if (!vantry::test::pumpUntil([] {
            return std::system("xdotool search --classname '^vantry$' >/dev/null 2>&1") == 0;
        })) {
        std::fprintf(stderr, "no tray icon appeared (is a tray host running?)\n");
        return 1;
    }
    std::printf("start -> tray icon shown            %8.1f ms\n",
                duration<double, std::milli>(steady_clock::now() - started).count());

    std::this_thread::sleep_for(seconds(2)); // let start-up work settle
    const double cpuBefore = cpuSeconds(vantry.processId());
    std::this_thread::sleep_for(seconds(idleSeconds));
    const double cpu = (cpuSeconds(vantry.processId()) - cpuBefore) / idleSeconds * 100.0;
    std::printf("idle %3d s: resident memory          %8.1f MB\n", idleSeconds,
                residentKiB(vantry.processId()) / 1024.0);
    std::printf("idle %3d s: CPU                      %8.3f %%\n", idleSeconds, cpu);

    QProcess target;
    target.start(QStringLiteral(VANTRY_PASTE_TARGET), {});
    QString output;
    auto read = [&] {
        output += QString::fromUtf8(target.readAllStandardOutput());
        return output;
    };
    if (!vantry::test::pumpUntil([&] { return read().contains("ready"); })) {
        std::fprintf(stderr, "the paste target did not get the focus\n");
        return 1;
    }
    vantry::test::XTestKeyboard keyboard;
    // Sees the synthetic Control+V the moment the X server has it, as any program could.
    auto keys = vantry::X11KeyEventSource::open();
    steady_clock::time_point pastedAt;
    keys->addGlobalMonitor(vantry::KeyEventMask::keyDown, [&](const vantry::KeyEvent& event) {
        if (event.keyCode == 9 && (event.modifierFlags & vantry::ModifierFlag::control)) {
            pastedAt = steady_clock::now();
        }
    });
    // Control+A, Backspace: an empty field for the next round.
    auto clearField = [&] {
        keyboard.press(37);
        keyboard.tap(38);
        keyboard.release(37);
        keyboard.tap(22);
        vantry::test::pumpUntil([&] { return read().endsWith("text:\n"); }, seconds(5));
    };
    std::size_t rounds = 0;
    for (const int hold : holds) {
        ++rounds;
        output.clear();
        keyboard.press(108); // right Option
        std::this_thread::sleep_for(seconds(hold));
        const auto released = steady_clock::now();
        keyboard.release(108);
        if (!vantry::test::pumpUntil(
                [&] { return read().contains("text:Benchmark transcript."); })) {
            std::fprintf(stderr, "no text arrived after the %d s hold; the log says:\n%s\n", hold,
                         vantry::test::readFile(home / "state/Vantry/app.log").c_str());
            return 1;
        }
        const auto textAt = steady_clock::now();
        keys->processPendingEvents();
        // The capture ends after the clipboard is back; a press before that is ignored.
        const auto log = home / "state/Vantry/app.log";
        vantry::test::pumpUntil([&] {
            const std::string text = vantry::test::readFile(log);
            std::size_t count = 0;
            for (auto at = text.find("transcription success"); at != std::string::npos;
                 at = text.find("transcription success", at + 1)) {
                ++count;
            }
            return count >= rounds;
        });
        std::printf("hold %3d s: release -> Control+V posted %8.1f ms, -> text in field %8.1f ms\n",
                    hold, duration<double, std::milli>(pastedAt - released).count(),
                    duration<double, std::milli>(textAt - released).count());
        clearField();
    }
    vantry.terminate();
    vantry.waitForFinished();

    // The same hold, done with the tools a Linux user would otherwise script.
    const std::string wav = (home / "scripted.wav").string();
    for (const int hold : holds) {
        output.clear();
        QProcess recorder;
        recorder.start("parecord", {"--file-format=wav", QString::fromStdString(wav)});
        recorder.waitForStarted();
        std::this_thread::sleep_for(seconds(hold));
        const auto released = steady_clock::now();
        const std::string pipeline =
            "kill -INT " + std::to_string(recorder.processId()) + "; while kill -0 " +
            std::to_string(recorder.processId()) + " 2>/dev/null; do sleep 0.001; done; " +
            "curl -s -H 'xi-api-key: bench' -F model_id=scribe_v2 -F file=@" + wav + " '" +
            server.baseUrl() +
            "/v1/speech-to-text?enable_logging=true' | sed -n "
            "'s/.*\"text\":\"\\([^\"]*\\)\".*/\\1/p' | "
            "xclip -selection clipboard; xdotool key ctrl+v";
        QProcess script;
        script.start("sh", {"-c", QString::fromStdString(pipeline)});
        if (!vantry::test::pumpUntil(
                [&] { return read().contains("text:Benchmark transcript."); })) {
            std::fprintf(stderr, "the scripted pipeline delivered no text after the %d s hold\n",
                         hold);
            return 1;
        }
        const auto textAt = steady_clock::now();
        keys->processPendingEvents();
        std::printf(
            "scripted parecord+curl+xclip+xdotool, hold %3d s: Control+V %8.1f ms, text %8.1f ms\n",
            hold, duration<double, std::milli>(pastedAt - released).count(),
            duration<double, std::milli>(textAt - released).count());
        script.waitForFinished();
        recorder.waitForFinished();
        clearField();
    }
    target.kill();
    target.waitForFinished();
    return 0;
}
