#pragma once

#include "infra/desktop/DesktopPlatform.h"
#include "infra/hotkeys/NoKeyEvents.h"
#include "infra/wayland/VirtualKeyboardSender.h"
#include "infra/wayland/WaylandConnection.h"
#include "infra/wayland/WaylandPasteboard.h"

#include <memory>

namespace vantry {

// A Wayland session: the clipboard through data-control and the paste keystroke through a
// virtual keyboard, on a compositor connection of this program's own. Wayland lets no
// program watch the keyboard, so keys are not seen here: the desktop's own shortcuts start
// and finish captures through the control interface.
class WaylandPlatform final : public DesktopPlatform {
public:
    // Nothing when no compositor answers, or it offers no data-control protocol (without
    // which no clipboard can be set from the tray).
    static std::unique_ptr<WaylandPlatform> open();

    std::string name() const override;
    KeyEventMonitors& keyEvents() override { return m_noKeyEvents; }
    bool seesKeys() const override { return false; }
    KeystrokeSender& keystrokes() override { return *m_keystrokes; }
    Pasteboard& pasteboard() override { return *m_pasteboard; }
    AccessibilityPermissionService& permission() override { return m_permission; }
    const KeyboardLayout& keyboardLayout() override { return m_layout; }

private:
    // Sending the keystroke is allowed where the compositor offers a virtual keyboard.
    class Permission final : public AccessibilityPermissionService {
    public:
        explicit Permission(const VirtualKeyboardSender& keystrokes)
            : m_keystrokes(keystrokes) {}
        bool isTrusted() const override { return m_keystrokes.available(); }
        void promptIfNeeded() override {}

    private:
        const VirtualKeyboardSender& m_keystrokes;
    };

    WaylandPlatform(std::unique_ptr<WaylandConnection> connection,
                    std::unique_ptr<WaylandPasteboard> pasteboard);

    // Declared first: destroyed last, after everything that makes requests on it.
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<WaylandPasteboard> m_pasteboard;
    std::unique_ptr<VirtualKeyboardSender> m_keystrokes;
    Permission m_permission;
    NoKeyEvents m_noKeyEvents;
    NoKeyboardLayout m_layout;
};

} // namespace vantry
