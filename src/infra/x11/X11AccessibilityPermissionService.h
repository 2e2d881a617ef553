#pragma once

#include "infra/paste/AccessibilityPermissionService.h"

#include <string>

namespace vantry {

// On X11 the "permission" to watch keys and send synthetic ones is the display itself:
// trusted when it can be reached and offers XInput 2 and XTEST. There is nothing to
// prompt for.
class X11AccessibilityPermissionService final : public AccessibilityPermissionService {
public:
    // displayName: the X display to check; empty means $DISPLAY.
    explicit X11AccessibilityPermissionService(std::string displayName = {})
        : m_displayName(std::move(displayName)) {}

    bool isTrusted() const override;
    void promptIfNeeded() override {}

private:
    std::string m_displayName;
};

} // namespace vantry
