// Prints, for recordings of several lengths from the default input, with pink noise and
// with speech played into it: the time from the press (creating the recording) to the
// first captured sample, the first capture after start apart from the later ones; how long
// stopping takes; the CPU used while recording (share of one core) and the context
// switches per second of the whole process; the bytes per second of the .m4a; and how long
// recovering the longest recording from its crash-safe side file takes.
// Usage: vantry-bench-recorder [seconds...]   (default: 5 30)
// Run under scripts/with-test-services.sh: it plays into the virtual microphone.
#include "BenchFigures.h"
#include "infra/audio/AudioFileWriter.h"
#include "infra/audio/MicrophoneRecorder.h"
#include "infra/audio/QtAudioRecording.h"
#include "infra/audio/RecordingRecovery.h"

#include <QCoreApplication>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

struct Usage {
    double cpu = 0;
    long switches = 0;
};

// Every thread of this process, including those that already ended.
Usage usage() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return {double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6,
            self.ru_nvcsw + self.ru_nivcsw};
}

// Plays a shell pipeline's WAV output into the test services' virtual microphone while it
// lives.
class Player {
public:
    explicit Player(const std::string& wavCommand) {
        if (std::system("pactl list short sinks 2>/dev/null | grep -q virtmic_sink") != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const std::string command = wavCommand + " | paplay --device=virtmic_sink";
            ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
    }
    ~Player() {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

private:
    pid_t m_pid = -1;
};

// Context switches of each live thread of this process, by thread name.
std::map<std::string, long> switchesByThread() {
    std::map<std::string, long> byName;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                byName[name] += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return byName;
}

using vantry::bench::NullLogger;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i) {
        lengths.push_back(std::atoi(argv[i]));
    }
    if (lengths.empty()) {
        lengths = {5, 30};
    }
    std::string pattern = fs::temp_directory_path() / "vantry-bench-recorder-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path speech = folder / "speech.wav";
    if (std::system(("espeak-ng -w '" + speech.string() +
                     "' 'Push to talk dictation records while the key is held. The words are "
                     "sent when it is let go, and the text appears where the cursor is.'")
                        .c_str()) != 0) {
        std::fprintf(stderr, "espeak-ng is needed for the speech rounds\n");
        return 1;
    }

    // As the program does at start: the encoder loads in the background, then it idles.
    vantry::QtAudioRecordingFactory factory;
    { const std::jthread load = factory.prepareInBackground(); }
    std::this_thread::sleep_for(seconds(1));
    const auto& aac = vantry::MicrophoneRecorder::candidates()[0];

    std::printf("%8s %7s %22s %9s %8s %11s %12s\n", "seconds", "source", "first sample ms",
                "stop ms", "CPU %", "switches/s", "m4a bytes/s");
    int round = 0;
    double recoveryMs = -1;
    int recoveredSeconds = 0;
    for (const int seconds : lengths) {
        for (const bool withSpeech : {false, true}) {
            const std::string source =
                withSpeech ? "sox -q '" + speech.string() + "' -r 44100 -t wav - repeat " +
                                 std::to_string(seconds / 6 + 2) + " 2>/dev/null"
                           : "sox -q -n -r 44100 -c 1 -b 16 -t wav - synth " +
                                 std::to_string(seconds + 5) + " pinknoise vol 0.3 2>/dev/null";
            const Player player(source);
            std::this_thread::sleep_for(milliseconds(300)); // let the sound reach the input
            const auto file = folder / ("round-" + std::to_string(round) + ".m4a");
            const auto pressed = steady_clock::now();
            auto recording = factory.create(file, aac);
            if (!recording->prepareToRecord() || !recording->record()) {
                std::fprintf(stderr, "cannot start a recording\n");
                return 1;
            }
            while (recording->currentTime() == 0.0 &&
                   steady_clock::now() - pressed < std::chrono::seconds(5)) {
                std::this_thread::sleep_for(microseconds(200));
            }
            const double firstSample =
                duration<double, std::milli>(steady_clock::now() - pressed).count();
            const Usage before = usage();
            const auto threadsBefore = switchesByThread();
            const auto recordingFrom = steady_clock::now();
            std::this_thread::sleep_until(pressed + std::chrono::seconds(seconds));
            const Usage after = usage();
            const auto threadsAfter = switchesByThread();
            const double elapsed = duration<double>(steady_clock::now() - recordingFrom).count();
            if (seconds == lengths.back() && withSpeech) {
                // What a kill at this moment would leave behind.
                const fs::path killed = folder / "killed";
                fs::create_directories(killed);
                fs::copy_file(file, killed / "K.m4a");
                fs::copy_file(vantry::adtsSideFile(file), vantry::adtsSideFile(killed / "K.m4a"));
                NullLogger logger;
                const auto from = steady_clock::now();
                const auto recovered = vantry::recoverLeftBehindRecordings(killed, logger);
                recoveryMs = duration<double, std::milli>(steady_clock::now() - from).count();
                recoveredSeconds =
                    recovered.empty() ? 0 : static_cast<int>(recovered[0].duration.count() / 1000);
                fs::remove_all(killed);
            }
            const auto stopFrom = steady_clock::now();
            recording->stop();
            const double stop =
                duration<double, std::milli>(steady_clock::now() - stopFrom).count();
            recording.reset();
            const double bytesPerSecond = double(fs::file_size(file)) / seconds;
            std::printf("%8d %7s %15.1f %6s %9.1f %8.2f %11.0f %12.0f\n", seconds,
                        withSpeech ? "speech" : "noise", firstSample,
                        round == 0 ? "first" : "later", stop,
                        (after.cpu - before.cpu) / elapsed * 100.0,
                        double(after.switches - before.switches) / elapsed, bytesPerSecond);
            std::printf("%8s switches/s by thread:", "");
            for (const auto& [name, count] : threadsAfter) {
                const auto found = threadsBefore.find(name);
                const long from = found == threadsBefore.end() ? 0 : found->second;
                std::printf(" %s %.0f,", name.c_str(), double(count - from) / elapsed);
            }
            std::printf("\n");
            fs::remove(file);
            ++round;
        }
    }
    if (recoveryMs >= 0) {
        std::printf("recovery of a %d s recording from its side file: %.1f ms\n", recoveredSeconds,
                    recoveryMs);
    }
    std::printf("goals: first sample < 20 ms (first capture too), CPU < 3.5 %%, "
                "< 200 switches/s\n");
    fs::remove_all(folder);
    return 0;
}
