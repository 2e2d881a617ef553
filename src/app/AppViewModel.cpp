#include "AppViewModel.h"

#include "core/Error.h"
#include "core/ShutdownError.h"
#include "core/Text.h"
#include "core/TranscriptionOrchestrator.h"

#include <filesystem>

namespace vantry {
namespace {

// What the user reads about a failure: our errors' descriptions, or the library's text.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace

std::shared_ptr<AppViewModel> AppViewModel::create(SettingsStore& settingsStore,
                                                   TranscriptionHistoryStore& historyStore,
                                                   AppServices services) {
    std::shared_ptr<AppViewModel> viewModel(
        new AppViewModel(settingsStore, historyStore, std::move(services)));
    viewModel->start();
    return viewModel;
}

AppViewModel::AppViewModel(SettingsStore& settingsStore, TranscriptionHistoryStore& historyStore,
                           AppServices services)
    : m_settingsStore(settingsStore)
    , m_historyStore(historyStore)
    , m_services(std::move(services)) {}

void AppViewModel::start() {
    m_hotkeyCaptureService =
        HotkeyCaptureService::create(m_services.keyEvents, m_services.mainThread);
    m_hotkeyMonitor =
        GlobalHotkeyMonitor::create(m_services.keyEvents, m_services.mainThread,
                                    m_settingsStore.settings().activationShortcutValue(), {}, {});
    const std::weak_ptr<AppViewModel> weak = weak_from_this();
    m_hotkeyMonitor->updateCallbacks(
        [weak] {
            if (const auto self = weak.lock()) {
                self->startCapture();
            }
        },
        [weak] {
            if (const auto self = weak.lock()) {
                self->finishCapture();
            }
        },
        [weak] {
            if (const auto self = weak.lock()) {
                self->cancelCapture();
            }
        });
    hasAccessibilityPermission = m_services.permission.isTrusted();
    m_hotkeyMonitor->start();
    reportRefusedHotkeyGrab();

    historyItems = m_historyStore.items();
    if (!historyItems.get().empty()) {
        lastTranscription = historyItems.get().front().text;
    }

    m_settingsStore.settingsStream()
        .map([](const AppSettings& settings) { return settings.activationShortcutValue(); })
        .removeDuplicates()
        .sink([weak](const KeyboardShortcut& shortcut) {
            if (const auto self = weak.lock()) {
                self->m_hotkeyMonitor->updateShortcut(shortcut);
                self->reportRefusedHotkeyGrab();
            }
        })
        .store(m_cancellables);
    m_historyStore.itemsStream()
        .sink([weak](const TranscriptionHistoryStore::Items& items) {
            if (const auto self = weak.lock()) {
                self->historyItems = items;
                self->lastTranscription = items.empty() ? std::string() : items.front().text;
            }
        })
        .store(m_cancellables);
}

void AppViewModel::startCapture() {
    if (m_shuttingDown || m_pendingDiscards > 0) {
        return;
    }
    if (status.get() == AppStatus::transcribing && !isCapturingHotkey.get()) {
        ignoredPressCount = ignoredPressCount.get() + 1;
        m_services.logger.log(
            "Capture: hotkey ignored, the previous transcription is still running");
        return;
    }
    if (status.get() != AppStatus::idle || isCapturingHotkey.get()) {
        return;
    }
    lastError = std::string();
    m_services.logger.log("Capture: start requested");
    try {
        m_services.recorder->startRecording();
    } catch (...) {
        const std::string description = describe(std::current_exception());
        status = AppStatus::error;
        lastError = description;
        m_services.logger.log("Capture: start failed: " + description);
        return;
    }
    m_recordingStartedAt = m_services.clock();
    status = AppStatus::recording;
    m_services.logger.log("Capture: recording started");
}

void AppViewModel::cancelCapture() {
    if (status.get() != AppStatus::recording) {
        return;
    }
    discardRecording("Capture: canceled, the hotkey was used with another key");
}

void AppViewModel::discardRecording(const std::string& logLine) {
    // Stopping finishes the file, which takes a moment: off the main thread. Until it is
    // done no new recording starts, or the late stop would end that one instead.
    ++m_pendingDiscards;
    m_services.background.run([self = shared_from_this(), recorder = m_services.recorder] {
        try {
            std::error_code ignored;
            std::filesystem::remove(recorder->stopRecording(), ignored);
        } catch (...) {
            // nothing was recorded: nothing to delete
        }
        self->m_services.mainThread.post([self] { --self->m_pendingDiscards; });
    });
    status = AppStatus::idle;
    m_services.logger.log(logLine);
}

void AppViewModel::finishCapture() {
    if (status.get() != AppStatus::recording || m_shuttingDown) {
        return;
    }
    if (m_services.clock() - m_recordingStartedAt < kShortestHold) {
        discardRecording("Capture: hold too short, recording discarded");
        return;
    }
    m_services.logger.log("Capture: finish requested");
    const AppSettings settings = m_settingsStore.settings();
    const auto provider = settings.apiMode == APIMode::proxy ? m_services.proxyProvider
                                                             : m_services.elevenLabsProvider;
    const auto orchestrator = std::make_shared<TranscriptionOrchestrator>(
        m_services.recorder, m_services.elevenLabsProvider, m_services.paster,
        m_services.promptBuilder);

    // The task keeps the view model, the orchestrator, the settings copy and the provider
    // until it ends; its steps run on the main thread, the capture work off it.
    m_services.mainThread.post([self = shared_from_this(), orchestrator, settings, provider] {
        if (self->m_shuttingDown) {
            return; // the recording was stopped and discarded by the shutdown
        }
        self->status = AppStatus::transcribing;
        const std::vector<std::string> hints = settings.vocabularyHints();
        const std::optional<std::string> locale =
            settings.locale.empty() ? std::nullopt : std::optional(settings.locale);
        self->m_services.background.run([self, orchestrator, settings, provider, hints, locale] {
            std::string transcript;
            std::exception_ptr failure;
            try {
                transcript = orchestrator->finishCapture(
                    settings.defaultSystemPrompt, settings.userContext, hints, locale, provider);
            } catch (...) {
                failure = std::current_exception();
            }
            self->m_services.mainThread.post([self, transcript = std::move(transcript), failure] {
                if (failure) {
                    self->finishCaptureFailed(describe(failure));
                    return;
                }
                if (text::trimmed(transcript).empty()) {
                    self->status = AppStatus::idle;
                    self->m_services.logger.log("Capture: transcription empty, nothing pasted");
                    return;
                }
                self->m_historyStore.add(transcript);
                self->status = AppStatus::idle;
                self->m_services.logger.log("Capture: transcription success (" +
                                            std::to_string(text::characters(transcript).size()) +
                                            " chars)");
            });
        });
    });
}

void AppViewModel::finishCaptureFailed(const std::string& description) {
    status = AppStatus::error;
    lastError = description;
    m_services.logger.log("Capture: finish failed: " + description);
}

void AppViewModel::beginShutdown() {
    if (m_shuttingDown) {
        return;
    }
    m_shuttingDown = true;
    m_hotkeyMonitor->stop();
    if (isCapturingHotkey.get()) {
        m_hotkeyCaptureService->stopCapture();
    }
    if (status.get() != AppStatus::recording) {
        return;
    }
    // Nothing will be uploaded any more: finish the file so no half-written one is left,
    // then remove it like any failed capture's.
    try {
        const std::filesystem::path file = m_services.recorder->stopRecording();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    } catch (...) {
        // The recorder logs its own failure; the capture fails either way.
    }
    finishCaptureFailed(ShutdownError().description());
}

bool AppViewModel::canClearError() const {
    return status.get() == AppStatus::error || !lastError.get().empty();
}

void AppViewModel::beginHotkeyUpdate() {
    if (isCapturingHotkey.get()) {
        return;
    }
    isCapturingHotkey = true;
    lastError = std::string();
    m_services.logger.log("Hotkey: capture mode started");
    m_hotkeyMonitor->stop();
    const std::weak_ptr<AppViewModel> weak = weak_from_this();
    m_hotkeyCaptureService->beginCapture([weak](const KeyboardShortcut& shortcut) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        AppSettings settings = self->m_settingsStore.settings();
        settings.activationShortcut = shortcut.storageValue();
        self->m_settingsStore.setSettings(settings);
        self->isCapturingHotkey = false;
        self->m_hotkeyMonitor->start();
        self->m_services.logger.log("Hotkey: updated to " +
                                    shortcut.displayLabel(self->m_services.keyboardLayout));
        self->reportRefusedHotkeyGrab();
    });
}

void AppViewModel::cancelHotkeyUpdate() {
    if (!isCapturingHotkey.get()) {
        return;
    }
    m_hotkeyCaptureService->stopCapture();
    isCapturingHotkey = false;
    m_hotkeyMonitor->start();
    m_services.logger.log("Hotkey: capture mode canceled");
    reportRefusedHotkeyGrab();
}

void AppViewModel::reportRefusedHotkeyGrab() {
    if (!m_hotkeyMonitor->isGrabRefused()) {
        return;
    }
    const std::string label = hotkeyLabel();
    lastError = "Another program already uses " + label +
                " as its shortcut, so applications still receive it. Choose another hotkey.";
    m_services.logger.log("Hotkey: " + label + " is already grabbed by another program");
}

void AppViewModel::requestAccessibilityPermissionPrompt() {
    m_services.permission.promptIfNeeded();
    const std::weak_ptr<AppViewModel> weak = weak_from_this();
    m_services.mainThread.postDelayed(std::chrono::seconds(1), [weak] {
        if (const auto self = weak.lock()) {
            self->refreshAccessibilityPermission();
        }
    });
}

void AppViewModel::refreshAccessibilityPermission() {
    hasAccessibilityPermission = m_services.permission.isTrusted();
}

void AppViewModel::resetError() {
    if (status.get() == AppStatus::error) {
        status = AppStatus::idle;
    }
    lastError = std::string();
}

void AppViewModel::copyLatestToClipboard() {
    if (historyItems.get().empty()) {
        return;
    }
    copyToClipboard(historyItems.get().front().text);
}

void AppViewModel::copyToClipboard(const std::string& text) {
    m_services.pasteboard.setText(text);
}

std::string AppViewModel::hotkeyCaptureHelpText() const {
    if (isCapturingHotkey.get()) {
        return "Press one key or a key combination now...";
    }
    return "Current hotkey: " + hotkeyLabel();
}

std::string AppViewModel::hotkeyLabel() const {
    return KeyboardShortcut::fromStoredValue(m_settingsStore.settings().activationShortcut)
        .displayLabel(m_services.keyboardLayout);
}

} // namespace vantry
