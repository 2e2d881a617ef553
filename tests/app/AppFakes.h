/*
 * Provides in-memory, recording doubles for each service the view model takes, plus a harness that
 * wires them into one view model. A test sends key events through FakeKeyEvents, then drains the
 * ManualMainThread and ManualBackground queues with settle, so posted work and worker jobs run
 * only when the test asks, in a fixed order, on the test's own thread. Fields are public: tests
 * set failure switches before an action and read recorded requests, pastes, grabs and clipboard
 * writes afterwards. The injected clock advances `now` by `tick` on every reading, so tick sets
 * how long a hold lasts.
 */
#pragma once

// Recording fakes of the services the view model drives, for tests that run the capture
// flow step by step on one thread.
#include "app/AppViewModel.h"
#include "core/DefaultPromptBuilder.h"
#include "core/Error.h"
#include "core/ShutdownError.h"
#include "infra/storage/UserDefaults.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <deque>
#include <map>
#include <set>

namespace vantry::test {

// Thrown by the fakes to drive failure paths; its message is what tests then expect in lastError
// and in the log.
struct FakeFailure : Error {
    using Error::Error;
};

// Settings and history both persist through this map, so tests can inspect `values`; a key never
// set reads back as nullopt.
class MemoryDefaults final : public UserDefaults {
public:
    std::optional<std::string> data(const std::string& key) const override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void setData(const std::string& key, const std::string& bytes) override { values[key] = bytes; }
    std::map<std::string, std::string> values;
};

// Counts starts and, unless failStart is set, writes a new file with the content "audio" into the
// temporary directory.
class FakeRecorder final : public AudioRecorder {
public:
    explicit FakeRecorder(const TemporaryDirectory& directory)
        : m_directory(directory) {}
    void startRecording() override {
        // Counted before the throw, so a failed start still counts: the start-failure test expects
        // starts == 1 after one refused press.
        ++starts;
        if (failStart) {
            throw FakeFailure("Microphone permission is required. Allow microphone access in the "
                              "system settings.");
        }
        // The start count keeps file names distinct, e.g. the second start writes capture-2.m4a,
        // so a test can check that an earlier capture's file is gone.
        file = m_directory.write("capture-" + std::to_string(starts) + ".m4a", "audio");
    }
    // Leaves the file untouched; whether it still exists afterwards is what the tests check.
    std::filesystem::path stopRecording() override { return file; }
    bool failStart = false;
    int starts = 0;
    std::filesystem::path file;

private:
    // AppHarness declares the directory before the recorder, so it is built first and destroyed
    // after.
    const TemporaryDirectory& m_directory;
};

// Records each request before choosing the outcome, so failed and aborted calls also count in
// `requests`; quitting wins over fail.
class FakeProvider final : public TranscriptionProvider {
public:
    TranscriptionResult transcribe(const TranscriptionRequest& request) override {
        requests.push_back(request);
        if (quitting) {
            throw ShutdownError(); // the transfer aborted by the program quitting
        }
        if (fail) {
            throw FakeFailure("ElevenLabs request failed (500): Unknown upstream error");
        }
        return {text};
    }
    std::vector<TranscriptionRequest> requests;
    // Padded so tests can tell the untrimmed text (pasted, 9 characters in the success log) from
    // the trimmed "hello" in history.
    std::string text = "  hello  ";
    bool fail = false;
    bool quitting = false;
};

class FakePaster final : public TextPaster {
public:
    void paste(const std::string& text) override {
        // Recorded before the throw, so a failed paste still shows the text in `pasted`.
        pasted.push_back(text);
        if (fail) {
            throw FakeFailure("paste failed");
        }
    }
    std::vector<std::string> pasted;
    bool fail = false;
};

// Key monitors that the test feeds by hand; every key goes to the global monitors.
class FakeKeyEvents final : public KeyEventMonitors {
public:
    // Global monitors are stored by token with their event mask; tokens come from a counter
    // starting at 1.
    std::optional<Token> addGlobalMonitor(unsigned mask, Handler handler) override {
        monitors[next] = {mask, std::move(handler)};
        return next++;
    }
    // Local monitors get a token but are not stored, so send never reaches them.
    std::optional<Token> addLocalMonitor(unsigned, Handler) override { return next++; }
    void removeMonitor(Token token) override { monitors.erase(token); }
    // Grabs are kept as (key code, flags) pairs; refuseGrabs makes every grab fail without
    // recording it.
    bool grabKey(std::uint16_t keyCode, std::uint64_t flags) override {
        if (refuseGrabs) {
            return false;
        }
        grabs.insert({keyCode, flags});
        return true;
    }
    void ungrabKey(std::uint16_t keyCode, std::uint64_t flags) override {
        grabs.erase({keyCode, flags});
    }
    // Maps the event type to its mask bit and calls each global monitor whose mask has it.
    void send(const KeyEvent& event) {
        const unsigned bit = event.type == KeyEvent::Type::keyDown ? KeyEventMask::keyDown
                             : event.type == KeyEvent::Type::keyUp ? KeyEventMask::keyUp
                                                                   : KeyEventMask::flagsChanged;
        // Iterating a copy lets handlers add or remove monitors; the count check skips one removed
        // earlier in the same delivery, and one added during it first sees the next event.
        auto copy = monitors;
        for (auto& [token, monitor] : copy) {
            if ((monitor.first & bit) && monitors.count(token)) {
                monitor.second(event);
            }
        }
    }
    std::map<Token, std::pair<unsigned, Handler>> monitors;
    Token next = 1;
    std::set<std::pair<std::uint16_t, std::uint64_t>> grabs;
    bool refuseGrabs = false;
};

// Runs posted main-thread work when the test says so.
class ManualMainThread final : public MainThreadExecutor {
public:
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    // The delay is ignored and these tasks are never run by runAll; a test calls them by hand.
    void postDelayed(std::chrono::milliseconds, std::function<void()> task) override {
        delayed.push_back(std::move(task));
    }
    // Loops until empty, so tasks posted by running tasks run in the same call; each task is
    // popped before it runs.
    void runAll() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::deque<std::function<void()>> tasks;
    std::vector<std::function<void()>> delayed;
};

class ManualBackground final : public BackgroundRunner {
public:
    // Worker jobs run only in runAll, synchronously and in submission order.
    void run(std::function<void()> work) override { jobs.push_back(std::move(work)); }
    void runAll() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    std::deque<std::function<void()>> jobs;
};

class FakePermission final : public AccessibilityPermissionService {
public:
    bool isTrusted() const override { return trusted; }
    void promptIfNeeded() override { ++prompts; }
    bool trusted = true;
    int prompts = 0;
};

// Capture and restore do nothing; plain and transient writes both append to texts, so tests see
// every clipboard write in order.
class FakePasteboard final : public Pasteboard {
public:
    PasteboardSnapshot capture() override { return {}; }
    void restore(const PasteboardSnapshot&) override {}
    void setText(const std::string& text) override { texts.push_back(text); }
    void setTransientText(const std::string& text, OnRead, bool) override { texts.push_back(text); }
    void dropTransientPrimarySelection() override {}
    std::vector<std::string> texts;
};

// Everything above, wired into a view model.
struct AppHarness {
    // Members are built in declaration order: both stores need defaults, and the recorder and kept
    // store need directory.
    TemporaryDirectory directory;
    MemoryDefaults defaults;
    SettingsStore settingsStore{defaults};
    TranscriptionHistoryStore historyStore{defaults};
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>(directory);
    std::shared_ptr<FakePaster> paster = std::make_shared<FakePaster>();
    std::shared_ptr<FakeProvider> direct = std::make_shared<FakeProvider>();
    std::shared_ptr<FakeProvider> proxy = std::make_shared<FakeProvider>();
    FakeKeyEvents keyEvents;
    ManualMainThread mainThread;
    ManualBackground background;
    FakePermission permission;
    FakePasteboard pasteboard;
    NoKeyboardLayout layout;
    RecordingLogger logger;
    // Moves kept recordings under "unsent" in the temporary directory and logs to the same logger
    // the tests read.
    std::shared_ptr<KeptRecordings> kept =
        std::make_shared<KeptRecordings>(directory / "unsent", logger);
    // When set, the direct backend instead of the fake one (a real provider over HTTP).
    std::shared_ptr<TranscriptionProvider> directProvider;
    // Null until create, so a test can change settings first; tests may reset it to destroy the
    // view model.
    std::shared_ptr<AppViewModel> viewModel;
    // Each reading of the clock moves it on by tick: a hold lasts one tick.
    std::chrono::steady_clock::time_point now;
    // With 1000 ms a hold lasts one second; 299 ms makes a hold just shorter than the 300 ms the
    // short-hold test accepts.
    std::chrono::milliseconds tick{1000};

    // The clock lambda captures this, so the harness must stay in place while the view model
    // lives.
    void create() {
        viewModel = AppViewModel::create(
            settingsStore, historyStore,
            AppServices{recorder, paster, std::make_shared<DefaultPromptBuilder>(),
                        directProvider ? directProvider : direct, proxy, keyEvents, mainThread,
                        background, permission, pasteboard, layout, logger,
                        [this] { return now += tick; }, kept});
    }

    // The right Option key (the default hotkey) going down or up, and what follows on
    // the main thread and the worker.
    void rightOption(bool down) {
        // Key code 61 as a flags change: the option flag set on press and cleared on release.
        keyEvents.send({KeyEvent::Type::flagsChanged, 61, down ? ModifierFlag::option : 0, false});
        settle();
    }
    // Work on one side queues work on the other (release task, upload job, result posted back), so
    // both are drained four times; any chain that is longer stays queued.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            mainThread.runAll();
            background.runAll();
        }
    }
};

} // namespace vantry::test
