#include "ClipboardPaster.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vantry {
namespace {

// Set once the application in front has read the pasted text after the keystroke. Reads
// by other programs (clipboard managers read every new clipboard at once) do not count.
struct ReadSignal {
    explicit ReadSignal(std::optional<std::uint32_t> destination)
        : destination(destination) {}

    const std::optional<std::uint32_t> destination;
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool read = false;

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
    void waitForRead(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        changed.wait_until(lock, deadline, [this] { return read; });
    }
};

} // namespace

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

void ClipboardPaster::paste(const std::string& text) {
    const PasteboardSnapshot snapshot = m_pasteboard.capture();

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
    m_pasteboard.setTransientText(
        text, [signal](std::optional<std::uint32_t> requestor) { signal->notifyRead(requestor); },
        primary);
    signal->arm();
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
    signal->waitForRead(sentAt + m_timing.maximumWait);
    std::this_thread::sleep_until(sentAt + m_timing.minimumWait);
    m_pasteboard.restore(snapshot);
    if (primary) {
        m_pasteboard.dropTransientPrimarySelection();
    }
}

} // namespace vantry
