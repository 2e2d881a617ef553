#include "XTestKeystrokeSender.h"

#include "MacKeyCodes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <vector>

namespace vantry {
namespace {

// X keycodes of the modifier keys that would change what Control+V means.
constexpr unsigned kModifierKeys[] = {37, 105, 50, 62, 64, 108, 133, 134, 92};
constexpr unsigned kControlLeft = 37;

bool isDown(const char keymap[32], unsigned keycode) {
    return (keymap[keycode / 8] & (1 << (keycode % 8))) != 0;
}

} // namespace

XTestKeystrokeSender::XTestKeystrokeSender() = default;

XTestKeystrokeSender::~XTestKeystrokeSender() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

bool XTestKeystrokeSender::sendPaste() {
    const std::lock_guard lock(m_mutex);
    if (!m_display) {
        m_display = XOpenDisplay(nullptr);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        if (!m_display) {
            return false;
        }
    }
    const auto v = x11::x11KeyCode(9); // the V position, whatever the layout
    if (!v) {
        return false;
    }
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    std::vector<unsigned> held;
    for (const unsigned key : kModifierKeys) {
        if (isDown(keymap, key)) {
            held.push_back(key);
            XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        }
    }
    XTestFakeKeyEvent(m_display, kControlLeft, True, CurrentTime);
    XTestFakeKeyEvent(m_display, *v, True, CurrentTime);
    XTestFakeKeyEvent(m_display, *v, False, CurrentTime);
    XTestFakeKeyEvent(m_display, kControlLeft, False, CurrentTime);
    for (const unsigned key : held) {
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
    }
    XSync(m_display, False);
    return true;
}

} // namespace vantry
