#include "infra/x11/X11AccessibilityPermissionService.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace vantry {

bool X11AccessibilityPermissionService::isTrusted() const {
    Display* display = XOpenDisplay(m_displayName.empty() ? nullptr : m_displayName.c_str());
    if (!display) {
        return false;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    const bool xinput = XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
                        XIQueryVersion(display, &major, &minor) == Success && major >= 2;
    const bool xtest = XTestQueryExtension(display, &event, &error, &major, &minor);
    XCloseDisplay(display);
    return xinput && xtest;
}

} // namespace vantry
