/*
 * Builds the X11 platform's parts: the keyboard layout falls back to a NoKeyboardLayout when xkb
 * cannot be opened, and key events come from the X11 key source only when keys are watched and the
 * source opened, otherwise from an empty set of monitors.
 */
#include "infra/x11/X11Platform.h"

#include "infra/x11/XkbKeyboardLayout.h"

#include <QGuiApplication>

namespace vantry {

namespace {

std::unique_ptr<KeyboardLayout> openLayout() {
    if (auto live = XkbKeyboardLayout::open()) {
        return live;
    }
    return std::make_unique<NoKeyboardLayout>();
}

std::unique_ptr<X11KeyEventSource> openKeyEventSource() {
    // The source is handed a check that is true only while one of this program's own windows has
    // focus.
    return X11KeyEventSource::open([] { return QGuiApplication::focusWindow() != nullptr; });
}

} // namespace

// The keystroke connection opens in the background: the first paste should not wait for it.
X11Platform::X11Platform(QtMainThreadExecutor& mainThread, Keys keys)
    : m_name(keys == Keys::watched ? "X11" : "X11 through XWayland (keys left to the desktop)")
    , m_pasteboard(mainThread)
    , m_keyEventSource(keys == Keys::watched ? openKeyEventSource() : nullptr)
    , m_layout(openLayout())
    , m_pasteConnection([this] { m_keystrokes.prepare(); }) {}

KeyEventMonitors& X11Platform::keyEvents() {
    if (m_keyEventSource) {
        return *m_keyEventSource;
    }
    return m_noKeyEvents;
}

} // namespace vantry
