// Prints figures of the running program next to a bare Qt tray program (the floor,
// vantry-bench-tray-floor) and next to the goals: time from start to the tray icon docked
// (from X events), idle memory (RSS, PSS, USS), shared objects and threads, memory after
// one capture, CPU and context switches while recording, and the time from letting go of
// the hotkey to Control+V and to the text in a focused field, with a backend on loopback
// that answers at once. The first capture after start is reported apart from the later
// ones, and the hold lengths alternate in order so that neither owns the first round.
// Last, the same hold done by a scripted parecord/curl/xclip/xdotool pipeline.
// Run under scripts/with-test-services.sh with a tray host (trayer) running.
// Usage: vantry-bench-app [idle seconds] [hold seconds...]   (default: 20 5 30)
// VANTRY_BENCH_PROGRAM=<path> measures another build of vantry in the same run;
// VANTRY_BENCH_SHOW_LOG=1 prints the program's log after its captures.
#include "infra/x11/X11KeyEventSource.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryDirectory.h"
#include "support/XTestKeyboard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono;
using Clock = steady_clock;

// Milliseconds as a fractional number, so sub-millisecond differences survive in the printed
// figures.
double ms(Clock::duration d) {
    return duration<double, std::milli>(d).count();
}

// Takes the vector by value and sorts the copy. It returns -1 for no values, and for an even count
// the mean of the two middle ones: {4,1,3,2} sorts to 1,2,3,4, mid is 2, result (2+3)/2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Figures of one process: sizes in MB from smaps_rollup, the count of distinct mapped paths with
// .so after their first slash, and the thread count.
struct Memory {
    double rss = 0; // MB
    double pss = 0;
    double uss = 0;
    int sharedObjects = 0;
    int threads = 0;
};

Memory memoryOf(qint64 pid) {
    Memory memory;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream rollup(proc + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream fields(line);
        std::string key;
        double kib = 0;
        // Each rollup line reads as a key and a size in kB, so "Rss: 40960 kB" gives 40960 / 1024
        // = 40 MB; a line that doesn't parse leaves kib at 0.
        fields >> key >> kib;
        if (key == "Rss:")
            memory.rss = kib / 1024;
        if (key == "Pss:")
            memory.pss = kib / 1024;
        // USS is the memory only this process maps, so both private kinds are summed.
        if (key == "Private_Clean:" || key == "Private_Dirty:")
            memory.uss += kib / 1024;
    }
    // A library is mapped several times, so paths go into a set and each counts once.
    std::set<std::string> objects;
    std::ifstream maps(proc + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            objects.insert(line.substr(slash));
        }
    }
    memory.sharedObjects = static_cast<int>(objects.size());
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        // Only a line beginning with Threads: matches; substr(8) skips exactly that label.
        if (line.rfind("Threads:", 0) == 0)
            memory.threads = std::stoi(line.substr(8));
    }
    return memory;
}

// CPU seconds, user plus system, that the process has used so far.
double cpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Parsing restarts after the last ')' because the command name in parentheses may hold spaces;
    // +2 skips ") ", so the first field read is field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        // Fields 14 and 15 are user and system time in clock ticks; dividing by _SC_CLK_TCK turns
        // them into seconds.
        if (i == 14 || i == 15)
            ticks += std::stol(field);
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of every live thread of the process.
long contextSwitches(qint64 pid) {
    long total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // The error_code overload leaves the loop empty instead of throwing when the process is gone;
    // threads that already ended aren't counted.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // Both voluntary_ctxt_switches and nonvoluntary_ctxt_switches match, so the total
            // holds both kinds.
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// Watches the X server for a process's tray icon being docked: the tray host reparents the
// icon's window out of the root window and maps it.
class TrayDockWatch {
public:
    // Selecting SubstructureNotify on the root delivers ReparentNotify for its children. XSync
    // makes the selection take effect before the caller starts the program, so no early event is
    // missed.
    TrayDockWatch()
        : m_display(XOpenDisplay(nullptr)) {
        m_root = DefaultRootWindow(m_display);
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~TrayDockWatch() { XCloseDisplay(m_display); }
    TrayDockWatch(const TrayDockWatch&) = delete;
    TrayDockWatch& operator=(const TrayDockWatch&) = delete;

    // When the icon of pid was docked and shown, or nullopt at the deadline.
    std::optional<Clock::time_point> waitForDock(qint64 pid, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        Window icon = 0;
        while (Clock::now() < deadline) {
            // Drains every queued event before sleeping again.
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                // A window whose _NET_WM_PID is pid and that is reparented away from the root
                // marks the icon. If it is already viewable, that moment is the dock time;
                // otherwise its MapNotify is awaited through the StructureNotify selected on it.
                if (event.type == ReparentNotify && event.xreparent.parent != m_root &&
                    pidOf(event.xreparent.window) == pid) {
                    icon = event.xreparent.window;
                    XSelectInput(m_display, icon, StructureNotifyMask);
                    XWindowAttributes attributes{};
                    if (XGetWindowAttributes(m_display, icon, &attributes) &&
                        attributes.map_state == IsViewable) {
                        return Clock::now();
                    }
                } else if (event.type == MapNotify && icon != 0 && event.xmap.window == icon) {
                    return Clock::now();
                }
            }
            // Sleeps at most 20 ms, or until the X connection has data, so the deadline is checked
            // at least that often.
            pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&descriptor, 1, 20);
        }
        return std::nullopt;
    }

private:
    // Reads one 32-bit CARDINAL; Xlib hands format-32 data back as an array of long, hence the
    // unsigned long read. It returns -1 when the property is absent, which matches no real pid.
    long pidOf(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            data && count == 1 && format == 32) {
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data)
            XFree(data);
        return pid;
    }

    Display* m_display;
    Window m_root;
    Atom m_pidAtom;
};

// One started program whose tray icon has docked.
struct Started {
    std::unique_ptr<QProcess> process;
    // Stays -1 when the icon did not dock within the limit.
    double startToDock = -1;
};

Started startAndWaitForDock(const QString& program, const QProcessEnvironment& environment,
                            const QString& workingDirectory) {
    // Built before start() so the root selection is in place before the program can map anything.
    TrayDockWatch watch;
    Started started;
    started.process = std::make_unique<QProcess>();
    started.process->setProcessEnvironment(environment);
    started.process->setWorkingDirectory(workingDirectory);
    // The child's stderr goes to this program's stderr; its stdout stays in the QProcess.
    started.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clock starts before start(), so process creation counts in startToDock.
    const auto from = Clock::now();
    started.process->start(program, {});
    started.process->waitForStarted();
    if (const auto docked = watch.waitForDock(started.process->processId(), seconds(20))) {
        started.startToDock = ms(*docked - from);
    }
    return started;
}

// Asks the process to end, then kills it if it is still running after 5 s.
void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

// One row of the closing table.
void row(const char* metric, double value, double floor, const char* goal, bool met) {
    // A negative floor means there is no floor figure, printed as "-".
    char floorText[32] = "-";
    if (floor >= 0) {
        std::snprintf(floorText, sizeof floorText, "%.1f", floor);
    }
    std::printf("%-46s %9.1f %9s %14s  %s\n", metric, value, floorText, goal, met ? "met" : "GAP");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // atoi gives 0 for text that isn't a number.
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<int> holds;
    for (int i = 2; i < argc; ++i) {
        holds.push_back(std::atoi(argv[i]));
    }
    // Hold lengths come from the remaining arguments, in order; none given means 5 and 30 s.
    if (holds.empty()) {
        holds = {5, 30};
    }
    const QByteArray programOverride = qgetenv("VANTRY_BENCH_PROGRAM");
    const QString program = programOverride.isEmpty() ? QStringLiteral(VANTRY_PROGRAM)
                                                      : QString::fromLocal8Bit(programOverride);
    const QString floorProgram = QStringLiteral(VANTRY_TRAY_FLOOR);
    std::printf("program: %s\n", program.toLocal8Bit().constData());

    vantry::test::TemporaryDirectory home;
    vantry::test::LoopbackHttpServer server;
    server.respond(200, R"({"text":"Benchmark transcript."})");
    // Home, the XDG folders and TMPDIR all point into the temporary directory, so each run starts
    // from empty settings and the log lands under home/state. The API base URL sends transcription
    // to the loopback server, which answers with the fixed transcript.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
    environment.insert("XDG_STATE_HOME", QString::fromStdString(home / "state"));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home / "data"));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(home / "cache"));
    environment.insert("TMPDIR", QString::fromStdString(home.path()));
    environment.insert("ELEVENLABS_API_KEY", "bench");
    environment.insert("ELEVENLABS_API_BASE_URL", QString::fromStdString(server.baseUrl()));
    const QString workingDirectory = QString::fromStdString(home.path());

    // Start to docked, five times each, alternating which program starts first.
    constexpr int kStarts = 5;
    std::vector<double> vantryStarts;
    std::vector<double> floorStarts;
    Started vantry;
    Started floor;
    for (int i = 0; i < kStarts; ++i) {
        // Each pass starts both programs one after the other: even i starts vantry first and odd i
        // the floor first, so i=0 gives vantry then floor and i=1 floor then vantry.
        for (const bool vantryFirst : {i % 2 == 0, i % 2 != 0}) {
            Started started = startAndWaitForDock(vantryFirst ? program : floorProgram, environment,
                                                  workingDirectory);
            if (started.startToDock < 0) {
                std::fprintf(stderr, "no tray icon docked (is a tray host running?)\n");
                return 1;
            }
            (vantryFirst ? vantryStarts : floorStarts).push_back(started.startToDock);
            // Earlier runs are stopped. The runs from the last pass (i = 4, vantry first) are
            // kept, so both programs are running from here on.
            if (i + 1 < kStarts) {
                stop(*started.process);
            } else {
                (vantryFirst ? vantry : floor) = std::move(started);
            }
        }
    }
    // These pids are the programs kept from the last start pass.
    const qint64 pid = vantry.process->processId();
    const qint64 floorPid = floor.process->processId();
    std::printf("start -> tray icon docked, median of %d: vantry %.1f ms, floor %.1f ms\n", kStarts,
                median(vantryStarts), median(floorStarts));

    std::this_thread::sleep_for(seconds(2)); // let start-up work settle
    const double cpuBefore = cpuSeconds(pid);
    const double floorCpuBefore = cpuSeconds(floorPid);
    const long switchesBefore = contextSwitches(pid);
    std::this_thread::sleep_for(seconds(idleSeconds));
    // CPU as a share of one core: 0.1 CPU s over 20 s idle gives 0.1 / 20 * 100 = 0.5 %.
    const double idleCpu = (cpuSeconds(pid) - cpuBefore) / idleSeconds * 100.0;
    const double floorIdleCpu = (cpuSeconds(floorPid) - floorCpuBefore) / idleSeconds * 100.0;
    // Context switches are taken for vantry only; the floor gets none.
    const double idleSwitches = double(contextSwitches(pid) - switchesBefore) / idleSeconds;
    const Memory idle = memoryOf(pid);
    const Memory floorIdle = memoryOf(floorPid);
    // The floor is stopped once its idle figures are read, so only vantry runs during the
    // captures.
    stop(*floor.process);
    std::printf("idle %d s: vantry RSS %.1f PSS %.1f USS %.2f MB, %d shared objects, %d threads, "
                "CPU %.3f %%, %.1f switches/s\n",
                idleSeconds, idle.rss, idle.pss, idle.uss, idle.sharedObjects, idle.threads,
                idleCpu, idleSwitches);
    std::printf("idle %d s: floor  RSS %.1f PSS %.1f USS %.2f MB, %d shared objects, %d threads, "
                "CPU %.3f %%\n",
                idleSeconds, floorIdle.rss, floorIdle.pss, floorIdle.uss, floorIdle.sharedObjects,
                floorIdle.threads, floorIdleCpu);

    QProcess target;
    // Its stdout is the only signal used: "ready" before the rounds, then lines with "text:" and
    // the field's content after each paste or clear.
    target.start(QStringLiteral(VANTRY_PASTE_TARGET), {});
    QString output;
    // Appends whatever the target printed since the last call and returns all output so far;
    // output is cleared at the start of each round.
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
    std::optional<Clock::time_point> pastedAt;
    // Only key-down events are watched, and the time is stamped when the callback runs.
    keys->addGlobalMonitor(vantry::KeyEventMask::keyDown, [&](const vantry::KeyEvent& event) {
        if (event.keyCode == 9 && (event.modifierFlags & vantry::ModifierFlag::control)) {
            pastedAt = Clock::now();
        }
    });
    // Control+A, Backspace: an empty field for the next round.
    auto clearField = [&] {
        keyboard.press(37);
        keyboard.tap(38);
        keyboard.release(37);
        keyboard.tap(22);
        // Waits up to 5 s for the target to report an empty field; the result is not checked.
        vantry::test::pumpUntil([&] { return read().endsWith("text:\n"); }, seconds(5));
    };
    const auto log = home / "state/Vantry/app.log";
    // Counts the occurrences of "transcription success" in the program's log, stepping one past
    // each match.
    auto successes = [&] {
        const std::string text = vantry::test::readFile(log);
        std::size_t count = 0;
        for (auto at = text.find("transcription success"); at != std::string::npos;
             at = text.find("transcription success", at + 1)) {
            ++count;
        }
        return count;
    };

    // Figures of one capture; toPaste and toText are ms from release.
    struct Round {
        int hold;
        double toPaste;
        double toText;
        double cpu;
        double switches;
    };
    // The first capture after start, then the holds in alternating order.
    std::vector<int> order{holds.front()};
    // Holds {5, 30} give the order 5, 5, 30, 30, 5: the first capture, then each hold once early
    // and once late.
    for (int repeat = 0; repeat < 2; ++repeat) {
        if (repeat % 2 == 0) {
            order.insert(order.end(), holds.begin(), holds.end());
        } else {
            order.insert(order.end(), holds.rbegin(), holds.rend());
        }
    }
    std::vector<Round> rounds;
    Memory afterOneCapture;
    for (const int hold : order) {
        output.clear();
        pastedAt.reset();
        // The key stays down for the whole hold.
        keyboard.press(108);                            // right Option
        std::this_thread::sleep_for(milliseconds(300)); // recording is under way
        // Measuring starts 300 ms after the press, so recording start-up is left out of CPU and
        // switches.
        const double cpuFrom = cpuSeconds(pid);
        const long switchesFrom = contextSwitches(pid);
        const auto holdFrom = Clock::now();
        // The 300 ms already waited is taken off, so the key is down for about hold seconds in
        // all; CPU and switches are divided by the time actually slept.
        std::this_thread::sleep_for(seconds(hold) - milliseconds(300));
        const double held = duration<double>(Clock::now() - holdFrom).count();
        const double cpu = (cpuSeconds(pid) - cpuFrom) / held * 100.0;
        const double switches = double(contextSwitches(pid) - switchesFrom) / held;
        // The release time is taken just before the key-up is sent; both latencies count from
        // here.
        const auto released = Clock::now();
        keyboard.release(108);
        if (!vantry::test::pumpUntil(
                [&] { return read().contains("text:Benchmark transcript."); })) {
            std::fprintf(stderr, "no text arrived after the %d s hold; the log says:\n%s\n", hold,
                         vantry::test::readFile(log).c_str());
            return 1;
        }
        const auto textAt = Clock::now();
        // Handles key events still queued, so a Control+V that already reached the server sets
        // pastedAt before the check.
        keys->processPendingEvents();
        if (!pastedAt) {
            std::fprintf(stderr, "no Control+V was seen after the %d s hold\n", hold);
            return 1;
        }
        // The capture ends after the clipboard is back; a press before that is ignored.
        vantry::test::pumpUntil([&] { return successes() >= rounds.size() + 1; });
        rounds.push_back({hold, ms(*pastedAt - released), ms(textAt - released), cpu, switches});
        std::printf("%s hold %3d s: release -> Control+V %7.1f ms, -> text %7.1f ms; recording: "
                    "CPU %.2f %%, %.0f switches/s\n",
                    rounds.size() == 1 ? "first" : "later", hold, rounds.back().toPaste,
                    rounds.back().toText, cpu, switches);
        // Empties the field so the next round's text check can't match the previous paste.
        clearField();
        // Memory after one capture is read once, 2 s after the first round.
        if (rounds.size() == 1) {
            std::this_thread::sleep_for(seconds(2));
            afterOneCapture = memoryOf(pid);
            std::printf("after one capture: RSS %.1f PSS %.1f USS %.2f MB, %d threads\n",
                        afterOneCapture.rss, afterOneCapture.pss, afterOneCapture.uss,
                        afterOneCapture.threads);
        }
    }
    // vantry is stopped so it does not run alongside the scripted pipeline.
    stop(*vantry.process);
    if (!qgetenv("VANTRY_BENCH_SHOW_LOG").isEmpty()) {
        std::printf("--- the program's log\n%s---\n", vantry::test::readFile(log).c_str());
    }

    // The same hold, done with the tools a Linux user would otherwise script, recording
    // mono 16 kHz as a careful scripter would.
    const std::string wav = (home / "scripted.wav").string();
    std::vector<double> scriptedToPaste;
    // One scripted round per hold, in the given order.
    for (const int hold : holds) {
        output.clear();
        pastedAt.reset();
        QProcess recorder;
        // Records from the default PulseAudio source into the WAV file until it is interrupted.
        recorder.start("parecord", {"--file-format=wav", "--rate=16000", "--channels=1",
                                    "--format=s16le", QString::fromStdString(wav)});
        recorder.waitForStarted();
        std::this_thread::sleep_for(seconds(hold));
        // The pipeline's latency counts from here, before the shell is started.
        const auto released = Clock::now();
        // SIGINT ends parecord, and the kill -0 loop waits until it has exited so the WAV is
        // complete. curl then uploads it to the loopback server, sed pulls the text value out of
        // the JSON, xclip puts it on the clipboard and xdotool sends ctrl+v.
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
        const auto textAt = Clock::now();
        keys->processPendingEvents();
        if (!pastedAt) {
            std::fprintf(stderr, "the scripted pipeline sent no Control+V\n");
            return 1;
        }
        // Only the Control+V times go into the summary; the text time is printed alone.
        scriptedToPaste.push_back(ms(*pastedAt - released));
        std::printf("scripted parecord(16 kHz mono)+curl+xclip+xdotool, hold %3d s: Control+V "
                    "%7.1f ms, text %7.1f ms, %lld bytes uploaded\n",
                    hold, scriptedToPaste.back(), ms(textAt - released),
                    static_cast<long long>(std::filesystem::file_size(wav)));
        // Both processes are waited for before the next round writes the same WAV path.
        script.waitForFinished();
        recorder.waitForFinished();
        clearField();
    }
    target.kill();
    target.waitForFinished();

    std::vector<double> laterToPaste;
    double recordingCpu = 0;
    double recordingSwitches = 0;
    // Round 0 is the first capture and stays out of the later median; CPU and switches keep the
    // worst round, the first one included.
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        if (i > 0)
            laterToPaste.push_back(rounds[i].toPaste);
        recordingCpu = std::max(recordingCpu, rounds[i].cpu);
        recordingSwitches = std::max(recordingSwitches, rounds[i].switches);
    }
    const double startMedian = median(vantryStarts);
    const double later = median(laterToPaste);
    std::printf("\n%-46s %9s %9s %14s\n", "metric (medians; recording: worst round)", "vantry",
                "floor", "goal");
    row("idle RSS MB", idle.rss, floorIdle.rss, "< 36", idle.rss < 36);
    row("idle PSS MB", idle.pss, floorIdle.pss, "-", true);
    row("idle USS MB", idle.uss, floorIdle.uss, "< 5", idle.uss < 5);
    // The goal allows 3 MB over the idle RSS.
    row("idle RSS after one capture MB", afterOneCapture.rss, -1, "idle + 3",
        afterOneCapture.rss < idle.rss + 3);
    row("threads after one capture", afterOneCapture.threads, floorIdle.threads, "-", true);
    row("shared objects mapped at start", idle.sharedObjects, floorIdle.sharedObjects, "< 100",
        idle.sharedObjects < 100);
    row("start -> tray icon docked ms", startMedian, median(floorStarts), "< 120",
        startMedian < 120);
    row("release -> Control+V ms, first capture", rounds.front().toPaste, -1, "< 25",
        rounds.front().toPaste < 25);
    row("release -> Control+V ms, later captures", later, median(scriptedToPaste), "< 25",
        later < 25);
    row("context switches/s while recording", recordingSwitches, -1, "< 200",
        recordingSwitches < 200);
    row("CPU % while recording (silence)", recordingCpu, -1, "< 3.5", recordingCpu < 3.5);
    std::printf("(floor column for release -> Control+V: the scripted pipeline)\n");
    return 0;
}
