// What a recorder killed mid-recording leaves behind, turned back into recordings.
#include "infra/audio/RecordingRecovery.h"

#include "infra/audio/AudioFileWriter.h"
#include "infra/audio/FFmpegLibrary.h"
#include "support/NamedCase.h"
#include "support/Processes.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace vantry {
namespace {

namespace fs = std::filesystem;
// Every probe decodes at this one rate, so a duration is always byte count divided by 2 and then
// by kRate.
constexpr int kRate = 44100;

using test::PrintTo;

// Decoded by FFmpeg's own tool, at one rate whatever the file's.
double probedSeconds(const fs::path& file) {
    // FFmpeg decodes to raw signed 16-bit mono at kRate and wc counts the bytes. For example,
    // 176400 bytes is 88200 samples, which at 44100 Hz is 2.0 seconds. Empty output is read as 0
    // so stod does not throw.
    const std::string out = test::commandOutput("ffmpeg -v error -i '" + file.string() +
                                                "' -f s16le -acodec pcm_s16le -ac 1 -ar " +
                                                std::to_string(kRate) + " - | wc -c");
    return std::stod(out.empty() ? "0" : out) / 2.0 / kRate;
}

// Prints codec, sample rate and channels of the stream, plus the container's format names, as CSV.
// Newlines become spaces so the result can be compared as one line.
std::string probedFormat(const fs::path& file) {
    return test::commandOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,"
                               "channels:format=format_name -of csv=p=0 '" +
                               file.string() + "' | tr '\\n' ' '");
}

// A 440 Hz sine at amplitude 12000, well inside the int16 range. The sample count is truncated, so
// 2.0 s gives 88200 samples.
std::vector<std::int16_t> tone(double seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(
            12000 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / kRate));
    }
    return samples;
}

// The two files of an AAC recording as a kill after `seconds` of tone leaves them.
void leaveUnfinishedAac(const fs::path& folder, const std::string& name, double seconds) {
    // The writer runs in a scratch folder, so the copies made below are snapshots taken while it
    // is still open. Nothing the writer does afterwards can touch them.
    const fs::path scratch = folder / "scratch";
    fs::create_directories(scratch);
    auto writer = makeAacFileWriter(scratch / name, kRate, FFmpegLibrary::shared());
    writer->open();
    writer->write(tone(seconds));
    // Both the main file and its ADTS side file are copied mid-write, which is the pair recovery
    // has to work from.
    fs::copy_file(scratch / name, folder / name);
    fs::copy_file(adtsSideFile(scratch / name), adtsSideFile(folder / name));
    writer.reset(); // never finished, as in a kill
    // Removing the scratch folder leaves only the two copies, so the folder listing in the test
    // sees nothing else.
    fs::remove_all(scratch);
}

// One scenario: a setup that leaves files behind, the expected duration of the recovery, and the
// sorted file names expected to remain.
struct RecoveryCase {
    std::string name;
    std::function<void(const test::TemporaryDirectory&)> leave;
    double seconds;                      // of the one recovered file; 0 when none
    std::vector<std::string> filesAfter; // what stays in the folder
};

class RecoveryTest : public testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryTest, TurnsWhatWasLeftIntoRecordingsOrDeletesIt) {
    const test::TemporaryDirectory folder;
    GetParam().leave(folder);
    test::RecordingLogger logger;

    // Recovery runs once. The checks that follow look both at its return value and at what is left
    // on disk.
    const auto recovered = recoverLeftBehindRecordings(folder.path(), logger);

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        files.push_back(entry.path().filename().string());
    }
    // directory_iterator yields entries in no set order; sorting lets the list be compared exactly
    // with filesAfter.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, GetParam().filesAfter);
    // A zero duration marks cases where nothing should be recovered; only the leftover files are
    // checked there.
    if (GetParam().seconds == 0) {
        EXPECT_TRUE(recovered.empty());
        return;
    }
    ASSERT_EQ(recovered.size(), 1U);
    // duration.count() is divided by 1000 to compare in seconds, with 0.1 s tolerance. FFmpeg then
    // measures the file independently.
    EXPECT_NEAR(recovered[0].duration.count() / 1000.0, GetParam().seconds, 0.1);
    EXPECT_NEAR(probedSeconds(recovered[0].file), GetParam().seconds, 0.1);
    // Only .m4a results have their container checked: AAC, 44100 Hz, mono, in the MP4 family. The
    // WAV case skips this.
    if (recovered[0].file.extension() == ".m4a") {
        EXPECT_EQ(probedFormat(recovered[0].file), R"(aac,44100,1 "mov,mp4,m4a,3gp,3g2,mj2" )");
    }
    ASSERT_FALSE(logger.lines().empty());
    // The recovery must be the first thing logged.
    EXPECT_TRUE(logger.lines()[0].starts_with("Recorder: recovered a recording left behind"));
}

INSTANTIATE_TEST_SUITE_P(
    LeftBehind, RecoveryTest,
    testing::Values(
        RecoveryCase{"KilledWhileRecording",
                     [](const auto& folder) { leaveUnfinishedAac(folder.path(), "A.m4a", 2.0); },
                     2.0,
                     {"A.m4a"}},
        RecoveryCase{"KilledInTheMiddleOfAFrame",
                     [](const auto& folder) {
                         // Starts from the same two-second pair as the plain kill case.
                         leaveUnfinishedAac(folder.path(), "A.m4a", 2.0);
                         const auto side = adtsSideFile(folder / "A.m4a");
                         // Cutting 40 bytes off the side file leaves its last frame partial. The
                         // expected result is still 2.0 s, since losing part of a frame stays
                         // within the 0.1 tolerance.
                         fs::resize_file(side, fs::file_size(side) - 40);
                     },
                     2.0,
                     {"A.m4a"}},
        RecoveryCase{"KilledBeforeAnyAudio",
                     [](const auto& folder) {
                         // Both files are empty, and there is an unrelated WAV. The empty pair is
                         // expected to be deleted while the WAV is left untouched.
                         folder.write("A.m4a", "");
                         folder.write("A.m4a.adts", "");
                         folder.write("key-check-1.wav", "not ours");
                     },
                     0,
                     {"key-check-1.wav"}},
        RecoveryCase{"SideFileOfGarbage",
                     [](const auto& folder) {
                         folder.write("A.m4a", "");
                         // The side file holds 5000 copies of one byte value instead of frames.
                         // Both files are expected to be deleted and nothing recovered.
                         folder.write("A.m4a.adts", std::string(5000, '\x5a'));
                     },
                     0,
                     {}},
        RecoveryCase{"FinishedButNotSent",
                     [](const auto& folder) {
                         // The writer is finished here, so the m4a is complete. It is still
                         // reported as a 1.5 s recovery and stays in place.
                         auto writer =
                             makeAacFileWriter(folder / "A.m4a", kRate, FFmpegLibrary::shared());
                         writer->open();
                         writer->write(tone(1.5));
                         writer->finish();
                     },
                     1.5,
                     {"A.m4a"}},
        RecoveryCase{"UnreadableRecording",
                     [](const auto& folder) { folder.write("A.m4a", "not a recording"); },
                     0,
                     {}},
        RecoveryCase{"WavWithoutItsSizes",
                     [](const auto& folder) {
                         // At 16000 Hz, 16000 samples are 1.0 s. The writer goes out of scope at
                         // the end of the lambda without finish() ever being called.
                         auto writer = makeWavFileWriter(folder / "A.wav", 16000);
                         writer->open();
                         writer->write(std::vector<std::int16_t>(16000, 1000));
                         // Never finished: the header still says 0 bytes.
                     },
                     1.0,
                     {"A.wav"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vantry
