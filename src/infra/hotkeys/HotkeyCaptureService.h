#pragma once

#include "core/KeyboardShortcut.h"
#include "core/MainThreadExecutor.h"
#include "infra/hotkeys/KeyEvents.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vantry {

// Takes the next complete hotkey from the keyboard: a key with the modifiers held, or a
// modifier key pressed and let go on its own. Reports it once, after stopping itself.
// Main thread only.
class HotkeyCaptureService final : public std::enable_shared_from_this<HotkeyCaptureService> {
public:
    using OnCaptured = std::function<void(const KeyboardShortcut&)>;

    static std::shared_ptr<HotkeyCaptureService> create(KeyEventMonitors& monitors,
                                                        MainThreadExecutor& mainThread);
    ~HotkeyCaptureService();

    HotkeyCaptureService(const HotkeyCaptureService&) = delete;
    HotkeyCaptureService& operator=(const HotkeyCaptureService&) = delete;

    // Ends any running capture without a result, then starts a new one.
    void beginCapture(OnCaptured onCaptured);
    // Ends the running capture without a result.
    void stopCapture();

    bool isCapturing() const { return static_cast<bool>(m_onCaptured); }

private:
    HotkeyCaptureService(KeyEventMonitors& monitors, MainThreadExecutor& mainThread);

    void handleKeyDown(const KeyEvent& event);
    void handleFlagsChanged(const KeyEvent& event);
    void report(const KeyboardShortcut& shortcut);

    KeyEventMonitors& m_monitors;
    MainThreadExecutor& m_mainThread;
    // Global key-down, global flags-changed, local key-down, local flags-changed.
    std::array<std::optional<KeyEventMonitors::Token>, 4> m_tokens;
    OnCaptured m_onCaptured;
    std::optional<KeyboardShortcut> m_pendingModifierShortcut;
};

} // namespace vantry
