#pragma once

#include "core/Error.h"
#include "core/Logger.h"
#include "core/TextPaster.h"
#include "infra/paste/AccessibilityPermissionService.h"
#include "infra/paste/KeystrokeSender.h"
#include "infra/paste/Pasteboard.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace vantry {

class ClipboardPasterError final : public Error {
public:
    enum class Kind { failedToCreatePasteEvents };

    static ClipboardPasterError failedToCreatePasteEvents() {
        return ClipboardPasterError(
            "Unable to synthesize Cmd+V paste events. Verify Accessibility permission is granted.");
    }
    Kind kind() const { return Kind::failedToCreatePasteEvents; }

private:
    using Error::Error;
};

// Pastes text into the application in front: saves the clipboard, puts the text on it,
// sends the paste keystroke, and puts the saved clipboard back once the application in
// front (not a clipboard manager) has read the text after the keystroke. Blocking; called on the
// capture worker thread, never the main thread (which serves the application's request for the
// text).
class ClipboardPaster final : public TextPaster {
public:
    struct Timing {
        // The clipboard is never restored sooner than this after the keystroke...
        std::chrono::milliseconds minimumWait{120};
        // ...and not later than this when the application never asks for the text.
        std::chrono::milliseconds maximumWait{1000};
    };

    ClipboardPaster(Pasteboard& pasteboard, KeystrokeSender& keystrokes,
                    AccessibilityPermissionService& permission, Logger& logger, Timing timing);
    ClipboardPaster(Pasteboard& pasteboard, KeystrokeSender& keystrokes,
                    AccessibilityPermissionService& permission, Logger& logger)
        : ClipboardPaster(pasteboard, keystrokes, permission, logger, Timing{}) {}

    // Never fails: without the permission, or when the keystroke cannot be made, the text
    // stays on the clipboard for the user to paste by hand.
    // Throws ShutdownError when the program quits before the keystroke was sent.
    void paste(const std::string& text) override;
    // The keystroke used from the next paste on; any thread.
    void setPasteKeys(PasteKeys keys);

    // The program quits: a paste waiting for the application ends now, and none is made
    // from now on. Thread-safe.
    void shutdown();

private:
    struct ReadSignal;
    void throwIfShutDown();

    Pasteboard& m_pasteboard;
    KeystrokeSender& m_keystrokes;
    AccessibilityPermissionService& m_permission;
    Logger& m_logger;
    Timing m_timing;
    std::atomic<PasteKeys> m_pasteKeys{PasteKeys::automatic};
    std::mutex m_mutex;
    bool m_shutDown = false;
    std::weak_ptr<ReadSignal> m_waiting;
};

} // namespace vantry
