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

} // namespace

// The keystroke connection opens in the background: the first paste should not wait for it.
X11Platform::X11Platform(QtMainThreadExecutor& mainThread)
    : m_pasteboard(mainThread)
    , m_keyEventSource(
          X11KeyEventSource::open([] { return QGuiApplication::focusWindow() != nullptr; }))
    , m_layout(openLayout())
    , m_pasteConnection([this] { m_keystrokes.prepare(); }) {}

KeyEventMonitors& X11Platform::keyEvents() {
    if (m_keyEventSource) {
        return *m_keyEventSource;
    }
    return m_noKeyEvents;
}

} // namespace vantry
