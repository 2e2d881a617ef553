#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace vantry {

// One shortcut as the GlobalShortcuts portal passes it (D-Bus type (sa{sv})): its id and its
// properties ("description", "preferred_trigger", "trigger_description").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

inline QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Makes the types known to Qt's D-Bus marshalling; once per process, before the first call.
void registerPortalShortcutTypes();

} // namespace vantry

Q_DECLARE_METATYPE(vantry::PortalShortcut)
Q_DECLARE_METATYPE(vantry::PortalShortcuts)
