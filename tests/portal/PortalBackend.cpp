// A GlobalShortcuts and RemoteDesktop portal backend for the tests, behind Debian's real
// xdg-desktop-portal frontend.
// GlobalShortcuts: it answers CreateSession and BindShortcuts at once (with --refuse, it
// refuses the shortcut), prints "bound <id> <preferred trigger>" for each shortcut bound, and
// on the lines "activate" and "deactivate" on stdin emits the signals of the last one bound.
// RemoteDesktop: it grants a keyboard at once (with --refuse, the user refuses; with
// --silent, Start is never answered, as while a dialog waits), prints "devices <types>" for
// each SelectDevices and "key <keysym in hex> <1 pressed|0 released>" for each key.
// With --frontend it stands in for the frontend's RemoteDesktop itself, for what Debian's
// 1.16 frontend does not pass on (restore tokens came to RemoteDesktop in a later version):
// it prints "devices <types> persist <mode> token <token sent|none>" and grants with the
// restore token kToken.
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
// handleMessage routes each call by comparing message.interface() with these two names.
const QString kInterface = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop");

// Flushing after each line lets a reader of stdout see the line at once instead of when the buffer
// fills.
void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Answers calls on kPath for both implementation interfaces as a virtual object. m_refuse and
// m_silent choose the answers, and m_session and m_shortcut keep the last bound shortcut for
// emitSignal.
class Backend final : public QDBusVirtualObject {
public:
    Backend(bool refuse, bool silent)
        : m_refuse(refuse)
        , m_silent(silent) {}

    // Lists the two interfaces with member names only; handleMessage does the dispatch itself and
    // does not read this text.
    QString introspect(const QString&) const override {
        return QStringLiteral("  <interface name=\"%1\">\n"
                              "    <method name=\"CreateSession\"/>\n"
                              "    <method name=\"BindShortcuts\"/>\n"
                              "    <method name=\"ListShortcuts\"/>\n"
                              "    <signal name=\"Activated\"/>\n"
                              "    <signal name=\"Deactivated\"/>\n"
                              "    <property name=\"version\" type=\"u\" access=\"read\"/>\n"
                              "  </interface>\n"
                              "  <interface name=\"%2\">\n"
                              "    <method name=\"CreateSession\"/>\n"
                              "    <method name=\"SelectDevices\"/>\n"
                              "    <method name=\"Start\"/>\n"
                              "    <method name=\"NotifyKeyboardKeysym\"/>\n"
                              "    <method name=\"NotifyKeyboardKeycode\"/>\n"
                              "    <property name=\"AvailableDeviceTypes\" type=\"u\" "
                              "access=\"read\"/>\n"
                              "    <property name=\"version\" type=\"u\" access=\"read\"/>\n"
                              "  </interface>\n")
            .arg(kInterface, kRemoteDesktop);
    }

    // Returns true when a call is answered, or deliberately left pending for a silent Start.
    // Returns false for anything else, so that call counts as unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        // Properties calls name their target interface in the first argument, not in
        // message.interface(), so they are answered here before the routing by interface.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const bool remote = message.arguments().value(0).toString() == kRemoteDesktop;
            const QVariantMap properties =
                remote ? QVariantMap{{QStringLiteral("version"), 2U},
                                     {QStringLiteral("AvailableDeviceTypes"), 7U}}
                       : QVariantMap{{QStringLiteral("version"), 1U}};
            // GetAll replies with the whole map. Any other Properties member is treated as Get:
            // its second argument names the property, and an unknown name reads as 1.
            if (member == QLatin1String("GetAll")) {
                connection.send(message.createReply(QVariant::fromValue(properties)));
            } else {
                const QString name = message.arguments().value(1).toString();
                connection.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(properties.value(name, 1U)))));
            }
            return true;
        }
        if (message.interface() == kRemoteDesktop) {
            return remoteDesktop(message, connection);
        }
        if (message.interface() != kInterface) {
            return false;
        }
        const QVariantList arguments = message.arguments();
        // The session is granted at once with response code 0 and empty results.
        if (member == QLatin1String("CreateSession")) {
            connection.send(message.createReply({0U, QVariantMap{}}));
            return true;
        }
        if (member == QLatin1String("BindShortcuts") && arguments.size() >= 2) {
            // The session path is kept so that later Activated and Deactivated signals name the
            // same session.
            m_session = arguments[1].value<QDBusObjectPath>();
            vantry::PortalShortcuts shortcuts;
            arguments[2].value<QDBusArgument>() >> shortcuts;
            for (vantry::PortalShortcut& shortcut : shortcuts) {
                const QString trigger =
                    shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
                // The test reads this line back, e.g. "bound hold-to-dictate CTRL+ALT+d".
                std::printf("bound %s %s\n", qPrintable(shortcut.id), qPrintable(trigger));
                std::fflush(stdout);
                // Each bound shortcut overwrites the last, so when several are bound, emitSignal
                // uses only the final id.
                m_shortcut = shortcut.id;
                // The reply keeps only the description and adds a fixed trigger_description, which
                // the shortcut test expects as the bound trigger's text.
                shortcut.properties = {
                    {QStringLiteral("description"),
                     shortcut.properties.value(QStringLiteral("description"))},
                    {QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+D")}};
            }
            const QVariantMap results{
                {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
            // The shortcuts are returned with response code 0, or with 2 under --refuse.
            connection.send(message.createReply({m_refuse ? 2U : 0U, results}));
            return true;
        }
        if (member == QLatin1String("ListShortcuts")) {
            connection.send(message.createReply({0U, QVariantMap{}}));
            return true;
        }
        return false;
    }

    // Called from main's stdin handler. It sends the stored session path and shortcut id, the
    // current time in milliseconds and empty options.
    void emitSignal(const QString& name) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
        signal << QVariant::fromValue(m_session) << m_shortcut
               << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap{};
        // main registers the backend on this same process-wide session bus connection, so the
        // signal comes from the backend's own name.
        QDBusConnection::sessionBus().send(signal);
    }

private:
    // CreateSession and SelectDevices are granted at once. --silent is checked before --refuse in
    // Start, so --silent wins when both are given.
    bool remoteDesktop(const QDBusMessage& message, const QDBusConnection& connection) {
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (member == QLatin1String("CreateSession")) {
            connection.send(message.createReply({0U, QVariantMap{}}));
            return true;
        }
        if (member == QLatin1String("SelectDevices") && arguments.size() >= 4) {
            // The options map is the fourth argument. Only its types value is printed, as in the
            // "devices 1" the keystroke test expects.
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments[3]);
            print(
                QStringLiteral("devices %1").arg(options.value(QStringLiteral("types")).toUInt()));
            connection.send(message.createReply({0U, QVariantMap{}}));
            return true;
        }
        if (member == QLatin1String("Start")) {
            if (m_silent) {
                message.setDelayedReply(true); // never answered, like a dialog left open
                return true;
            }
            // Under --refuse, Start answers response code 1 with no devices.
            if (m_refuse) {
                connection.send(message.createReply({1U, QVariantMap{}}));
                return true;
            }
            const QVariantMap results{{QStringLiteral("devices"), 1U}};
            connection.send(message.createReply({0U, results}));
            return true;
        }
        // Keysym and keycode calls print alike: the third argument in hex, then the fourth. A
        // controlV paste prints "key ffe3 1", "key 76 1", "key 76 0", "key ffe3 0".
        if ((member == QLatin1String("NotifyKeyboardKeysym") ||
             member == QLatin1String("NotifyKeyboardKeycode")) &&
            arguments.size() >= 4) {
            print(QStringLiteral("key %1 %2")
                      .arg(arguments[2].toInt(), 0, 16)
                      .arg(arguments[3].toUInt()));
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    bool m_refuse;
    bool m_silent;
    // Set by the last BindShortcuts and read by emitSignal.
    QDBusObjectPath m_session;
    QString m_shortcut;
};

// The client side of RemoteDesktop as a frontend that keeps restore tokens offers it: each
// request is answered at once by its Response signal.
class RemoteDesktopFrontend final : public QDBusVirtualObject {
public:
    // Every Start hands out this token. The keystroke test expects the next run to send it back in
    // SelectDevices.
    static constexpr const char* kToken = "5f0c1e8a-7d2b-4c39-9e61-0a4b8f3d2c17";

    QString introspect(const QString&) const override {
        return QStringLiteral("  <interface name=\"org.freedesktop.portal.RemoteDesktop\">\n"
                              "    <method name=\"CreateSession\"/>\n"
                              "    <method name=\"SelectDevices\"/>\n"
                              "    <method name=\"Start\"/>\n"
                              "    <method name=\"NotifyKeyboardKeysym\"/>\n"
                              "  </interface>\n");
    }

    // Each request follows the portal's request pattern: the method replies at once with a request
    // path, and the results follow in a Response signal on that path.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        // Key calls come first because they use no request object and get only an empty reply.
        if (member == QLatin1String("NotifyKeyboardKeysym") && arguments.size() >= 4) {
            print(QStringLiteral("key %1 %2")
                      .arg(arguments[2].toInt(), 0, 16)
                      .arg(arguments[3].toUInt()));
            connection.send(message.createReply());
            return true;
        }
        if (arguments.isEmpty()) {
            return false;
        }
        // The options map is the last argument of CreateSession, SelectDevices and Start alike, so
        // one cast serves all three.
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.last());
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            results.insert(
                QStringLiteral("session_handle"),
                pathFor(QStringLiteral("session"), message,
                        options.value(QStringLiteral("session_handle_token")).toString()));
        } else if (member == QLatin1String("SelectDevices")) {
            // Prints the token the client sent back, or none on a first run. The test expects
            // "devices 1 persist 2 token none" first and the token itself on the next run.
            const QString token = options.value(QStringLiteral("restore_token")).toString();
            print(QStringLiteral("devices %1 persist %2 token %3")
                      .arg(options.value(QStringLiteral("types")).toUInt())
                      .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                      .arg(token.isEmpty() ? QStringLiteral("none") : token));
        } else if (member == QLatin1String("Start")) {
            // Start always grants and returns kToken, whatever token SelectDevices received.
            results = {{QStringLiteral("devices"), 1U},
                       {QStringLiteral("restore_token"), QString::fromLatin1(kToken)}};
        } else {
            return false;
        }
        // The request path is built from handle_token; if the client sent none, the last path
        // segment is empty.
        const QString request = pathFor(QStringLiteral("request"), message,
                                        options.value(QStringLiteral("handle_token")).toString());
        // The reply naming the request path goes out before the Response signal on that path.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // Every request gets response code 0 with its results map.
        response << 0U << results;
        connection.send(response);
        return true;
    }

private:
    // Where the portal puts a caller's request or session of the given token.
    static QString pathFor(const QString& kind, const QDBusMessage& message, const QString& token) {
        // Takes the sender's unique name without its leading colon and turns dots into
        // underscores: ":1.42" becomes "1_42", so token t gives kPath/request/1_42/t.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return kPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') +
               token;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Registration must come before the backend handles any BindShortcuts, because it demarshals
    // PortalShortcuts.
    vantry::registerPortalShortcutTypes();
    Backend backend(application.arguments().contains(QStringLiteral("--refuse")),
                    application.arguments().contains(QStringLiteral("--silent")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    RemoteDesktopFrontend frontend;
    // In the frontend role the backend object is built but never registered, and stdin is not
    // watched, so activate lines do nothing.
    if (application.arguments().contains(QStringLiteral("--frontend"))) {
        // If either registration fails, the program exits with 1 and a message on stderr instead
        // of "ready".
        if (!bus.registerVirtualObject(kPath, &frontend, QDBusConnection::SingleNode) ||
            !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
            std::fprintf(stderr, "the test frontend cannot take its name\n");
            return 1;
        }
        print(QStringLiteral("ready"));
        return QCoreApplication::exec();
    }
    if (!bus.registerVirtualObject(kPath, &backend, QDBusConnection::SingleNode) ||
        !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.vantrytest"))) {
        std::fprintf(stderr, "the test backend cannot take its name\n");
        return 1;
    }
    // The test triggers shortcut signals by writing lines to stdin. End of input or a read error
    // quits the event loop and ends the process.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        // At most 63 bytes are read, which keeps the zeroed terminator. One read may hold part of
        // a line or several lines, and only its start is tested.
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        const std::string command(line, static_cast<std::size_t>(got));
        // rfind at position 0 tests for a prefix, so "activate\n" matches and anything after it is
        // ignored. "deactivate" does not start with "activate", so the two commands never clash.
        if (command.rfind("activate", 0) == 0) {
            backend.emitSignal(QStringLiteral("Activated"));
        } else if (command.rfind("deactivate", 0) == 0) {
            backend.emitSignal(QStringLiteral("Deactivated"));
        }
    });
    // This is printed only after both registrations succeed, so a reader of "ready" knows the name
    // is on the bus.
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
