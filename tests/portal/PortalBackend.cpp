// A GlobalShortcuts portal backend for the tests, behind Debian's real xdg-desktop-portal
// frontend: it answers CreateSession and BindShortcuts at once (with --refuse, it refuses the
// shortcut), prints "bound <id> <preferred trigger>" for each shortcut bound, and on the
// lines "activate" and "deactivate" on stdin emits the signals of the last one bound.
#include "infra/portal/PortalShortcut.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");

class Backend final : public QDBusVirtualObject {
public:
    explicit Backend(bool refuse)
        : m_refuse(refuse) {}

    QString introspect(const QString&) const override {
        return QStringLiteral("  <interface name=\"%1\">\n"
                              "    <method name=\"CreateSession\"/>\n"
                              "    <method name=\"BindShortcuts\"/>\n"
                              "    <method name=\"ListShortcuts\"/>\n"
                              "    <signal name=\"Activated\"/>\n"
                              "    <signal name=\"Deactivated\"/>\n"
                              "    <property name=\"version\" type=\"u\" access=\"read\"/>\n"
                              "  </interface>\n")
            .arg(kInterface);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            if (member == QLatin1String("GetAll")) {
                connection.send(message.createReply(
                    QVariant::fromValue(QVariantMap{{QStringLiteral("version"), 1U}})));
            } else {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1U))));
            }
            return true;
        }
        if (message.interface() != kInterface) {
            return false;
        }
        const QVariantList arguments = message.arguments();
        if (member == QLatin1String("CreateSession")) {
            connection.send(message.createReply({0U, QVariantMap{}}));
            return true;
        }
        if (member == QLatin1String("BindShortcuts") && arguments.size() >= 2) {
            m_session = arguments[1].value<QDBusObjectPath>();
            vantry::PortalShortcuts shortcuts;
            arguments[2].value<QDBusArgument>() >> shortcuts;
            for (vantry::PortalShortcut& shortcut : shortcuts) {
                const QString trigger =
                    shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
                std::printf("bound %s %s\n", qPrintable(shortcut.id), qPrintable(trigger));
                std::fflush(stdout);
                m_shortcut = shortcut.id;
                shortcut.properties = {
                    {QStringLiteral("description"),
                     shortcut.properties.value(QStringLiteral("description"))},
                    {QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+D")}};
            }
            const QVariantMap results{
                {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
            connection.send(message.createReply({m_refuse ? 2U : 0U, results}));
            return true;
        }
        if (member == QLatin1String("ListShortcuts")) {
            connection.send(message.createReply({0U, QVariantMap{}}));
            return true;
        }
        return false;
    }

    void emitSignal(const QString& name) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
        signal << QVariant::fromValue(m_session) << m_shortcut
               << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap{};
        QDBusConnection::sessionBus().send(signal);
    }

private:
    bool m_refuse;
    QDBusObjectPath m_session;
    QString m_shortcut;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    vantry::registerPortalShortcutTypes();
    Backend backend(application.arguments().contains(QStringLiteral("--refuse")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(kPath, &backend, QDBusConnection::SingleNode) ||
        !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.vantrytest"))) {
        std::fprintf(stderr, "the test backend cannot take its name\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        const std::string command(line, static_cast<std::size_t>(got));
        if (command.rfind("activate", 0) == 0) {
            backend.emitSignal(QStringLiteral("Activated"));
        } else if (command.rfind("deactivate", 0) == 0) {
            backend.emitSignal(QStringLiteral("Deactivated"));
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
