/*
 * Registers the shortcut types with Qt's D-Bus marshalling for sending and reading.
 */
#include "infra/portal/PortalShortcut.h"

#include <QDBusMetaType>

namespace vantry {

void registerPortalShortcutTypes() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

} // namespace vantry
