/*
 * Sends fake key events through XTest on its own display connection and tracks held keycodes, so
 * the destructor can release them before closing.
 */
#include "XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdexcept>

namespace vantry::test {

XTestKeyboard::XTestKeyboard()
    : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) {
        throw std::runtime_error("no X display (run under scripts/with-test-services.sh)");
    }
}

XTestKeyboard::~XTestKeyboard() {
    // Iterates over a copy because release() erases from m_held.
    for (const unsigned key : std::set<unsigned>(m_held)) {
        release(key);
    }
    XCloseDisplay(m_display);
}

void XTestKeyboard::press(unsigned keycode) {
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    // XSync waits until the server has handled the event.
    XSync(m_display, False);
    m_held.insert(keycode);
}

void XTestKeyboard::release(unsigned keycode) {
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    XSync(m_display, False);
    m_held.erase(keycode);
}

} // namespace vantry::test

namespace vantry::test {

bool XTestKeyboard::isDown(unsigned keycode) const {
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    // The keymap has one bit per keycode: keycode 38 reads byte 4, bit 6.
    return (keymap[keycode / 8] & (1 << (keycode % 8))) != 0;
}

} // namespace vantry::test
