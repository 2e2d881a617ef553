/*
 * Drives the dictation flow: the hotkey monitor's callbacks start, finish or cancel a recording,
 * and finishing hands the recorder's file to a TranscriptionOrchestrator on a background worker
 * whose outcome is posted back to the main thread. A failed capture leaves either its transcript
 * in the history and on the clipboard, or its recording with the kept recordings, which
 * retryKeptRecording later sends again to the backend it was made for. Worker tasks never set the
 * observable fields themselves; they post back to the main thread. m_pendingDiscards,
 * m_finishPending, m_retryingId and m_shuttingDown decide which actions may start. Instances must
 * come from create(), since start() and every posted task rely on shared_from_this or
 * weak_from_this.
 */
#include "AppViewModel.h"

#include "core/Error.h"
#include "core/ShutdownError.h"
#include "core/Text.h"
#include "core/TranscriptionOrchestrator.h"
#include "core/UnpastedTranscriptError.h"

#include <atomic>
#include <filesystem>
#include <string_view>

namespace vantry {
namespace {

// Hands a capture's failed recording to the kept recordings, with what a retry needs.
// Called on the capture worker; kept() is read on the main thread once the work is done.
class CaptureKeeper final : public RecordingKeeper {
public:
    // Keeps the length of the capture and the backend it was meant for, so a retry can use the
    // same backend.
    CaptureKeeper(std::shared_ptr<KeptRecordings> store, std::chrono::milliseconds duration,
                  APIMode apiMode)
        : m_store(std::move(store))
        , m_duration(duration)
        , m_apiMode(apiMode) {}

    bool keep(const std::filesystem::path& recording, const std::string& failure) override {
        // An atomic for the read from another thread; a keep that returns no entry leaves it
        // false, so the failure is reported without the kept note.
        m_kept = m_store->keep(recording, failure, m_duration, m_apiMode).has_value();
        return m_kept;
    }
    bool kept() const { return m_kept; }

private:
    const std::shared_ptr<KeptRecordings> m_store;
    const std::chrono::milliseconds m_duration;
    const APIMode m_apiMode;
    std::atomic<bool> m_kept{false};
};

// An error followed by what became of the capture, as one more sentence.
std::string withNote(const std::string& description, const std::string& note) {
    // Only a final '.', '!' or '?' ends a sentence: "Upload failed" becomes "Upload failed. " plus
    // the note, "Busy!" becomes "Busy! " plus the note, and an empty description gives ". " plus
    // the note.
    const bool ended = !description.empty() &&
                       std::string_view(".!?").find(description.back()) != std::string_view::npos;
    return description + (ended ? " " : ". ") + note;
}

// The transcript of a failure that still produced one.
std::optional<std::string> unpastedTranscript(const std::exception_ptr& failure) {
    // Rethrowing is how the type is tested; callers only pass a failure they have already checked
    // to be non-null.
    try {
        std::rethrow_exception(failure);
    } catch (const UnpastedTranscriptError& error) {
        return error.transcript();
    } catch (...) {
        return std::nullopt;
    }
}

// Whether a failure is the program quitting rather than a fault of the capture.
bool isShutdown(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ShutdownError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::shared_ptr<AppViewModel> AppViewModel::create(SettingsStore& settingsStore,
                                                   TranscriptionHistoryStore& historyStore,
                                                   AppServices services) {
    // Owned by a shared_ptr before start() runs, since weak_from_this is empty for an object no
    // shared_ptr owns yet.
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
    // The callbacks hold weak pointers: the view model owns the monitor, so strong ones would keep
    // it alive through its own member, and a callback after destruction does nothing.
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
    // Read once here; afterwards it changes only through refreshAccessibilityPermission.
    hasAccessibilityPermission = m_services.permission.isTrusted();
    m_hotkeyMonitor->start();
    reportRefusedHotkeyGrab();

    refreshKeptRecordings();
    historyItems = m_historyStore.items();
    if (!historyItems.get().empty()) {
        lastTranscription = historyItems.get().front().text;
    }

    // removeDuplicates skips settings changes that leave the shortcut as it is, so the monitor is
    // updated, and a refused grab reported, only on a real change.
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
    // m_cancellables ties both subscriptions to the view model's lifetime; lastTranscription
    // follows the front item, or empties with the history.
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
    // While a discard is still stopping the recorder nothing starts, and once shutting down
    // nothing ever does.
    if (m_shuttingDown || m_pendingDiscards > 0) {
        return;
    }
    // A press during a transcription is counted and logged; in hotkey capture mode the press
    // belongs to that capture instead.
    if (status.get() == AppStatus::transcribing && !isCapturingHotkey.get()) {
        ignoredPressCount = ignoredPressCount.get() + 1;
        m_services.logger.log(
            "Capture: hotkey ignored, the previous transcription is still running");
        return;
    }
    // Recording, error and hotkey capture also block a start; from error the status must first
    // return to idle, e.g. through resetError or a successful retry.
    if (status.get() != AppStatus::idle || isCapturingHotkey.get()) {
        return;
    }
    lastError = std::string();
    m_services.logger.log("Capture: start requested");
    try {
        m_services.recorder->startRecording();
    } catch (...) {
        // A failed start sets the status to error with the description in lastError and records no
        // start time.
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
    // The task holds a strong pointer and its own copy of the recorder pointer, so both outlive a
    // view model released meanwhile.
    m_services.background.run([self = shared_from_this(), recorder = m_services.recorder] {
        try {
            std::error_code ignored;
            std::filesystem::remove(recorder->stopRecording(), ignored);
        } catch (...) {
            // nothing was recorded: nothing to delete
        }
        // The decrement is posted to the main thread rather than done on the worker, so the
        // counter changes on the thread that checks it.
        self->m_services.mainThread.post([self] { --self->m_pendingDiscards; });
    });
    // Idle at once while the file is still being finished; startCapture's m_pendingDiscards check
    // covers that gap.
    status = AppStatus::idle;
    m_services.logger.log(logLine);
}

void AppViewModel::finishCapture() {
    // The status turns to transcribing in a posted task: a second finish asked for before
    // it runs finds the first one on its way and does nothing.
    if (status.get() != AppStatus::recording || m_shuttingDown || m_finishPending) {
        return;
    }
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock() -
                                                                            m_recordingStartedAt);
    if (held < kShortestHold) {
        discardRecording("Capture: hold too short, recording discarded");
        return;
    }
    m_services.logger.log("Capture: finish requested");
    m_finishPending = true;
    // Copied once, so backend, prompt, hints and locale stay those of the moment of finishing even
    // if settings change during the upload.
    const AppSettings settings = m_settingsStore.settings();
    const auto provider = settings.apiMode == APIMode::proxy ? m_services.proxyProvider
                                                             : m_services.elevenLabsProvider;
    // With no kept-recordings service there is no keeper, so the failure branch below can never
    // report a kept recording.
    const auto keeper =
        m_services.keptRecordings
            ? std::make_shared<CaptureKeeper>(m_services.keptRecordings, held, settings.apiMode)
            : nullptr;
    const auto orchestrator = std::make_shared<TranscriptionOrchestrator>(
        m_services.recorder, m_services.elevenLabsProvider, m_services.paster,
        m_services.promptBuilder, keeper);

    // The task keeps the view model, the orchestrator, the settings copy and the provider
    // until it ends; its steps run on the main thread, the capture work off it.
    m_services.mainThread.post([self = shared_from_this(), orchestrator, keeper, settings,
                                provider] {
        // Cleared before the shutdown check, so the flag never outlives this task.
        self->m_finishPending = false;
        if (self->m_shuttingDown) {
            return; // the recording was stopped and kept by the shutdown
        }
        self->status = AppStatus::transcribing;
        const std::vector<std::string> hints = settings.vocabularyHints();
        // An empty locale setting becomes no locale at all rather than an empty string.
        const std::optional<std::string> locale =
            settings.locale.empty() ? std::nullopt : std::optional(settings.locale);
        self->m_services.background.run([self, orchestrator, keeper, settings, provider, hints,
                                         locale] {
            std::string transcript;
            std::exception_ptr failure;
            try {
                transcript = orchestrator->finishCapture(
                    settings.defaultSystemPrompt, settings.userContext, hints, locale, provider);
            } catch (...) {
                failure = std::current_exception();
            }
            self->m_services.mainThread.post([self, keeper, transcript = std::move(transcript),
                                              failure] {
                if (failure) {
                    // Tested first: once text exists it goes to the history and clipboard, and the
                    // note says the transcript was kept.
                    if (const auto unpasted = unpastedTranscript(failure)) {
                        self->keepUnpastedTranscript(*unpasted);
                        self->finishCaptureFailed(describe(failure), kTranscriptKeptNote);
                    } else if (keeper && keeper->kept()) {
                        self->refreshKeptRecordings();
                        self->finishCaptureFailed(describe(failure), kRecordingKeptNote);
                    } else {
                        self->finishCaptureFailed(describe(failure));
                    }
                    return;
                }
                // A whitespace-only transcript ends the capture as idle, with nothing added to the
                // history and no error.
                if (text::trimmed(transcript).empty()) {
                    self->status = AppStatus::idle;
                    self->m_services.logger.log("Capture: transcription empty, nothing pasted");
                    return;
                }
                // lastTranscription follows through the history stream subscribed in start().
                self->m_historyStore.add(transcript);
                self->status = AppStatus::idle;
                self->m_services.logger.log("Capture: transcription success (" +
                                            std::to_string(text::characters(transcript).size()) +
                                            " chars)");
            });
        });
    });
}

void AppViewModel::finishCaptureFailed(const std::string& description, const std::string& note) {
    status = AppStatus::error;
    // lastError gets the note as an extra sentence, while the log line carries only the
    // description.
    lastError = note.empty() ? description : withNote(description, note);
    m_services.logger.log("Capture: finish failed: " + description);
    // Notes are told apart by comparing with the constants; the kept count comes from
    // keptRecordings, which both callers refresh first.
    if (note == kRecordingKeptNote) {
        m_services.logger.log("Capture: recording kept for a retry (" +
                              std::to_string(keptRecordings.get().size()) + " kept)");
    } else if (note == kTranscriptKeptNote) {
        m_services.logger.log("Capture: transcript kept in the history and on the clipboard");
    }
}

void AppViewModel::keepUnpastedTranscript(const std::string& transcript) {
    // The history is written before the clipboard, so the text survives when copying throws.
    m_historyStore.add(transcript);
    try {
        copyToClipboard(transcript);
    } catch (...) {
        // Quitting: the clipboard goes with the program; the history keeps the text.
    }
}

void AppViewModel::beginShutdown() {
    if (m_shuttingDown) {
        return;
    }
    m_shuttingDown = true;
    // Stopped first so no hotkey can start or finish a capture while quitting; a hotkey capture in
    // progress is ended too.
    m_hotkeyMonitor->stop();
    if (isCapturingHotkey.get()) {
        m_hotkeyCaptureService->stopCapture();
    }
    // Only a recording in progress needs handling here; a transcription already under way is left
    // to its worker.
    if (status.get() != AppStatus::recording) {
        return;
    }
    // Nothing will be uploaded any more: finish the file so no half-written one is left,
    // and keep it for a retry at the next start, like any failed capture's.
    const std::string description = ShutdownError().description();
    bool kept = false;
    try {
        const std::filesystem::path file = m_services.recorder->stopRecording();
        if (m_services.keptRecordings) {
            kept = m_services.keptRecordings
                       ->keep(file, description,
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  m_services.clock() - m_recordingStartedAt),
                              m_settingsStore.settings().apiMode)
                       .has_value();
        }
        // A file that could not be kept, or had no store to go to, is deleted; an error from
        // removal is ignored.
        if (!kept) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    } catch (...) {
        // The recorder logs its own failure; the capture fails either way.
    }
    if (kept) {
        refreshKeptRecordings();
    }
    finishCaptureFailed(description, kept ? kRecordingKeptNote : "");
}

bool AppViewModel::canClearError() const {
    // Also true while not in error, e.g. for a refused-grab message set while idle.
    return status.get() == AppStatus::error || !lastError.get().empty();
}

void AppViewModel::beginHotkeyUpdate() {
    if (isCapturingHotkey.get()) {
        return;
    }
    isCapturingHotkey = true;
    lastError = std::string();
    m_services.logger.log("Hotkey: capture mode started");
    // Stopped while a new hotkey is read, so pressing the current one does not start a recording.
    m_hotkeyMonitor->stop();
    const std::weak_ptr<AppViewModel> weak = weak_from_this();
    m_hotkeyCaptureService->beginCapture([weak](const KeyboardShortcut& shortcut) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Only activationShortcut changes; the settings stream also hands the new shortcut to the
        // monitor through the sink in start().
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
    // Overwrites lastError only when the monitor reports its grab as refused; otherwise lastError
    // stays as it was.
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
    // Read again one second later; the weak pointer makes that do nothing if the view model is
    // gone.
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
    // Only an error status returns to idle; recording or transcribing go on and only the message
    // is cleared.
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

void AppViewModel::refreshKeptRecordings() {
    if (m_services.keptRecordings) {
        keptRecordings = m_services.keptRecordings->list();
    }
}

bool AppViewModel::canRetry() const {
    // The error status is allowed so that a failed capture can be retried straight away.
    return !keptRecordings.get().empty() && !m_shuttingDown && m_pendingDiscards == 0 &&
           m_retryingId.empty() &&
           (status.get() == AppStatus::idle || status.get() == AppStatus::error);
}

void AppViewModel::retryLastRecording() {
    if (!keptRecordings.get().empty()) {
        retryKeptRecording(keptRecordings.get().front().id, RetryDelivery::paste);
    }
}

void AppViewModel::retryKeptRecording(const std::string& id, RetryDelivery delivery) {
    if (!canRetry()) {
        return;
    }
    // Asked of the store rather than the list, so an entry deleted since the list was read is
    // caught and the list refreshed.
    const auto recording = m_services.keptRecordings->find(id);
    if (!recording) {
        refreshKeptRecordings(); // deleted meanwhile
        return;
    }
    // Set before the work starts; until retryFinished clears it, it blocks other retries through
    // canRetry and deleting this entry.
    m_retryingId = id;
    lastError = std::string();
    m_services.logger.log("Capture: retry of kept recording " + id + " requested");
    status = AppStatus::transcribing;

    // The backend the recording was made for; the prompt settings as they are now.
    const AppSettings settings = m_settingsStore.settings();
    const auto provider = recording->apiMode == APIMode::proxy ? m_services.proxyProvider
                                                               : m_services.elevenLabsProvider;
    // No keeper: the recording is already kept, and a failure only updates its stored error in
    // retryFinished.
    const auto orchestrator = std::make_shared<TranscriptionOrchestrator>(
        m_services.recorder, m_services.elevenLabsProvider, m_services.paster,
        m_services.promptBuilder);
    const std::vector<std::string> hints = settings.vocabularyHints();
    const std::optional<std::string> locale =
        settings.locale.empty() ? std::nullopt : std::optional(settings.locale);
    m_services.background.run([self = shared_from_this(), orchestrator, provider, settings, hints,
                               locale, recording = *recording, delivery] {
        std::string transcript;
        std::exception_ptr failure;
        try {
            transcript = orchestrator->transcribeRecording(
                recording.file, settings.defaultSystemPrompt, settings.userContext, hints, locale,
                provider, delivery == RetryDelivery::paste);
        } catch (...) {
            failure = std::current_exception();
        }
        self->m_services.mainThread.post(
            [self, recording, delivery, transcript = std::move(transcript), failure] {
                self->retryFinished(recording, delivery, transcript, failure);
            });
    });
}

void AppViewModel::retryFinished(const KeptRecording& recording, RetryDelivery delivery,
                                 const std::string& transcript, const std::exception_ptr& failure) {
    m_retryingId.clear();
    // The store exists here: a retry starts only with a non-empty kept list, which
    // refreshKeptRecordings fills only when the service is present.
    KeptRecordings& store = *m_services.keptRecordings;
    if (failure) {
        const std::string description = describe(failure);
        if (const auto unpasted = unpastedTranscript(failure)) {
            store.remove(recording.id); // the text exists now: the audio has served
            refreshKeptRecordings();
            keepUnpastedTranscript(*unpasted);
            status = AppStatus::error;
            lastError = withNote(description, kTranscriptKeptNote);
            m_services.logger.log("Capture: retry failed: " + description);
            m_services.logger.log("Capture: transcript kept in the history and on the clipboard");
            return;
        }
        if (!isShutdown(failure)) {
            // A retry cut off by quitting says nothing about the backend: the recording
            // keeps the error of its last real attempt.
            store.setError(recording.id, description);
        }
        refreshKeptRecordings();
        status = AppStatus::error;
        lastError = withNote(description, kRecordingKeptNote);
        m_services.logger.log("Capture: retry failed: " + description);
        return;
    }
    // Removed before the empty-transcript check, so a retry that heard nothing also drops the
    // audio.
    store.remove(recording.id);
    refreshKeptRecordings();
    if (text::trimmed(transcript).empty()) {
        status = AppStatus::idle;
        m_services.logger.log("Capture: transcription empty, nothing pasted");
        return;
    }
    m_historyStore.add(transcript);
    // With paste delivery the orchestrator was asked to paste; with clipboard delivery the text is
    // copied here instead.
    if (delivery == RetryDelivery::clipboard) {
        copyToClipboard(transcript);
    }
    status = AppStatus::idle;
    m_services.logger.log("Capture: transcription success (" +
                          std::to_string(text::characters(transcript).size()) + " chars)");
}

void AppViewModel::deleteKeptRecording(const std::string& id) {
    // The recording being retried cannot be deleted, and without the service nothing happens.
    if (!m_services.keptRecordings || id == m_retryingId) {
        return;
    }
    m_services.keptRecordings->remove(id);
    m_services.logger.log("Capture: kept recording " + id + " deleted");
    refreshKeptRecordings();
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
