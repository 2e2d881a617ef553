/*
 * Drives MicrophoneRecorder with a fake recording factory, a fake microphone and a recording
 * logger, then checks the thrown errors, created files and log lines. A start checks permission
 * and the input device, then prepares a 0700 folder. It then tries AAC/m4a first and falls back to
 * PCM16/wav. Each attempt takes a new name from the injected id generator, so the files are ID0,
 * ID1 and so on. A final test checks where defaultRecordingsFolder places recordings for different
 * environments, and that preparePrivateFolder creates the folder with mode 0700.
 */
#include "infra/audio/MicrophoneRecorder.h"

#include "infra/audio/RecordingsFolder.h"
#include "support/NamedCase.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace vantry {
namespace {

using test::PrintTo;

// none means the candidate succeeds. Each other value makes it fail at that step.
enum class Step { none, create, prepare, record };

// Stands in for the microphone: each candidate can be made to fail at one step.
class FakeFactory final : public AudioRecordingFactory {
public:
    struct Recording final : AudioRecording {
        Recording(FakeFactory& owner, std::filesystem::path file, Step failAt)
            : owner(owner)
            , file(std::move(file))
            , failAt(failAt) {}
        // Preparation fails only when the candidate is set to fail at prepare.
        bool prepareToRecord() override { return failAt != Step::prepare; }
        bool record() override {
            if (failAt == Step::record) {
                return false;
            }
            // A real file is written on record, so that stopRecording finds output. The
            // missing-file test deletes it to get the other outcome.
            std::ofstream(file) << "audio";
            recording = true;
            return true;
        }
        bool isRecording() const override { return recording; }
        double currentTime() const override { return 0; }
        // Each stop is counted on the factory, so a test can tell how many recordings were
        // actually stopped.
        void stop() override {
            recording = false;
            ++owner.stops;
        }
        FakeFactory& owner;
        std::filesystem::path file;
        Step failAt;
        bool recording = false;
    };

    // Every requested path is recorded before any failure, so even attempts that throw at create
    // are visible in created.
    std::unique_ptr<AudioRecording> create(const std::filesystem::path& file,
                                           const RecorderCandidate& candidate) override {
        created.push_back(file);
        // The candidate is chosen by extension: "m4a" uses the AAC setting, and anything else uses
        // the WAV setting.
        const Step failAt = candidate.fileExtension == "m4a" ? aacFailsAt : wavFailsAt;
        if (failAt == Step::create) {
            throw Error("encoder unavailable");
        }
        return std::make_unique<Recording>(*this, file, failAt);
    }

    Step aacFailsAt = Step::none;
    Step wavFailsAt = Step::none;
    std::vector<std::filesystem::path> created;
    int stops = 0;
};

class FakeMicrophone final : public MicrophoneAccess {
public:
    Status authorizationStatus() const override { return status; }
    // Each request is counted. With no answer set, the completion is never called, which models a
    // user who never responds.
    void requestAccess(std::function<void(bool)> completion) override {
        ++requests;
        if (answer) {
            // Answers from another thread, as a permission dialog would.
            std::thread([completion, granted = *answer] { completion(granted); }).detach();
        }
    }
    bool hasDefaultInputDevice() const override { return hasDevice; }

    Status status = Status::authorized;
    // nullopt means never answer, false means deny, true means grant.
    std::optional<bool> answer; // none: the user never answers
    bool hasDevice = true;
    int requests = 0;
};

class MicrophoneRecorderTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    std::filesystem::path folder = directory / "runtime/Vantry";
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    test::RecordingLogger logger;
    // Counts the generated recording ids, starting at ID0.
    int nextId = 0;
    MicrophoneRecorder recorder{factory,
                                microphone,
                                logger,
                                folder,
                                [this] { return "ID" + std::to_string(nextId++); },
                                std::chrono::milliseconds(200)};

    // Returns "started" on success or the error description on failure, so a single string
    // comparison covers both outcomes.
    std::string startError() {
        try {
            recorder.startRecording();
        } catch (const RecorderError& error) {
            return error.description();
        }
        return "started";
    }
};

// The folder does not exist before the first start, so that start must create it.
TEST_F(MicrophoneRecorderTest, RecordsIntoPrivateFolderAndStops) {
    recorder.startRecording();
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // Only the permission bits are compared: owner-only access, 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    // A second start while recording must not create another recording. It keeps the first.
    recorder.startRecording(); // already recording: nothing new
    EXPECT_EQ(factory->created.size(), 1U);
    // stopRecording returns the file of the recording that was started: the first candidate, named
    // from the first id.
    EXPECT_EQ(recorder.stopRecording(), folder / "ID0.m4a");
    EXPECT_EQ(logger.lines(),
              (std::vector<std::string>{
                  "Recorder: started with AAC/m4a@44.1k, output=" + (folder / "ID0.m4a").string(),
                  "Recorder: stopped successfully, output=" + (folder / "ID0.m4a").string()}));
}

// outcome holds the stopped file's extension on success, or the full error description when every
// candidate failed. log lists the expected lines, cut after ", output=".
struct FallbackCase {
    const char* name;
    Step aac;
    Step wav;
    std::string outcome; // file extension, or the error description
    std::vector<std::string> log;
};

class RecorderFallbackTest : public MicrophoneRecorderTest,
                             public testing::WithParamInterface<FallbackCase> {};

TEST_P(RecorderFallbackTest, TriesCandidatesInOrder) {
    const auto& c = GetParam();
    factory->aacFailsAt = c.aac;
    factory->wavFailsAt = c.wav;
    std::string outcome = startError();
    if (outcome == "started") {
        // On success the recording is stopped and reduced to its extension, so one string field
        // can describe both kinds of outcome.
        outcome = recorder.stopRecording().extension().string();
    }
    EXPECT_EQ(outcome, c.outcome);
    auto lines = logger.lines();
    for (auto& line : lines) {
        // ", output=" is 9 characters long. Erasing from at + 9 keeps the prefix up to and
        // including "=" and drops the path.
        if (const auto at = line.find(", output="); at != std::string::npos) {
            line.erase(at + 9); // the path is checked elsewhere
        }
    }
    EXPECT_EQ(lines, c.log);
    // Every attempt got its own file name.
    for (std::size_t i = 0; i < factory->created.size(); ++i) {
        EXPECT_EQ(factory->created[i].stem(), "ID" + std::to_string(i));
    }
}

// An AAC failure at create, prepare or record falls back to WAV, and each failure is logged first.
// When both candidates fail, the error joins each candidate's reason with " | ", and no recording
// is stopped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderFallbackTest,
    testing::Values(FallbackCase{"AacPrepareFails",
                                 Step::prepare,
                                 Step::none,
                                 ".wav",
                                 {"Recorder: AAC/m4a@44.1k prepareToRecord failed",
                                  "Recorder: started with PCM16/wav@16k, output=",
                                  "Recorder: stopped successfully, output="}},
                    FallbackCase{"AacCreateFails",
                                 Step::create,
                                 Step::none,
                                 ".wav",
                                 {"Recorder: AAC/m4a@44.1k: encoder unavailable",
                                  "Recorder: started with PCM16/wav@16k, output=",
                                  "Recorder: stopped successfully, output="}},
                    FallbackCase{"AacRecordFails",
                                 Step::record,
                                 Step::none,
                                 ".wav",
                                 {"Recorder: AAC/m4a@44.1k record() failed",
                                  "Recorder: started with PCM16/wav@16k, output=",
                                  "Recorder: stopped successfully, output="}},
                    FallbackCase{"BothRecordFail",
                                 Step::record,
                                 Step::record,
                                 "Unable to prepare audio recorder. AAC/m4a@44.1k: record()=false "
                                 "| PCM16/wav@16k: record()=false",
                                 {"Recorder: AAC/m4a@44.1k record() failed",
                                  "Recorder: PCM16/wav@16k record() failed"}},
                    FallbackCase{"MixedFailures",
                                 Step::create,
                                 Step::prepare,
                                 "Unable to prepare audio recorder. AAC/m4a@44.1k: encoder "
                                 "unavailable | PCM16/wav@16k: prepareToRecord=false",
                                 {"Recorder: AAC/m4a@44.1k: encoder unavailable",
                                  "Recorder: PCM16/wav@16k prepareToRecord failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Denied and restricted fail without asking. Only notDetermined asks, which is three times here,
// so the count of requests is 3. Of the five starts, only the last one gets as far as creating a
// recording.
TEST_F(MicrophoneRecorderTest, PermissionStates) {
    using Status = MicrophoneAccess::Status;
    const std::string denied =
        "Microphone permission is required. Allow microphone access in the system settings.";
    microphone->status = Status::denied;
    EXPECT_EQ(startError(), denied);
    microphone->status = Status::restricted;
    EXPECT_EQ(startError(), denied);
    microphone->status = Status::notDetermined;
    microphone->answer = false;
    EXPECT_EQ(startError(), denied);
    microphone->answer = std::nullopt; // never answered within the wait
    // The completion never runs, so the start must stop waiting on its own and report the same
    // denial.
    EXPECT_EQ(startError(), denied);
    microphone->answer = true;
    EXPECT_EQ(startError(), "started");
    EXPECT_EQ(microphone->requests, 3);
    EXPECT_TRUE(factory->created.size() == 1U);
}

TEST_F(MicrophoneRecorderTest, NoInputDevice) {
    microphone->hasDevice = false;
    // A missing input device is reported with its own message, which differs from the permission
    // message.
    EXPECT_EQ(startError(), "Unable to prepare audio recorder. No audio input device detected.");
}

// A folder that already exists with mode 0755 is refused, not tightened. Once its mode is 0700,
// the same recorder starts normally.
TEST_F(MicrophoneRecorderTest, RefusesFolderThatIsNotPrivate) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(startError(), "Unable to prepare temporary audio output directory.");
    EXPECT_EQ(logger.lines().at(0), "Recorder: failed to create temp dir at " + folder.string() +
                                        ": not private (mode must be 0700)");
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(startError(), "started");
}

TEST_F(MicrophoneRecorderTest, RefusesFolderThatIsAFileOrUncreatable) {
    // A regular file stands where the folder should be, so the folder cannot be prepared.
    directory.write("runtime/Vantry", "a file");
    EXPECT_EQ(startError(), "Unable to prepare temporary audio output directory.");
    // This recorder's folder sits below that file, so creating it fails, and the start throws a
    // RecorderError.
    MicrophoneRecorder blocked(factory, microphone, logger, directory / "runtime/Vantry/sub",
                               [] { return std::string("x"); });
    EXPECT_THROW(blocked.startRecording(), RecorderError);
}

// Stopping while idle throws "Recording is not active.". The rethrow lets EXPECT_THROW see the
// same error that was checked inside.
TEST_F(MicrophoneRecorderTest, StopWhileIdleAndFileGone) {
    EXPECT_THROW(
        {
            try {
                recorder.stopRecording();
            } catch (const RecorderError& error) {
                EXPECT_EQ(error.description(), "Recording is not active.");
                throw;
            }
        },
        RecorderError);
    recorder.startRecording();
    // The output is deleted between start and stop, so the stop finds no file.
    std::filesystem::remove(folder / "ID0.m4a");
    try {
        recorder.stopRecording();
        FAIL();
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.description(), "Recording finished but no audio file was found.");
    }
    EXPECT_EQ(logger.lines().back(),
              "Recorder: output file missing at " + (folder / "ID0.m4a").string());
    // The failed stop still ended the recording, so the recorder is idle and another stop throws.
    EXPECT_THROW(recorder.stopRecording(), RecorderError); // idle again
    EXPECT_EQ(startError(), "started");
    // The failed stop called stop on its recording once. The new recording is still running, so
    // the count stays 1.
    EXPECT_EQ(factory->stops, 1);
}

} // namespace
} // namespace vantry

namespace vantry {
namespace {

// Without a runtime folder, recordings go to a folder under the user's home, never to a
// predictable name in the shared temporary folder that another user could create first.
TEST(RecordingsFolderTest, IsAlwaysInsideAPerUserFolder) {
    // XDG_RUNTIME_DIR is used directly with Vantry appended. Otherwise XDG_CACHE_HOME gets
    // Vantry/recordings, and otherwise HOME/.cache does. The last row shows that relative values
    // for either variable are skipped and the HOME path is used.
    const std::pair<Environment, std::filesystem::path> table[] = {
        {{{"HOME", "/h"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}, "/run/user/7/Vantry"},
        {{{"HOME", "/h"}, {"XDG_CACHE_HOME", "/c"}}, "/c/Vantry/recordings"},
        {{{"HOME", "/h"}}, "/h/.cache/Vantry/recordings"},
        {{{"HOME", "/h"}, {"XDG_RUNTIME_DIR", "rel"}, {"XDG_CACHE_HOME", "rel"}},
         "/h/.cache/Vantry/recordings"},
    };
    for (const auto& [environment, folder] : table) {
        EXPECT_EQ(defaultRecordingsFolder(environment), folder) << folder;
    }
    // A real temporary home is used, so preparePrivateFolder creates the nested folders on disk.
    // Its nullopt result means success.
    test::TemporaryDirectory home;
    const auto folder = defaultRecordingsFolder({{"HOME", home.path()}});
    EXPECT_EQ(preparePrivateFolder(folder), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
}

} // namespace
} // namespace vantry
