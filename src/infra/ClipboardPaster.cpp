#include "ClipboardPaster.h"

#include "core/ShutdownError.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vantry {

// Set once the application in front has read the pasted text after the keystroke, or
// when the program quits and nobody should wait for it any more.
struct ClipboardPaster::ReadSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool read = false;
    bool cancelled = false;

    void arm() {
        const std::lock_guard lock(mutex);
        armed = true;
    }
    void notifyRead() {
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

void ClipboardPaster::paste(const std::string& text) {
    const auto signal = std::make_shared<ReadSignal>();
    {
        const std::lock_guard lock(m_mutex);
        if (m_shutDown) {
            throw ShutdownError();
        }
        m_waiting = signal;
    }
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

    m_pasteboard.setTransientText(text, [signal] { signal->notifyRead(); });
    signal->arm();
    {
        // Nothing is pasted once the program is quitting.
        const std::lock_guard lock(m_mutex);
        if (m_shutDown) {
            throw ShutdownError();
        }
    }
    if (!m_keystrokes.sendPaste()) {
        m_pasteboard.setText(text); // it stays: no longer marked as transient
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
