#pragma once

#include "infra/AccessibilityPermissionService.h"

namespace vantry {

// On X11 the "permission" to watch keys and send synthetic ones is the display itself:
// trusted when it can be reached and offers XInput 2 and XTEST. There is nothing to
// prompt for.
class X11AccessibilityPermissionService final : public AccessibilityPermissionService {
public:
    bool isTrusted() const override;
    void promptIfNeeded() override {}
};

} // namespace vantry
