#pragma once

namespace vantry {

// Whether this program may watch keys globally and post synthetic ones.
class AccessibilityPermissionService {
public:
    virtual ~AccessibilityPermissionService() = default;

    // Asks afresh each time; never prompts.
    virtual bool isTrusted() const = 0;
    // Shows the system's prompt when there is one and the program is not yet trusted.
    virtual void promptIfNeeded() = 0;
};

} // namespace vantry
