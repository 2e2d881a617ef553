// What each call of the control interface does in each status of the capture flow.
#include "app/ControlCommand.h"

#include "AppFakes.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using test::PrintTo;

// One row: the status to start from, the call to make and the status that must follow.
struct ControlCase {
    const char* name;
    AppStatus from;
    ControlCommand command;
    AppStatus to;
    // Part of the refusal's sentence; empty when the call is carried out.
    std::string refusal;
};

// gtest makes a new fixture for each row, so each row gets a fresh harness. shown counts calls of
// the callback that applyControlCommand is given.
class ControlCommandTest : public testing::TestWithParam<ControlCase> {
protected:
    test::AppHarness app;
    int shown = 0;

    void SetUp() override { app.create(); }

    // Brings the view model into a status the way the hotkey and the recorder would.
    void enter(AppStatus status) {
        // In the error case, failStart is set only around this one start, so later starts in the
        // test reach the recorder again. The check at the end confirms that the helper reached the
        // status it was asked for.
        AppViewModel& vm = *app.viewModel;
        switch (status) {
        case AppStatus::idle:
            break;
        case AppStatus::recording:
            vm.startCapture();
            break;
        case AppStatus::transcribing:
            vm.startCapture();
            vm.finishCapture();
            app.mainThread.runAll(); // the upload waits on the worker, which has not run
            break;
        case AppStatus::error:
            app.recorder->failStart = true;
            vm.startCapture();
            app.recorder->failStart = false;
            break;
        }
        ASSERT_EQ(vm.status.get(), status);
    }
};

TEST_P(ControlCommandTest, CallLeadsToItsStatus) {
    const ControlCase& row = GetParam();
    enter(row.from);
    // Starts are counted from here, so the start that enter makes for recording or transcribing is
    // not counted against the call under test.
    const int startsBefore = app.recorder->starts;

    const auto refusal = applyControlCommand(*app.viewModel, row.command, [this] { ++shown; });
    // Work that the call queues on the main thread is run before the checks, so the status read
    // below is the one the call leads to.
    app.mainThread.runAll();

    EXPECT_EQ(app.viewModel->status.get(), row.to);
    if (row.refusal.empty()) {
        EXPECT_EQ(refusal, std::nullopt);
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(row.refusal), std::string::npos) << *refusal;
    }
    // The callback runs exactly once for show and never for the other calls, whatever the status.
    EXPECT_EQ(shown, row.command == ControlCommand::show ? 1 : 0);
    // Only a start from idle records; a repeated start keeps the recording going.
    EXPECT_EQ(app.recorder->starts - startsBefore,
              row.from == AppStatus::idle && row.to == AppStatus::recording ? 1 : 0);
}

// Short names keep each table row on one line.
constexpr auto idle = AppStatus::idle;
constexpr auto recording = AppStatus::recording;
constexpr auto transcribing = AppStatus::transcribing;
constexpr auto error = AppStatus::error;
const std::string notRecording = "not recording";
const std::string stillRunning = "previous transcription is still running";
// In the error status the refusal includes the recorder's failure text, so a start or toggle tells
// why the earlier start failed.
const std::string showsError = "clear it from its menu or dashboard first: Microphone permission";

// Four statuses times four calls gives sixteen rows, covering every pair. A finish outside
// recording is always refused with "not recording".
INSTANTIATE_TEST_SUITE_P(
    EachStatus, ControlCommandTest,
    testing::Values(
        ControlCase{"IdleStart", idle, ControlCommand::start, recording, ""},
        ControlCase{"IdleFinish", idle, ControlCommand::finish, idle, notRecording},
        ControlCase{"IdleToggle", idle, ControlCommand::toggle, recording, ""},
        ControlCase{"IdleShow", idle, ControlCommand::show, idle, ""},
        ControlCase{"RecordingStartIsARepeat", recording, ControlCommand::start, recording, ""},
        ControlCase{"RecordingFinish", recording, ControlCommand::finish, transcribing, ""},
        ControlCase{"RecordingToggle", recording, ControlCommand::toggle, transcribing, ""},
        ControlCase{"RecordingShow", recording, ControlCommand::show, recording, ""},
        ControlCase{"TranscribingStart", transcribing, ControlCommand::start, transcribing,
                    stillRunning},
        ControlCase{"TranscribingFinish", transcribing, ControlCommand::finish, transcribing,
                    notRecording},
        ControlCase{"TranscribingToggle", transcribing, ControlCommand::toggle, transcribing,
                    stillRunning},
        ControlCase{"TranscribingShow", transcribing, ControlCommand::show, transcribing, ""},
        ControlCase{"ErrorStart", error, ControlCommand::start, error, showsError},
        ControlCase{"ErrorFinish", error, ControlCommand::finish, error, notRecording},
        ControlCase{"ErrorToggle", error, ControlCommand::toggle, error, showsError},
        ControlCase{"ErrorShow", error, ControlCommand::show, error, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A --start/--finish pair is one hold of the hotkey: recorded, sent, pasted, kept. A start
// the recorder refuses is told with the recorder's own sentence.
TEST_F(ControlCommandTest, StartFinishPairIsOneDictationAndAFailedStartSaysWhy) {
    // An empty callback is enough here because neither call is show.
    EXPECT_EQ(applyControlCommand(*app.viewModel, ControlCommand::start, {}), std::nullopt);
    EXPECT_EQ(applyControlCommand(*app.viewModel, ControlCommand::finish, {}), std::nullopt);
    app.settle();
    EXPECT_EQ(app.viewModel->status.get(), idle);
    EXPECT_EQ(app.paster->pasted, std::vector<std::string>{"  hello  "});
    EXPECT_EQ(app.historyStore.items().size(), 1U);
    // Neither control call is counted as an ignored press, unlike a hotkey press that comes at the
    // wrong moment.
    EXPECT_EQ(app.viewModel->ignoredPressCount.get(), 0);

    // failStart stays set, so the toggle from idle tries a start that fails. Its refusal is the
    // recorder's sentence after "Recording did not start: ".
    app.recorder->failStart = true;
    const auto refusal = applyControlCommand(*app.viewModel, ControlCommand::toggle, {});
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, "Recording did not start: Microphone permission is required. Allow "
                        "microphone access in the system settings.");
}

// Each call's method name reads back as that same call.
TEST(ControlCommandNames, MethodNamesReadBack) {
    for (const auto command : {ControlCommand::start, ControlCommand::finish,
                               ControlCommand::toggle, ControlCommand::show}) {
        EXPECT_EQ(controlCommandFromMethod(methodName(command)), command);
    }
    // methodName(start) is not the plain word "start", because the plain word gives no call while
    // the method name does.
    EXPECT_EQ(controlCommandFromMethod("start"), std::nullopt); // exact, as the bus is
}

} // namespace
} // namespace vantry
