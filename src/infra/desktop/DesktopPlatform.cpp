#include "infra/desktop/DesktopPlatform.h"

#include "infra/desktop/PortalKeystrokesPlatform.h"
#include "infra/wayland/WaylandPlatform.h"
#include "infra/x11/X11Platform.h"

#include <QByteArray>
#include <QtGlobal>

namespace vantry {

std::unique_ptr<DesktopPlatform>
openDesktopPlatform(QtMainThreadExecutor& mainThread, Logger& logger,
                    const std::filesystem::path& remoteDesktopTokenFile) {
    // A Wayland session is served natively when its compositor lets a program own the
    // clipboard from the tray; otherwise the X11 adapters do what XWayland allows. Where the
    // compositor offers no virtual keyboard (KDE Plasma), or XWayland is all there is (GNOME,
    // whose XTest reaches only X11 windows), the desktop's portal types the paste keystroke.
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                                qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (waylandSession) {
        std::unique_ptr<DesktopPlatform> platform = WaylandPlatform::open();
        if (!platform) {
            platform =
                std::make_unique<X11Platform>(mainThread, X11Platform::Keys::leftToTheDesktop);
        } else if (platform->permission().isTrusted()) {
            return platform; // a virtual keyboard types the keystroke
        }
        return std::make_unique<PortalKeystrokesPlatform>(std::move(platform),
                                                          remoteDesktopTokenFile, logger);
    }
    return std::make_unique<X11Platform>(mainThread);
}

} // namespace vantry
