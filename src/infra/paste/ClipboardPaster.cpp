#include "infra/paste/ClipboardPaster.h"

#include "core/ShutdownError.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vantry {

// Set once the application in front has read the pasted text after the keystroke, or
// when the program quits and nobody should wait for it any more. Reads by other programs
// (clipboard managers read every new clipboard at once) do not count.
struct ClipboardPaster::ReadSignal {
    explicit ReadSignal(std::optional<std::uint32_t> destination)
        : destination(destination) {}

    const std::optional<std::uint32_t> destination;
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool read = false;
    bool cancelled = false;

    void arm() {
        const std::lock_guard lock(mutex);
        armed = true;
    }
    void notifyRead(std::optional<std::uint32_t> requestor) {
        // Without a focused window or a known requestor, any read is taken as the one.
        if (destination && requestor && *requestor != *destination) {
            return;
        }
        {
            const std::lock_guard lock(mutex);
            if (!armed) {
                return; // reads while the text was being set are not the application's
            }
            read = true;
        }
        changed.notify_all();
    }
    void cancel() {
        {
            const std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
    }
    // False when cancelled.
    bool waitForRead(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        changed.wait_until(lock, deadline, [this] { return read || cancelled; });
        return !cancelled;
    }
};

ClipboardPaster::ClipboardPaster(Pasteboard& pasteboard, KeystrokeSender& keystrokes,
                                 AccessibilityPermissionService& permission, Logger& logger,
                                 Timing timing)
    : m_pasteboard(pasteboard)
    , m_keystrokes(keystrokes)
    , m_permission(permission)
    , m_logger(logger)
    , m_timing(timing) {}

void ClipboardPaster::setPasteKeys(PasteKeys keys) {
    m_pasteKeys = keys;
}

void ClipboardPaster::throwIfShutDown() {
    const std::lock_guard lock(m_mutex);
    if (m_shutDown) {
        throw ShutdownError();
    }
}

void ClipboardPaster::paste(const std::string& text) {
    throwIfShutDown();
    const PasteboardSnapshot snapshot = m_pasteboard.capture();
    for (const auto& lost : snapshot.notSaved) {
        m_logger.log("Paste: clipboard format " + lost +
                     " could not be saved and will not be "
                     "restored");
    }

    if (!m_permission.isTrusted()) {
        m_pasteboard.setText(text);
        m_logger.log(
            "Paste: accessibility permission unavailable, copied text to clipboard as fallback");
        return;
    }

    const PasteDestination destination = m_keystrokes.destination(m_pasteKeys.load());
    // Shift+Insert pastes the primary selection in xterm and rxvt: offer the text there too.
    const bool primary = destination.keys == PasteKeys::shiftInsert;
    const auto signal = std::make_shared<ReadSignal>(destination.client);
    {
        const std::lock_guard lock(m_mutex);
        m_waiting = signal;
    }
    m_pasteboard.setTransientText(
        text, [signal](std::optional<std::uint32_t> requestor) { signal->notifyRead(requestor); },
        primary);
    signal->arm();
    throwIfShutDown(); // nothing is pasted once the program is quitting
    if (!m_keystrokes.sendPaste(destination.keys)) {
        m_pasteboard.setText(text); // it stays: no longer marked as transient
        if (primary) {
            m_pasteboard.dropTransientPrimarySelection();
        }
        m_logger.log(
            "Paste: failed to synthesize Cmd+V events, copied text to clipboard as fallback");
        return;
    }
    const auto sentAt = std::chrono::steady_clock::now();

    // Restoring before the application has read the text would paste the old clipboard.
    if (!signal->waitForRead(sentAt + m_timing.maximumWait)) {
        return; // quitting: the text was pasted, the clipboard goes with the program
    }
    std::this_thread::sleep_until(sentAt + m_timing.minimumWait);
    try {
        m_pasteboard.restore(snapshot);
        if (primary) {
            m_pasteboard.dropTransientPrimarySelection();
        }
    } catch (const ShutdownError&) {
        // The text was pasted; a clipboard owned by a quitting program goes with it.
    }
}

void ClipboardPaster::shutdown() {
    std::shared_ptr<ReadSignal> waiting;
    {
        const std::lock_guard lock(m_mutex);
        m_shutDown = true;
        waiting = m_waiting.lock();
    }
    if (waiting) {
        waiting->cancel();
    }
}

} // namespace vantry
