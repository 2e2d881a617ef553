#pragma once

#include "core/AppStatus.h"
#include "core/AudioRecorder.h"
#include "core/BackgroundRunner.h"
#include "core/KeyboardLayout.h"
#include "core/Logger.h"
#include "core/MainThreadExecutor.h"
#include "core/PromptBuilding.h"
#include "core/TextPaster.h"
#include "core/TranscriptionProvider.h"
#include "infra/hotkeys/GlobalHotkeyMonitor.h"
#include "infra/hotkeys/HotkeyCaptureService.h"
#include "infra/hotkeys/KeyEvents.h"
#include "infra/paste/AccessibilityPermissionService.h"
#include "infra/paste/Pasteboard.h"
#include "infra/storage/KeptRecordings.h"
#include "infra/storage/SettingsStore.h"
#include "infra/storage/TranscriptionHistoryStore.h"
#include "observation/Published.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vantry {

// Everything the view model drives, built by the program's composition root (or by tests
// with recording fakes).
struct AppServices {
    std::shared_ptr<AudioRecorder> recorder;
    std::shared_ptr<TextPaster> paster;
    std::shared_ptr<const PromptBuilding> promptBuilder;
    std::shared_ptr<TranscriptionProvider> elevenLabsProvider;
    std::shared_ptr<TranscriptionProvider> proxyProvider;
    KeyEventMonitors& keyEvents;
    MainThreadExecutor& mainThread;
    BackgroundRunner& background;
    AccessibilityPermissionService& permission;
    Pasteboard& pasteboard;
    const KeyboardLayout& keyboardLayout;
    Logger& logger;
    // Times hotkey holds.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
    // Where recordings that could not be transcribed are kept for a retry; without it
    // they are deleted.
    std::shared_ptr<KeptRecordings> keptRecordings = nullptr;
};

// Where the text of a retried recording goes.
enum class RetryDelivery {
    paste,     // into the application in front (the tray menu's retry)
    clipboard, // onto the clipboard (the dashboard's retry, whose window has the focus)
};

// The application's controller: owns the services, runs the capture flow and the hotkey
// update, and publishes what the tray menu and the dashboard show. Main thread only.
class AppViewModel final : public ObservableObject,
                           public std::enable_shared_from_this<AppViewModel> {
public:
    static std::shared_ptr<AppViewModel> create(SettingsStore& settingsStore,
                                                TranscriptionHistoryStore& historyStore,
                                                AppServices services);

    AppViewModel(const AppViewModel&) = delete;
    AppViewModel& operator=(const AppViewModel&) = delete;

    Published<AppStatus> status{*this, AppStatus::idle};
    Published<std::string> lastTranscription{*this, {}};
    Published<std::string> lastError{*this, {}};
    Published<bool> hasAccessibilityPermission{*this, false};
    Published<TranscriptionHistoryStore::Items> historyItems{*this, {}};
    Published<bool> isCapturingHotkey{*this, false};
    // Counts hotkey presses ignored because a transcription was still running.
    Published<int> ignoredPressCount{*this, 0};
    // Recordings kept after a failed transcription, newest first.
    Published<std::vector<KeptRecording>> keptRecordings{*this, {}};

    // Added to the error when the failed capture's recording was kept.
    static constexpr const char* kRecordingKeptNote =
        "The recording was kept: choose Retry Last Recording to send it again.";
    // Added to the error when the transcript was made but could not be pasted.
    static constexpr const char* kTranscriptKeptNote =
        "The text was added to the history and left on the clipboard.";

    // Holds shorter than this record nothing worth sending: they are dropped unsent.
    static constexpr std::chrono::milliseconds kShortestHold{300};

    SettingsStore& settingsStore() { return m_settingsStore; }
    TranscriptionHistoryStore& historyStore() { return m_historyStore; }
    const KeyboardLayout& keyboardLayout() const { return m_services.keyboardLayout; }

    // The hotkey was pressed, or a start button used.
    void startCapture();
    // The hotkey was released, or a stop button used.
    void finishCapture();
    // The hotkey turned out to be part of a key combination: the recording is dropped.
    void cancelCapture();
    void beginHotkeyUpdate();
    void cancelHotkeyUpdate();
    void requestAccessibilityPermissionPrompt();
    // Re-reads the permission now (menus and the dashboard do so when they appear).
    void refreshAccessibilityPermission();
    void resetError();
    void copyLatestToClipboard();
    // Puts text on the clipboard as the user's own (the dashboard's copy buttons).
    void copyToClipboard(const std::string& text);

    // Sends a kept recording again through the backend it was made for, with the current
    // prompt settings. Success adds the text to the history, delivers it and deletes the
    // recording; a failure keeps it with the new error.
    void retryKeptRecording(const std::string& id, RetryDelivery delivery);
    // Retries the newest kept recording and pastes its text (the tray menu).
    void retryLastRecording();
    // Deletes a kept recording unsent (not the one being retried).
    void deleteKeptRecording(const std::string& id);
    // A retry may start now: something is kept, and no capture or retry is under way.
    bool canRetry() const;
    // The id of the recording being retried now, empty when none.
    const std::string& retryingId() const { return m_retryingId; }

    // The program quits: the hotkey is no longer watched, nothing new starts, and a
    // recording in progress is stopped and kept as a failed capture's. Work already
    // handed to the background still reports its end (see the program's shutdown).
    void beginShutdown();

    // "Clear Error" is offered while this holds: the status is error, or an error is shown.
    bool canClearError() const;

    std::string hotkeyCaptureHelpText() const;
    // The current hotkey's label in the current keyboard layout.
    std::string hotkeyLabel() const;

private:
    AppViewModel(SettingsStore& settingsStore, TranscriptionHistoryStore& historyStore,
                 AppServices services);
    void start();
    // note, when not empty, follows the description in the error shown (not in the log).
    void finishCaptureFailed(const std::string& description, const std::string& note = {});
    // A transcript that could not be pasted goes to the history and the clipboard.
    void keepUnpastedTranscript(const std::string& transcript);
    void retryFinished(const KeptRecording& recording, RetryDelivery delivery,
                       const std::string& transcript, const std::exception_ptr& failure);
    void refreshKeptRecordings();
    void discardRecording(const std::string& logLine);
    // Tells the user when another program holds the hotkey.
    void reportRefusedHotkeyGrab();

    SettingsStore& m_settingsStore;
    TranscriptionHistoryStore& m_historyStore;
    AppServices m_services;
    std::shared_ptr<GlobalHotkeyMonitor> m_hotkeyMonitor;
    std::shared_ptr<HotkeyCaptureService> m_hotkeyCaptureService;
    std::chrono::steady_clock::time_point m_recordingStartedAt;
    SubscriptionSet m_cancellables;
    bool m_shuttingDown = false;
    bool m_finishPending = false; // a finish is posted and has not set transcribing yet
    int m_pendingDiscards = 0;    // recordings being stopped after a cancel or a too-short hold
    std::string m_retryingId;
};

} // namespace vantry
