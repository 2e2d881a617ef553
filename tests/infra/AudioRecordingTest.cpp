// Records the PulseAudio virtual microphone that scripts/with-test-services.sh sets up.
#include "core/Error.h"
#include "infra/audio/MicrophoneRecorder.h"
#include "infra/audio/QtAudioRecording.h"
#include "infra/audio/RecordingRecovery.h"
#include "infra/audio/SystemMicrophoneAccess.h"
#include "support/Processes.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>

namespace vantry {
namespace {

using namespace std::chrono;

constexpr double kToleranceSeconds = 0.060;

struct Decoded {
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
    double seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0; }
};

// Reads the file back with FFmpeg's own tools, independently of our writer.
Decoded decode(const std::filesystem::path& file) {
    Decoded decoded;
    const std::string info = test::commandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
        "-of default=nw=1 '" +
        file.string() + "'");
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name")
            decoded.codec = value;
        if (key == "sample_rate")
            decoded.sampleRate = std::stoi(value);
        if (key == "channels")
            decoded.channels = std::stoi(value);
    }
    const std::string pcm = test::commandOutput("ffmpeg -v error -i '" + file.string() +
                                                "' -f s16le -acodec pcm_s16le -ac 1 -");
    decoded.samples.resize(pcm.size() / 2);
    std::memcpy(decoded.samples.data(), pcm.data(), decoded.samples.size() * 2);
    return decoded;
}

double rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return std::sqrt(sum / double(std::max<std::size_t>(count, 1)));
}

class AudioRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("pactl info >/dev/null 2>&1") != 0) {
            GTEST_FAIL() << "no PulseAudio server (run under scripts/with-test-services.sh)";
        }
        // Loaded before the first press, as the program does once its tray is up.
        factory->prepareInBackground().join();
    }

    test::TemporaryDirectory directory;
    test::RecordingLogger logger;
    std::shared_ptr<QtAudioRecordingFactory> factory = std::make_shared<QtAudioRecordingFactory>();
    MicrophoneRecorder recorder{factory, std::make_shared<SystemMicrophoneAccess>(), logger,
                                directory / "Vantry", makeId};
    static std::string makeId() {
        static int next = 0;
        return "REC" + std::to_string(next++);
    }
};

// Plays a file into the virtual microphone in the background until stopped.
class Player {
public:
    explicit Player(const std::string& command) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~Player() { stop(); }
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    void wait() {
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};

TEST_F(AudioRecordingTest, SpeechIsRecordedAsAacOfTheHeldLength) {
    const auto speech = directory / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -w '" + speech.string() +
                           "' 'Testing one two three, dictation works.'")
                              .c_str()),
              0);

    const auto start = steady_clock::now();
    recorder.startRecording();
    Player player("exec paplay --device=virtmic_sink '" + speech.string() + "'");
    player.wait();
    std::this_thread::sleep_for(milliseconds(300)); // a short pause after speaking, as people do
    const auto file = recorder.stopRecording();
    const double held = duration<double>(steady_clock::now() - start).count();

    ASSERT_EQ(file.extension(), ".m4a");
    const auto decoded = decode(file);
    EXPECT_EQ(decoded.codec, "aac");
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_NEAR(decoded.seconds(), held, kToleranceSeconds);
    // Loud where the speech was.
    EXPECT_GT(rms(decoded.samples, 0, decoded.samples.size()), 300.0);
}

// Keeps every core busy for as long as it lives, as a loaded machine would be.
class BusyMachine {
public:
    explicit BusyMachine(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Below the player's priority, so that what is played stays continuous.
                [[maybe_unused]] const int ignored = ::nice(10);
                volatile unsigned long spin = 0;
                while (true) {
                    spin = spin + 1;
                }
            }
            m_pids.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// The end of what was said must be in the file however busy the machine is.
class ToneTest : public AudioRecordingTest, public testing::WithParamInterface<unsigned> {};

TEST_P(ToneTest, ContinuousToneFillsTheWholeRecording) {
    const auto tone = directory / "tone.wav";
    ASSERT_EQ(
        std::system(("sox -n -r 44100 -c 1 -b 16 '" + tone.string() + "' synth 8 sine 440 vol 0.5")
                        .c_str()),
        0);
    Player player("exec paplay --device=virtmic_sink '" + tone.string() + "'");
    std::this_thread::sleep_for(milliseconds(700)); // the tone is playing before we start

    std::optional<BusyMachine> busy;
    if (GetParam() > 0) {
        busy.emplace(GetParam() * std::max(1U, std::thread::hardware_concurrency()));
    }
    const auto start = steady_clock::now();
    recorder.startRecording();
    // Capture began somewhere between the call and its return; on a busy machine the two
    // lie apart, so the recording's length is judged against both.
    const auto started = steady_clock::now();
    std::this_thread::sleep_for(milliseconds(2000));
    const auto stopCalled = steady_clock::now();
    const auto file = recorder.stopRecording();
    busy.reset();
    player.stop();

    const auto decoded = decode(file);
    // Shorter than the time since capture surely began would mean the end was cut off.
    EXPECT_GE(decoded.seconds(),
              duration<double>(stopCalled - started).count() - kToleranceSeconds);
    EXPECT_LE(decoded.seconds(), duration<double>(stopCalled - start).count() + kToleranceSeconds);
    // Every 20 ms window from 60 ms in to 60 ms before the end carries the tone.
    const auto rate = static_cast<std::size_t>(decoded.sampleRate);
    const std::size_t window = rate / 50;
    const std::size_t edge = rate * 60 / 1000;
    for (std::size_t at = edge; at + window + edge <= decoded.samples.size(); at += window) {
        ASSERT_GT(rms(decoded.samples, at, window), 3000.0)
            << "silence at " << double(at) / rate << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Load, ToneTest, testing::Values(0U, 2U), [](const auto& info) {
    return info.param == 0 ? std::string("IdleMachine") : std::string("BusyMachine");
});

TEST_F(AudioRecordingTest, WavFallbackRecordsAt16kHz) {
    // The WAV candidate on its own, through the same factory.
    QtAudioRecordingFactory factory;
    const auto file = directory / "direct.wav";
    auto recording = factory.create(file, MicrophoneRecorder::candidates()[1]);
    ASSERT_TRUE(recording->prepareToRecord());
    ASSERT_TRUE(recording->record());
    std::this_thread::sleep_for(milliseconds(500));
    recording->stop();
    const auto decoded = decode(file);
    EXPECT_EQ(decoded.codec, "pcm_s16le");
    EXPECT_EQ(decoded.sampleRate, 16000);
    EXPECT_NEAR(decoded.seconds(), 0.5, 0.1);
}

// Without FFmpeg the recorder still records, as WAV, and says why.
TEST_F(AudioRecordingTest, WithoutFFmpegTheRecorderFallsBackToWav) {
    const auto noFFmpeg = []() -> const FFmpegLibrary& {
        throw Error("the FFmpeg library libavutil.so.57 cannot be loaded: not found");
    };
    MicrophoneRecorder withoutFFmpeg{std::make_shared<QtAudioRecordingFactory>(nullptr, noFFmpeg),
                                     std::make_shared<SystemMicrophoneAccess>(), logger,
                                     directory / "Vantry", makeId};
    withoutFFmpeg.startRecording();
    std::this_thread::sleep_for(milliseconds(500));
    const auto file = withoutFFmpeg.stopRecording();

    EXPECT_EQ(file.extension(), ".wav");
    EXPECT_EQ(decode(file).codec, "pcm_s16le");
    const auto lines = logger.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Recorder: AAC/m4a@44.1k: the FFmpeg library libavutil.so.57 cannot be "
                        "loaded: not found"),
              lines.end());
}

// A kill during a hold loses at most the last moment: the next start gets the recording.
TEST_F(AudioRecordingTest, RecordingKilledMidHoldIsRecoveredAtTheNextStart) {
    const auto tone = directory / "tone.wav";
    ASSERT_EQ(
        std::system(("sox -n -r 44100 -c 1 -b 16 '" + tone.string() + "' synth 9 sine 440 vol 0.5")
                        .c_str()),
        0);
    Player player("exec paplay --device=virtmic_sink '" + tone.string() + "'");
    std::this_thread::sleep_for(milliseconds(500)); // the tone is playing before we start

    const auto folder = directory / "killed";
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::execl(VANTRY_RECORDING_CRASH_CHILD, VANTRY_RECORDING_CRASH_CHILD, folder.c_str(),
                nullptr);
        ::_exit(127);
    }
    ::close(output[1]);
    char line[16] = {};
    ASSERT_GT(::read(output[0], line, sizeof line - 1), 0) << "the child did not start recording";
    ::close(output[0]);
    EXPECT_STREQ(line, "recording\n");
    std::this_thread::sleep_for(seconds(4));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    player.stop();

    const auto recovered = recoverLeftBehindRecordings(folder, logger);

    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(recovered[0].file, folder / "REC.m4a");
    EXPECT_FALSE(std::filesystem::exists(folder / "REC.m4a.adts"));
    const auto decoded = decode(recovered[0].file);
    EXPECT_EQ(decoded.codec, "aac");
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_GE(decoded.seconds(), 3.0);
    EXPECT_NEAR(recovered[0].duration.count() / 1000.0, decoded.seconds(), 0.1);
    // The tone is there up to the end of what was recovered.
    const std::size_t second = 44100;
    EXPECT_GT(rms(decoded.samples, decoded.samples.size() - second, second / 2), 3000.0);
}

} // namespace
} // namespace vantry
