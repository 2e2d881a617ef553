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

    // The program quits: the hotkey is no longer watched, nothing new starts, and a
    // recording in progress is stopped and discarded as a failed capture. Work already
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
    void finishCaptureFailed(const std::string& description);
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
    int m_pendingDiscards = 0; // recordings being stopped after a cancel or a too-short hold
};

} // namespace vantry
