// Prints, for recordings of several lengths from the default input: the time from
// record() to the first captured sample, how long stopping takes, the CPU used while
// recording (share of one core) and the bytes per second of the .m4a.
// Usage: vantry-bench-recorder [seconds...]   (default: 5 60 300)
// Under scripts/with-test-services.sh it plays pink noise into the virtual microphone, so
// the encoder works on sound rather than silence.
#include "infra/audio/MicrophoneRecorder.h"
#include "infra/audio/QtAudioRecording.h"

#include <QCoreApplication>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays pink noise into the test services' virtual microphone while it lives.
class NoisePlayer {
public:
    explicit NoisePlayer(int seconds) {
        if (std::system("pactl list short sinks 2>/dev/null | grep -q virtmic_sink") != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const std::string command = "sox -q -n -r 44100 -c 1 -b 16 -t wav - synth " +
                                        std::to_string(seconds + 5) +
                                        " pinknoise vol 0.3 | paplay --device=virtmic_sink";
            ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
    }
    ~NoisePlayer() {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    NoisePlayer(const NoisePlayer&) = delete;
    NoisePlayer& operator=(const NoisePlayer&) = delete;

private:
    pid_t m_pid = -1;
};

} // namespace

int main(int argc, char** argv) {
    using namespace std::chrono;
    QCoreApplication application(argc, argv);
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i) {
        lengths.push_back(std::atoi(argv[i]));
    }
    if (lengths.empty()) {
        lengths = {5, 60, 300};
    }
    const auto folder = std::filesystem::temp_directory_path() / "vantry-bench-recorder";
    std::filesystem::create_directories(folder);
    vantry::QtAudioRecordingFactory factory;
    const auto& aac = vantry::MicrophoneRecorder::candidates()[0];

    std::printf("%8s %16s %10s %10s %12s\n", "seconds", "first sample ms", "stop ms", "CPU %",
                "m4a bytes/s");
    for (const int seconds : lengths) {
        const auto file = folder / ("bench-" + std::to_string(seconds) + ".m4a");
        const NoisePlayer noise(seconds);
        std::this_thread::sleep_for(milliseconds(300)); // let the noise reach the input
        auto recording = factory.create(file, aac);
        if (!recording->prepareToRecord()) {
            std::fprintf(stderr, "cannot prepare a recording\n");
            return 1;
        }
        const auto started = steady_clock::now();
        recording->record();
        while (recording->currentTime() == 0.0 &&
               steady_clock::now() - started < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        const double firstSample =
            duration<double, std::milli>(steady_clock::now() - started).count();
        const double cpuBefore = cpuSeconds();
        const auto recordingFrom = steady_clock::now();
        std::this_thread::sleep_until(started + std::chrono::seconds(seconds));
        const double cpu = (cpuSeconds() - cpuBefore) /
                           duration<double>(steady_clock::now() - recordingFrom).count() * 100.0;
        const auto stopFrom = steady_clock::now();
        recording->stop();
        const double stop = duration<double, std::milli>(steady_clock::now() - stopFrom).count();
        const double bytesPerSecond = double(std::filesystem::file_size(file)) / seconds;
        std::printf("%8d %16.1f %10.1f %10.2f %12.0f\n", seconds, firstSample, stop, cpu,
                    bytesPerSecond);
        std::filesystem::remove(file);
    }
    return 0;
}
