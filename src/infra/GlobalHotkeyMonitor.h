#pragma once

#include "KeyEvents.h"
#include "core/KeyboardShortcut.h"
#include "core/MainThreadExecutor.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vantry {

// Watches the keyboard for one shortcut and reports each hold as exactly one press and
// one release, posted to the main thread. Main thread only.
class GlobalHotkeyMonitor final : public std::enable_shared_from_this<GlobalHotkeyMonitor> {
public:
    using Callback = std::function<void()>;

    static std::shared_ptr<GlobalHotkeyMonitor> create(KeyEventMonitors& monitors,
                                                       MainThreadExecutor& mainThread,
                                                       KeyboardShortcut shortcut, Callback onPress,
                                                       Callback onRelease);
    ~GlobalHotkeyMonitor();

    GlobalHotkeyMonitor(const GlobalHotkeyMonitor&) = delete;
    GlobalHotkeyMonitor& operator=(const GlobalHotkeyMonitor&) = delete;

    // Installs the six monitors (stopping first when already started).
    void start();
    // Removes them and forgets any hold, without a callback.
    void stop();
    // Watches another shortcut; a hold in progress is forgotten without a callback.
    void updateShortcut(KeyboardShortcut shortcut);
    // Replaces both callbacks; a callback already posted runs the one in place when it runs.
    void updateCallbacks(Callback onPress, Callback onRelease);

    const KeyboardShortcut& shortcut() const { return m_shortcut; }
    bool isStarted() const;

private:
    GlobalHotkeyMonitor(KeyEventMonitors& monitors, MainThreadExecutor& mainThread,
                        KeyboardShortcut shortcut, Callback onPress, Callback onRelease);

    void handleKeyDown(const KeyEvent& event);
    void handleKeyUp(const KeyEvent& event);
    void handleFlagsChanged(const KeyEvent& event);
    void transition(bool pressed);

    KeyEventMonitors& m_monitors;
    MainThreadExecutor& m_mainThread;
    KeyboardShortcut m_shortcut;
    Callback m_onPress;
    Callback m_onRelease;
    bool m_isPressed = false;
    // Global key-down, key-up, flags-changed, then the same three local ones.
    std::array<std::optional<KeyEventMonitors::Token>, 6> m_tokens;
};

// The shortcut modifiers set in a device-independent flag word.
std::vector<ShortcutModifier> modifiersFromFlags(std::uint64_t flags);

} // namespace vantry
