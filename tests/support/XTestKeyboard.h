#pragma once

#include <set>

typedef struct _XDisplay Display;

namespace vantry::test {

// Presses and releases keys on the X server through XTest, from the test's own connection,
// and lets go of everything it still holds when it goes away.
class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    void press(unsigned keycode);
    void release(unsigned keycode);
    // Whether the server has the key down now.
    bool isDown(unsigned keycode) const;
    void tap(unsigned keycode) {
        press(keycode);
        release(keycode);
    }

private:
    Display* m_display;
    std::set<unsigned> m_held;
};

} // namespace vantry::test
