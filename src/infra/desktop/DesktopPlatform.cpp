#include "infra/desktop/DesktopPlatform.h"

#include "infra/x11/X11Platform.h"

namespace vantry {

std::unique_ptr<DesktopPlatform> openDesktopPlatform(QtMainThreadExecutor& mainThread) {
    return std::make_unique<X11Platform>(mainThread);
}

} // namespace vantry
