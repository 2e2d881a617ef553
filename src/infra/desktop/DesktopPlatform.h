#pragma once

#include "core/KeyboardLayout.h"
#include "infra/hotkeys/KeyEvents.h"
#include "infra/paste/AccessibilityPermissionService.h"
#include "infra/paste/KeystrokeSender.h"
#include "infra/paste/Pasteboard.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vantry {

class Logger;
class QtMainThreadExecutor;

// The adapters of one desktop platform (an X11 session, a Wayland compositor): where key
// events come from, how keystrokes are sent, the clipboard, whether sending keystrokes is
// allowed, and the keyboard layout. The rest of the program sees only these interfaces.
class DesktopPlatform {
public:
    virtual ~DesktopPlatform() = default;

    // The platform's name as logged at start, e.g. "X11".
    virtual std::string name() const = 0;

    // Never null: a platform that cannot see keys gives a source that reports none.
    virtual KeyEventMonitors& keyEvents() = 0;
    // Whether keyEvents() actually sees keys; when not, the hotkey cannot work here.
    virtual bool seesKeys() const = 0;
    virtual KeystrokeSender& keystrokes() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual AccessibilityPermissionService& permission() = 0;
    virtual const KeyboardLayout& keyboardLayout() = 0;
};

// The platform of the session this process runs in, chosen once from the session's
// environment. Called on the main thread after the QGuiApplication exists. Where a Wayland
// compositor lets no program type into other windows, the paste keystroke goes through the
// desktop's RemoteDesktop portal, whose approval is kept in remoteDesktopTokenFile.
std::unique_ptr<DesktopPlatform>
openDesktopPlatform(QtMainThreadExecutor& mainThread, Logger& logger,
                    const std::filesystem::path& remoteDesktopTokenFile);

} // namespace vantry
