/*
 * Wraps another desktop platform, replacing only its keystroke sender and permission with the
 * portal-based ones and forwarding everything else.
 */
#include "infra/desktop/PortalKeystrokesPlatform.h"

namespace vantry {

PortalKeystrokesPlatform::PortalKeystrokesPlatform(std::unique_ptr<DesktopPlatform> platform,
                                                   std::filesystem::path tokenFile, Logger& logger)
    : m_platform(std::move(platform))
    , m_keystrokes(QDBusConnection::sessionBus(), std::move(tokenFile), logger)
    , m_permission(m_keystrokes) {}

std::string PortalKeystrokesPlatform::name() const {
    return m_platform->name() + ", paste keystroke through the desktop's RemoteDesktop portal";
}

} // namespace vantry
