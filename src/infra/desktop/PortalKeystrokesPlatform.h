#pragma once

#include "infra/desktop/DesktopPlatform.h"
#include "infra/portal/RemoteDesktopKeystrokeSender.h"

#include <filesystem>
#include <memory>

namespace vantry {

class Logger;

// A desktop platform whose paste keystroke goes through the desktop's RemoteDesktop portal:
// for Wayland compositors that let no program type into other windows (GNOME, KDE Plasma),
// everything else coming from the platform underneath. Sending is allowed wherever a
// session bus is reached; whether the desktop grants the keyboard shows at the first paste,
// and until it does the text stays on the clipboard.
class PortalKeystrokesPlatform final : public DesktopPlatform {
public:
    PortalKeystrokesPlatform(std::unique_ptr<DesktopPlatform> platform,
                             std::filesystem::path tokenFile, Logger& logger);

    std::string name() const override;
    KeyEventMonitors& keyEvents() override { return m_platform->keyEvents(); }
    bool seesKeys() const override { return m_platform->seesKeys(); }
    KeystrokeSender& keystrokes() override { return m_keystrokes; }
    Pasteboard& pasteboard() override { return m_platform->pasteboard(); }
    AccessibilityPermissionService& permission() override { return m_permission; }
    const KeyboardLayout& keyboardLayout() override { return m_platform->keyboardLayout(); }

private:
    class Permission final : public AccessibilityPermissionService {
    public:
        explicit Permission(const RemoteDesktopKeystrokeSender& keystrokes)
            : m_keystrokes(keystrokes) {}
        bool isTrusted() const override { return m_keystrokes.reachable(); }
        void promptIfNeeded() override {}

    private:
        const RemoteDesktopKeystrokeSender& m_keystrokes;
    };

    std::unique_ptr<DesktopPlatform> m_platform;
    RemoteDesktopKeystrokeSender m_keystrokes;
    Permission m_permission;
};

} // namespace vantry
