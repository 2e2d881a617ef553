#pragma once

#include "infra/desktop/DesktopPlatform.h"
#include "infra/hotkeys/NoKeyEvents.h"
#include "infra/x11/X11AccessibilityPermissionService.h"
#include "infra/x11/X11KeyEventSource.h"
#include "infra/x11/X11Pasteboard.h"
#include "infra/x11/XTestKeystrokeSender.h"

#include <memory>
#include <thread>

namespace vantry {

// An X11 session: XInput 2 raw keys and key grabs, XTest keystrokes, the CLIPBOARD
// selection through Qt, the live xkb layout.
class X11Platform final : public DesktopPlatform {
public:
    explicit X11Platform(QtMainThreadExecutor& mainThread);

    std::string name() const override { return "X11"; }
    KeyEventMonitors& keyEvents() override;
    bool seesKeys() const override { return m_keyEventSource != nullptr; }
    KeystrokeSender& keystrokes() override { return m_keystrokes; }
    Pasteboard& pasteboard() override { return m_pasteboard; }
    AccessibilityPermissionService& permission() override { return m_permission; }
    const KeyboardLayout& keyboardLayout() override { return *m_layout; }

private:
    X11Pasteboard m_pasteboard;
    XTestKeystrokeSender m_keystrokes;
    X11AccessibilityPermissionService m_permission;
    std::unique_ptr<X11KeyEventSource> m_keyEventSource; // null without XInput 2
    NoKeyEvents m_noKeyEvents;
    std::unique_ptr<KeyboardLayout> m_layout;
    std::jthread m_pasteConnection; // opens the keystroke connection in the background
};

} // namespace vantry
