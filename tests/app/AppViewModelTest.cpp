/*
 * Tests the view model's capture flow through the harness fakes: hotkey press and release,
 * transcription, paste, history, kept recordings and their retries, hotkey capture and grabbing,
 * and shutdown. Each test drives key events or view model calls and then drains the queues; some
 * run only the main-thread queue, or a single task, to stop the flow at a chosen step. Assertions
 * read the view model's published values, what the fakes recorded, and the exact log lines.
 */
#include "AppFakes.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using Lines = std::vector<std::string>;

// Each test gets a fresh harness and view model; vm() is valid until a test resets the view model.
class AppViewModelTest : public testing::Test {
protected:
    test::AppHarness app;
    void SetUp() override { app.create(); }
    AppViewModel& vm() { return *app.viewModel; }
};

// One full capture: the stream sends the current idle status on subscribing, then every
// assignment; the untrimmed text is pasted and counted (9 chars), while the last transcription and
// history hold "hello", and the recording file is removed.
TEST_F(AppViewModelTest, HoldRecordsReleaseTranscribesPastesAndKeepsHistory) {
    std::vector<AppStatus> statuses;
    // The subscription must stay in a variable; a dropped handle would cancel at once.
    auto subscription =
        vm().status.stream().sink([&](const AppStatus& s) { statuses.push_back(s); });

    app.rightOption(true);
    EXPECT_EQ(vm().status.get(), AppStatus::recording);
    app.rightOption(false);

    EXPECT_EQ(statuses, (std::vector<AppStatus>{AppStatus::idle, AppStatus::recording,
                                                AppStatus::transcribing, AppStatus::idle}));
    ASSERT_EQ(app.direct->requests.size(), 1U);
    EXPECT_TRUE(app.proxy->requests.empty());
    EXPECT_EQ(app.paster->pasted, Lines{"  hello  "});
    EXPECT_FALSE(std::filesystem::exists(app.recorder->file));
    EXPECT_EQ(vm().lastTranscription.get(), "hello");
    ASSERT_EQ(vm().historyItems.get().size(), 1U);
    EXPECT_EQ(app.historyStore.items().front().text, "hello");
    EXPECT_EQ(app.logger.lines(),
              (Lines{"Capture: start requested", "Capture: recording started",
                     "Capture: finish requested", "Capture: transcription success (9 chars)"}));
}

// A release while idle and a direct finishCapture log nothing; a press during transcription is
// logged, counted and starts no recording.
TEST_F(AppViewModelTest, IgnoredReleasesLogNothingAndPressesWhileTranscribingAreTold) {
    app.rightOption(false); // release while idle
    vm().finishCapture();
    EXPECT_TRUE(app.logger.lines().empty());

    app.rightOption(true);
    // Sent by hand rather than through rightOption so settle does not run the upload job, leaving
    // the status at transcribing.
    app.keyEvents.send({KeyEvent::Type::flagsChanged, 61, 0, false});
    app.mainThread.runAll(); // transcribing now; the worker has not run yet
    ASSERT_EQ(vm().status.get(), AppStatus::transcribing);
    auto lines = app.logger.lines();
    vm().startCapture(); // a press while transcribing
    lines.push_back("Capture: hotkey ignored, the previous transcription is still running");
    EXPECT_EQ(app.logger.lines(), lines);
    EXPECT_EQ(vm().ignoredPressCount.get(), 1);
    EXPECT_EQ(app.recorder->starts, 1);
    EXPECT_EQ(vm().status.get(), AppStatus::transcribing);
}

// Two finishes reach the program before the first one's task runs (the desktop's shortcut
// and a `vantry --finish`, or the release and the menu's "Stop + Transcribe"): one upload.
TEST_F(AppViewModelTest, FinishAskedTwiceBeforeItRunsSendsTheRecordingOnce) {
    // Both finishes are queued before settle runs them, and only one request reaches the provider.
    app.rightOption(true);
    vm().finishCapture();
    vm().finishCapture();
    app.settle();
    EXPECT_EQ(app.direct->requests.size(), 1U);
    EXPECT_EQ(vm().status.get(), AppStatus::idle) << vm().lastError.get();
    EXPECT_EQ(app.paster->pasted, Lines{"  hello  "});
}

// Another key while the hotkey is held cancels the capture and deletes its file; the later release
// does nothing, and a plain hold afterwards uploads once.
TEST_F(AppViewModelTest, HotkeyUsedWithAnotherKeyIsCanceledWithoutUpload) {
    // Right Option held for AltGr+Q, then for Option+Shift; the same hotkey alone still works.
    const std::vector<KeyEvent> otherKeys{
        {KeyEvent::Type::keyDown, 12, ModifierFlag::option, false},
        {KeyEvent::Type::flagsChanged, 56, ModifierFlag::option | ModifierFlag::shift, false}};
    for (const KeyEvent& other : otherKeys) {
        app.rightOption(true);
        ASSERT_EQ(vm().status.get(), AppStatus::recording);
        const auto file = app.recorder->file;
        app.keyEvents.send(other);
        app.settle();
        EXPECT_EQ(vm().status.get(), AppStatus::idle);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(app.logger.lines().back(),
                  "Capture: canceled, the hotkey was used with another key");
        app.rightOption(false);
        EXPECT_EQ(vm().status.get(), AppStatus::idle);
    }
    EXPECT_TRUE(app.direct->requests.empty());
    EXPECT_TRUE(app.paster->pasted.empty());
    app.rightOption(true);
    app.rightOption(false);
    EXPECT_EQ(app.direct->requests.size(), 1U);
}

// Press and release each read the clock, so the hold equals tick: 299 ms is discarded, 300 ms is
// sent, making 300 ms the shortest hold that counts.
TEST_F(AppViewModelTest, HoldShorterThanThreeTenthsOfASecondIsDiscarded) {
    app.tick = std::chrono::milliseconds(299);
    app.rightOption(true);
    const auto file = app.recorder->file;
    app.rightOption(false);
    EXPECT_EQ(vm().status.get(), AppStatus::idle);
    EXPECT_TRUE(app.direct->requests.empty());
    EXPECT_TRUE(app.paster->pasted.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(app.logger.lines().back(), "Capture: hold too short, recording discarded");

    app.tick = std::chrono::milliseconds(300);
    app.rightOption(true);
    app.rightOption(false);
    EXPECT_EQ(app.direct->requests.size(), 1U);
    EXPECT_EQ(app.paster->pasted.size(), 1U);
}

// After a failed start, a new press starts nothing until resetError returns the status to idle.
TEST_F(AppViewModelTest, StartFailureBlocksTheHotkeyUntilCleared) {
    app.recorder->failStart = true;
    app.rightOption(true);
    const std::string message =
        "Microphone permission is required. Allow microphone access in the system settings.";
    EXPECT_EQ(vm().status.get(), AppStatus::error);
    EXPECT_EQ(vm().lastError.get(), message);
    EXPECT_EQ(app.logger.lines().back(), "Capture: start failed: " + message);

    app.recorder->failStart = false;
    // The release comes first so the following press is a fresh key-down.
    app.rightOption(false);
    app.rightOption(true); // ignored: still in error
    EXPECT_EQ(app.recorder->starts, 1);
    vm().resetError();
    EXPECT_EQ(vm().status.get(), AppStatus::idle);
    EXPECT_EQ(vm().lastError.get(), "");
    app.rightOption(false);
    app.rightOption(true);
    EXPECT_EQ(vm().status.get(), AppStatus::recording);
}

// Proxy mode sends to the proxy only; the locale goes through untrimmed (" de "), the hint text is
// split at the comma and trimmed, and an empty locale becomes nullopt.
TEST_F(AppViewModelTest, ProviderFollowsTheSettingsAndLocaleIsPassedAsStored) {
    app.settingsStore.modifySettings([](AppSettings& s) {
        s.apiMode = APIMode::proxy;
        s.locale = " de ";
        s.vocabularyHintText = "Vantry, Qt";
    });
    app.rightOption(true);
    app.rightOption(false);
    EXPECT_TRUE(app.direct->requests.empty());
    ASSERT_EQ(app.proxy->requests.size(), 1U);
    EXPECT_EQ(app.proxy->requests[0].locale, " de ");
    EXPECT_EQ(app.proxy->requests[0].vocabularyHints, (Lines{"Vantry", "Qt"}));

    app.settingsStore.modifySettings([](AppSettings& s) { s.locale = ""; });
    app.rightOption(true);
    app.rightOption(false);
    EXPECT_EQ(app.proxy->requests.back().locale, std::nullopt);
}

// A failed upload leaves an error with a retry hint; the file moves into the kept folder with its
// content, and the entry stores the raw error, the mode in use and the hold length (one tick, 1000
// ms).
TEST_F(AppViewModelTest, FailedTranscriptionKeepsTheRecordingAndSaysSo) {
    app.settingsStore.modifySettings([](AppSettings& s) { s.apiMode = APIMode::proxy; });
    app.proxy->fail = true;
    app.rightOption(true);
    app.rightOption(false);

    EXPECT_EQ(vm().status.get(), AppStatus::error);
    EXPECT_EQ(vm().lastError.get(), "ElevenLabs request failed (500): Unknown upstream error. "
                                    "The recording was kept: choose Retry Last Recording to "
                                    "send it again.");
    EXPECT_TRUE(app.historyStore.items().empty());
    EXPECT_FALSE(std::filesystem::exists(app.recorder->file)) << "moved into the kept folder";
    ASSERT_EQ(vm().keptRecordings.get().size(), 1U);
    const KeptRecording& kept = vm().keptRecordings.get().front();
    EXPECT_EQ(test::readFile(kept.file), "audio");
    EXPECT_EQ(kept.error, "ElevenLabs request failed (500): Unknown upstream error");
    EXPECT_EQ(kept.apiMode, APIMode::proxy);
    EXPECT_EQ(kept.duration, app.tick); // press to release
    EXPECT_EQ(app.logger.lines(),
              (Lines{"Capture: start requested", "Capture: recording started",
                     "Capture: finish requested",
                     "Capture: finish failed: ElevenLabs request failed (500): Unknown upstream "
                     "error",
                     "Capture: recording kept for a retry (1 kept)"}));
}

// A failed paste still stores the trimmed text in history and the untrimmed text on the clipboard;
// the recording is deleted and nothing is kept.
TEST_F(AppViewModelTest, FailedPasteKeepsTheTranscriptInHistoryAndOnTheClipboard) {
    app.paster->fail = true;
    app.rightOption(true);
    app.rightOption(false);

    EXPECT_EQ(vm().status.get(), AppStatus::error);
    EXPECT_EQ(vm().lastError.get(),
              "paste failed. The text was added to the history and left on the clipboard.");
    ASSERT_EQ(app.historyStore.items().size(), 1U);
    EXPECT_EQ(app.historyStore.items().front().text, "hello");
    EXPECT_EQ(app.pasteboard.texts, Lines{"  hello  "});
    EXPECT_FALSE(std::filesystem::exists(app.recorder->file)) << "the text exists: no need";
    EXPECT_TRUE(vm().keptRecordings.get().empty());
    const Lines lines = app.logger.lines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"Capture: finish failed: paste failed",
                     "Capture: transcript kept in the history and on the clipboard"}));
}

// Per-case inputs and outcomes: which delivery to retry with, whether the provider or the paste
// fails, the final status, whether the file and entry remain, and the expected error, pastes,
// clipboard writes, history texts and last log line.
struct RetryCase {
    const char* name;
    RetryDelivery delivery;
    bool providerFails;
    bool pasteFails;
    AppStatus status;
    bool stillKept;
    std::string error;
    Lines pasted;
    Lines clipboard;
    Lines history;
    std::string lastLine;
};

class AppViewModelRetryTest : public AppViewModelTest,
                              public testing::WithParamInterface<RetryCase> {};

// A proxy capture fails, then settings switch to the direct mode; the retry still goes to the
// proxy recorded in the kept entry, with the file it kept and the current user context.
TEST_P(AppViewModelRetryTest, SendsTheKeptRecordingToItsBackendAndDeliversTheText) {
    const RetryCase& c = GetParam();
    // A capture for the proxy fails; the user then switches to the direct backend.
    app.settingsStore.modifySettings([](AppSettings& s) { s.apiMode = APIMode::proxy; });
    app.proxy->fail = true;
    app.rightOption(true);
    app.rightOption(false);
    ASSERT_EQ(vm().keptRecordings.get().size(), 1U);
    const KeptRecording kept = vm().keptRecordings.get().front();
    app.settingsStore.modifySettings([](AppSettings& s) {
        s.apiMode = APIMode::bringYourOwnElevenLabsKey;
        s.userContext = "now";
    });
    app.proxy->fail = c.providerFails;
    app.proxy->text = "  hello  ";
    app.paster->fail = c.pasteFails;

    // Allowed while the first failure's error is shown; blocked once a retry is running.
    ASSERT_TRUE(vm().canRetry()) << "a retry right after the failure, error shown";
    std::vector<AppStatus> statuses;
    auto subscription =
        vm().status.stream().sink([&](const AppStatus& s) { statuses.push_back(s); });
    vm().retryKeptRecording(kept.id, c.delivery);
    EXPECT_FALSE(vm().canRetry()) << "one at a time";
    app.settle();

    // The first status is the error current at subscription, then transcribing, then the case's
    // outcome.
    EXPECT_EQ(statuses,
              (std::vector<AppStatus>{AppStatus::error, AppStatus::transcribing, c.status}));
    ASSERT_EQ(app.proxy->requests.size(), 2U);
    EXPECT_TRUE(app.direct->requests.empty());
    EXPECT_EQ(app.proxy->requests.back().audioFileURL, kept.file);
    EXPECT_EQ(app.proxy->requests.back().userContext, "now");
    EXPECT_EQ(vm().lastError.get(), c.error);
    EXPECT_EQ(app.paster->pasted, c.pasted);
    EXPECT_EQ(app.pasteboard.texts, c.clipboard);
    Lines history;
    for (const auto& item : app.historyStore.items()) {
        history.push_back(item.text);
    }
    EXPECT_EQ(history, c.history);
    EXPECT_EQ(std::filesystem::exists(kept.file), c.stillKept);
    ASSERT_EQ(vm().keptRecordings.get().size(), c.stillKept ? 1U : 0U);
    if (c.stillKept) {
        EXPECT_EQ(vm().keptRecordings.get().front().error,
                  "ElevenLabs request failed (500): Unknown upstream error");
    }
    const Lines lines = app.logger.lines();
    // The retry line is second to last, or third to last when the paste fails, since that adds two
    // log lines.
    EXPECT_EQ(lines[lines.size() - (c.pasteFails ? 3 : 2)],
              "Capture: retry of kept recording " + kept.id + " requested");
    EXPECT_EQ(lines.back(), c.lastLine);
}

// Expected error when the retry fails again: the same wording as the first failure.
const std::string kKeptError = "ElevenLabs request failed (500): Unknown upstream error. The "
                               "recording was kept: choose Retry Last Recording to send it again.";

// Four outcomes: pasting, copying only (nothing pasted, the untrimmed text on the clipboard), a
// provider failure that keeps the entry, and a paste failure whose text still lands in history and
// on the clipboard; the name lambda gives each its test name.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AppViewModelRetryTest,
    testing::Values(
        RetryCase{"FromTheTrayPastes", RetryDelivery::paste, false, false, AppStatus::idle, false,
                  "", Lines{"  hello  "}, Lines{}, Lines{"hello"},
                  "Capture: transcription success (9 chars)"},
        RetryCase{"FromTheDashboardCopies", RetryDelivery::clipboard, false, false, AppStatus::idle,
                  false, "", Lines{}, Lines{"  hello  "}, Lines{"hello"},
                  "Capture: transcription success (9 chars)"},
        RetryCase{"FailureKeepsItWithTheNewError", RetryDelivery::paste, true, false,
                  AppStatus::error, true, kKeptError, Lines{}, Lines{}, Lines{},
                  "Capture: retry failed: ElevenLabs request failed (500): Unknown upstream "
                  "error"},
        RetryCase{"PasteFailureStillKeepsTheText", RetryDelivery::paste, false, true,
                  AppStatus::error, false,
                  "paste failed. The text was added to the history and left on the clipboard.",
                  Lines{"  hello  "}, Lines{"  hello  "}, Lines{"hello"},
                  "Capture: transcript kept in the history and on the clipboard"}),
    [](const auto& info) { return std::string(info.param.name); });

// A retry aborted by quitting leaves the entry and file in place, with the original upload error
// rather than one from the abort.
TEST_F(AppViewModelTest, RetryCutOffByQuittingKeepsTheRecordingsRealError) {
    app.direct->fail = true;
    app.rightOption(true);
    app.rightOption(false);
    ASSERT_EQ(vm().keptRecordings.get().size(), 1U);
    const KeptRecording kept = vm().keptRecordings.get().front();

    app.direct->quitting = true;
    vm().retryKeptRecording(kept.id, RetryDelivery::paste);
    app.settle();
    ASSERT_EQ(vm().keptRecordings.get().size(), 1U);
    EXPECT_TRUE(std::filesystem::exists(kept.file));
    EXPECT_EQ(vm().keptRecordings.get().front().error,
              "ElevenLabs request failed (500): Unknown upstream error");
}

// While a new recording runs, retrying is refused and sends nothing; its release uploads the new
// capture, and after deleting the only kept entry a retry does nothing.
TEST_F(AppViewModelTest, RetryWaitsForTheCaptureAndDeleteDiscards) {
    app.direct->fail = true;
    app.rightOption(true);
    app.rightOption(false);
    vm().resetError();
    app.direct->fail = false;
    ASSERT_EQ(vm().keptRecordings.get().size(), 1U);
    const std::string id = vm().keptRecordings.get().front().id;

    app.rightOption(true); // a new recording runs
    EXPECT_FALSE(vm().canRetry());
    vm().retryLastRecording();
    EXPECT_EQ(app.direct->requests.size(), 1U) << "no retry during a recording";
    app.rightOption(false);
    EXPECT_EQ(app.direct->requests.size(), 2U);

    vm().deleteKeptRecording(id);
    EXPECT_TRUE(vm().keptRecordings.get().empty());
    EXPECT_TRUE(app.kept->list().empty());
    EXPECT_EQ(app.logger.lines().back(), "Capture: kept recording " + id + " deleted");
    vm().retryLastRecording(); // nothing left: nothing happens
    EXPECT_EQ(app.direct->requests.size(), 2U);
}

// A whitespace-only transcript ends idle with nothing pasted, nothing in history and its own log
// line.
TEST_F(AppViewModelTest, BlankTranscriptIsNeitherPastedNorKept) {
    app.direct->text = " \n ";
    app.rightOption(true);
    app.rightOption(false);
    EXPECT_EQ(vm().status.get(), AppStatus::idle);
    EXPECT_TRUE(app.paster->pasted.empty());
    EXPECT_TRUE(vm().historyItems.get().empty());
    EXPECT_EQ(app.logger.lines().back(), "Capture: transcription empty, nothing pasted");
}

// A second begin starts no second capture (one log line); the old hotkey only feeds the capture,
// key 79 with no modifiers becomes the stored hotkey, and pressing it then records.
TEST_F(AppViewModelTest, HotkeyUpdateStoresTheNextKeyAndRestartsTheMonitor) {
    vm().beginHotkeyUpdate();
    vm().beginHotkeyUpdate(); // no second capture
    EXPECT_TRUE(vm().isCapturingHotkey.get());
    app.rightOption(true); // the old hotkey does nothing now: the capture sees it instead
    EXPECT_EQ(app.recorder->starts, 0);
    app.keyEvents.send({KeyEvent::Type::keyDown, 79, 0, false}); // F18
    app.settle();
    EXPECT_FALSE(vm().isCapturingHotkey.get());
    EXPECT_EQ(app.settingsStore.settings().activationShortcutValue(),
              KeyboardShortcut(79, {}, false));
    EXPECT_EQ(app.logger.lines(),
              (Lines{"Hotkey: capture mode started", "Hotkey: updated to F18"}));
    EXPECT_EQ(app.defaults.data(SettingsStore::kKey).has_value(), true);

    app.keyEvents.send({KeyEvent::Type::keyDown, 79, 0, false});
    app.settle();
    EXPECT_EQ(vm().status.get(), AppStatus::recording); // the new hotkey works
}

// A plain test, since the F18 hotkey must be stored before create: a key hotkey is grabbed,
// capture mode releases it, and a refused grab shows an error and a log line naming the key.
TEST(AppViewModelGrabTest, KeyHotkeyIsGrabbedOutsideHotkeyCaptureAndARefusalIsTold) {
    test::AppHarness app;
    AppSettings settings = app.settingsStore.settings();
    settings.setActivationShortcutValue(KeyboardShortcut(79, {}, false)); // F18
    app.settingsStore.setSettings(settings);
    app.create();
    using Grabs = std::set<std::pair<std::uint16_t, std::uint64_t>>;
    EXPECT_EQ(app.keyEvents.grabs, (Grabs{{79, 0}}));
    app.viewModel->beginHotkeyUpdate();
    EXPECT_TRUE(app.keyEvents.grabs.empty());
    app.keyEvents.refuseGrabs = true;
    app.keyEvents.send({KeyEvent::Type::keyDown, 2, ModifierFlag::control, false}); // Control+D
    app.settle();
    EXPECT_TRUE(app.keyEvents.grabs.empty());
    const std::string label = app.viewModel->hotkeyLabel();
    EXPECT_EQ(app.viewModel->lastError.get(),
              "Another program already uses " + label +
                  " as its shortcut, so applications still receive it. Choose another hotkey.");
    EXPECT_EQ(app.logger.lines().back(),
              "Hotkey: " + label + " is already grabbed by another program");

    app.keyEvents.refuseGrabs = false;
    app.viewModel->beginHotkeyUpdate();
    // The right Option hotkey is captured, and no grab is recorded.
    app.rightOption(true); // a lone modifier is never grabbed
    app.rightOption(false);
    EXPECT_TRUE(app.keyEvents.grabs.empty());
}

// Cancelling outside capture logs nothing; during capture startCapture is ignored, and cancelling
// brings back the old hotkey.
TEST_F(AppViewModelTest, CancellingRestoresTheOldHotkey) {
    vm().cancelHotkeyUpdate(); // not capturing: nothing
    EXPECT_TRUE(app.logger.lines().empty());
    vm().beginHotkeyUpdate();
    vm().startCapture(); // ignored while capturing a hotkey
    EXPECT_EQ(app.recorder->starts, 0);
    vm().cancelHotkeyUpdate();
    EXPECT_EQ(app.logger.lines().back(), "Hotkey: capture mode canceled");
    app.rightOption(true);
    EXPECT_EQ(vm().status.get(), AppStatus::recording);
    EXPECT_EQ(vm().hotkeyCaptureHelpText(), "Current hotkey: Right Alt");
}

// The delayed permission check outlives the view model; calling it afterwards must do nothing, so
// reaching SUCCEED is the pass.
TEST_F(AppViewModelTest, DelayedPermissionCheckOutlivedByNothing) {
    app.permission.trusted = false;
    vm().requestAccessibilityPermissionPrompt();
    EXPECT_EQ(app.permission.prompts, 1);
    ASSERT_EQ(app.mainThread.delayed.size(), 1U);
    app.viewModel.reset();
    app.settle();
    app.mainThread.delayed.front()(); // the view model is gone: nothing happens
    SUCCEED();
}

// With empty history nothing is copied; with two entries only the newest is written.
TEST_F(AppViewModelTest, CopyLatestUsesTheNewestEntryOnly) {
    vm().copyLatestToClipboard();
    EXPECT_TRUE(app.pasteboard.texts.empty());
    app.historyStore.add("older");
    app.historyStore.add("newer");
    vm().copyLatestToClipboard();
    EXPECT_EQ(app.pasteboard.texts, Lines{"newer"});
}

// Shutdown during a recording keeps it with a quit error; afterwards presses and startCapture
// start nothing, log nothing and upload nothing.
TEST_F(AppViewModelTest, ShutdownKeepsARecordingAndStartsNothingMore) {
    app.rightOption(true);
    ASSERT_EQ(vm().status.get(), AppStatus::recording);
    const auto file = app.recorder->file;
    vm().beginShutdown();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the recording stayed in the runtime folder";
    ASSERT_EQ(app.kept->list().size(), 1U);
    EXPECT_EQ(app.kept->list().front().error, "Vantry quit before the capture finished.");
    EXPECT_EQ(vm().status.get(), AppStatus::error);
    const Lines shutdownLines = app.logger.lines();
    EXPECT_EQ(Lines(shutdownLines.end() - 2, shutdownLines.end()),
              (Lines{"Capture: finish failed: Vantry quit before the capture finished.",
                     "Capture: recording kept for a retry (1 kept)"}));

    const auto linesBefore = app.logger.lines();
    vm().resetError();
    app.rightOption(false);
    app.rightOption(true);
    vm().startCapture();
    EXPECT_EQ(app.recorder->starts, 1);
    EXPECT_EQ(app.logger.lines(), linesBefore);
    EXPECT_TRUE(app.direct->requests.empty());
}

TEST_F(AppViewModelTest, ShutdownBeforeTheTranscriptionTaskRunsUploadsNothing) {
    app.rightOption(true);
    app.keyEvents.send({KeyEvent::Type::flagsChanged, 61, 0, false});
    ASSERT_FALSE(app.mainThread.tasks.empty());
    // Only the release callback runs by hand, leaving the task that would start the upload queued
    // when shutdown begins.
    auto releaseCallback = std::move(app.mainThread.tasks.front());
    app.mainThread.tasks.pop_front();
    releaseCallback();
    ASSERT_EQ(app.mainThread.tasks.size(), 1U); // the task that would start the upload
    vm().beginShutdown();
    app.settle();
    EXPECT_TRUE(app.direct->requests.empty());
    EXPECT_FALSE(std::filesystem::exists(app.recorder->file));
    EXPECT_EQ(app.kept->list().size(), 1U) << "kept for a retry";
    EXPECT_EQ(vm().status.get(), AppStatus::error);
}

// Shutdown after the upload job was queued: settle runs it, and its text still reaches history and
// the log.
TEST_F(AppViewModelTest, WorkFinishedDuringShutdownStillReachesHistoryAndLog) {
    app.rightOption(true);
    app.keyEvents.send({KeyEvent::Type::flagsChanged, 61, 0, false});
    app.mainThread.runAll();
    ASSERT_EQ(vm().status.get(), AppStatus::transcribing);
    vm().beginShutdown(); // the upload is already under way
    app.settle();
    EXPECT_EQ(app.historyStore.items().front().text, "hello");
    EXPECT_EQ(app.logger.lines().back(), "Capture: transcription success (9 chars)");
}

} // namespace
} // namespace vantry
