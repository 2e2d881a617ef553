#pragma once

#include "core/KeyboardShortcut.h"
#include "core/MainThreadExecutor.h"
#include "infra/hotkeys/KeyEvents.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vantry {

// Watches the keyboard for one shortcut and reports each hold as exactly one press and
// one release, posted to the main thread. A hotkey that is a lone modifier is also part of
// the user's own shortcuts (Control+C, Shift+A, AltGr+Q): when any other key goes down
// during its hold, the hold ends with a cancel instead of a release; a lone Alt or Super
// hold is masked so that its release opens no menu. A hotkey that is a key
// is grabbed while the monitor runs, so the application in front never receives it.
// Main thread only.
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

    // Installs the six monitors and grabs the hotkey (stopping first when already started).
    void start();
    // Removes them, gives the hotkey back and forgets any hold, without a callback.
    void stop();
    // Watches another shortcut; a hold in progress is forgotten without a callback.
    void updateShortcut(KeyboardShortcut shortcut);
    // Replaces the callbacks; a callback already posted runs the one in place when it runs.
    void updateCallbacks(Callback onPress, Callback onRelease, Callback onCancel = {});

    const KeyboardShortcut& shortcut() const { return m_shortcut; }
    bool isStarted() const;
    // Whether another program holds the hotkey, so that applications still receive it.
    bool isGrabRefused() const { return m_grabRefused; }

private:
    GlobalHotkeyMonitor(KeyEventMonitors& monitors, MainThreadExecutor& mainThread,
                        KeyboardShortcut shortcut, Callback onPress, Callback onRelease);

    void handleKeyDown(const KeyEvent& event);
    void handleKeyUp(const KeyEvent& event);
    void handleFlagsChanged(const KeyEvent& event);
    void transition(bool pressed);
    void cancelHold();
    void grab();
    void ungrab();

    KeyEventMonitors& m_monitors;
    MainThreadExecutor& m_mainThread;
    KeyboardShortcut m_shortcut;
    Callback m_onPress;
    Callback m_onRelease;
    Callback m_onCancel;
    bool m_isPressed = false;
    bool m_grabbed = false;
    bool m_grabRefused = false;
    // Global key-down, key-up, flags-changed, then the same three local ones.
    std::array<std::optional<KeyEventMonitors::Token>, 6> m_tokens;
};

// The shortcut modifiers set in a device-independent flag word.
std::vector<ShortcutModifier> modifiersFromFlags(std::uint64_t flags);
// The flag word of a set of shortcut modifiers.
std::uint64_t flagsFromModifiers(const std::vector<ShortcutModifier>& modifiers);

} // namespace vantry
