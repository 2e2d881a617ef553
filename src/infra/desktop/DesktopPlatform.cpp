#include "infra/desktop/DesktopPlatform.h"

#include "infra/wayland/WaylandPlatform.h"
#include "infra/x11/X11Platform.h"

#include <QByteArray>
#include <QtGlobal>

namespace vantry {

std::unique_ptr<DesktopPlatform> openDesktopPlatform(QtMainThreadExecutor& mainThread) {
    // A Wayland session is served natively when its compositor lets a program own the
    // clipboard from the tray; otherwise the X11 adapters do what XWayland allows.
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                                qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (waylandSession) {
        if (auto wayland = WaylandPlatform::open()) {
            return wayland;
        }
        return std::make_unique<X11Platform>(mainThread, X11Platform::Keys::leftToTheDesktop);
    }
    return std::make_unique<X11Platform>(mainThread);
}

} // namespace vantry
