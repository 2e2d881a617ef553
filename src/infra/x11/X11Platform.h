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
    // Whether the session's keys are watched here. Not under XWayland: it reports keys only
    // while one of its own windows has focus, so a hotkey would work in some applications
    // and silently not in others; the desktop's shortcut drives the program instead.
    enum class Keys { watched, leftToTheDesktop };

    explicit X11Platform(QtMainThreadExecutor& mainThread, Keys keys = Keys::watched);

    std::string name() const override { return m_name; }
    KeyEventMonitors& keyEvents() override;
    bool seesKeys() const override { return m_keyEventSource != nullptr; }
    KeystrokeSender& keystrokes() override { return m_keystrokes; }
    Pasteboard& pasteboard() override { return m_pasteboard; }
    AccessibilityPermissionService& permission() override { return m_permission; }
    const KeyboardLayout& keyboardLayout() override { return *m_layout; }

private:
    std::string m_name;
    X11Pasteboard m_pasteboard;
    XTestKeystrokeSender m_keystrokes;
    X11AccessibilityPermissionService m_permission;
    std::unique_ptr<X11KeyEventSource> m_keyEventSource; // null without XInput 2
    NoKeyEvents m_noKeyEvents;
    std::unique_ptr<KeyboardLayout> m_layout;
    std::jthread m_pasteConnection; // opens the keystroke connection in the background
};

} // namespace vantry
