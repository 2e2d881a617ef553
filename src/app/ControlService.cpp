/*
 * Serves the control interface on the session bus. claimName runs first to learn whether this
 * process, another one or nobody owns the well-known name, and publish then places this object at
 * the control path so that the bus hands each incoming message to handleMessage. A call must name
 * a known method with no arguments and come from this user before the handler runs. The handler's
 * answer becomes an empty reply or a named error that carries its sentence.
 */
#include "app/ControlService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <unistd.h>

namespace vantry {

ControlService::Claim ControlService::claimName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a connection or its bus interface, the name cannot be asked for at all.
    if (!bus.isConnected() || !bus.interface()) {
        return Claim::unavailable;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QString::fromLatin1(ControlBus::kService),
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        return Claim::unavailable;
    }
    // Any answer other than ServiceRegistered counts as another instance holding the name.
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Claim::owned
                                                                        : Claim::heldByAnother;
}

ControlService::ControlService(Handler handler, Logger& logger)
    : m_handler(std::move(handler))
    , m_logger(logger) {}

ControlService::~ControlService() {
    // Only an object that publish put on the bus is taken off it again.
    if (m_published) {
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(ControlBus::kPath));
    }
}

bool ControlService::publish() {
    // SingleNode serves this exact path only, not the paths below it.
    m_published = QDBusConnection::sessionBus().registerVirtualObject(
        QString::fromLatin1(ControlBus::kPath), this, QDBusConnection::SingleNode);
    return m_published;
}

QString ControlService::introspect(const QString&) const {
    QString methods;
    for (const auto command : {ControlCommand::start, ControlCommand::finish,
                               ControlCommand::toggle, ControlCommand::show}) {
        methods +=
            QStringLiteral("    <method name=\"%1\"/>\n")
                .arg(QString::fromLatin1(methodName(command).data(),
                                         static_cast<qsizetype>(methodName(command).size())));
    }
    return QStringLiteral("  <interface name=\"%1\">\n%2  </interface>\n")
        .arg(QString::fromLatin1(ControlBus::kInterface), methods);
}

bool ControlService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage ||
        message.interface() != QString::fromLatin1(ControlBus::kInterface)) {
        return false; // Qt answers introspection and unknown interfaces
    }
    const auto command = controlCommandFromMethod(message.member().toStdString());
    // Every method takes no arguments, so any argument makes the call unknown; returning true
    // means the call has been answered here.
    if (!command || !message.arguments().isEmpty()) {
        connection.send(message.createErrorReply(
            QDBusError::UnknownMethod,
            QStringLiteral("No method %1 with these arguments.").arg(message.member())));
        return true;
    }
    // A session bus normally admits its own user only; the check holds on one that does not.
    const QDBusReply<uint> caller = connection.interface()->serviceUid(message.service());
    if (!caller.isValid() || caller.value() != ::getuid()) {
        m_logger.log("Control: refused " + message.member().toStdString() +
                     " from a caller of another user");
        connection.send(message.createErrorReply(
            QDBusError::AccessDenied, QStringLiteral("Only Vantry's own user may control it.")));
        return true;
    }
    m_logger.log("Control: " + message.member().toStdString() + " requested");
    // The handler runs before any reply is sent, so the caller learns whether the command was
    // carried out.
    const std::optional<std::string> refusal = m_handler(*command);
    if (refusal) {
        m_logger.log("Control: " + message.member().toStdString() + " not done: " + *refusal);
        connection.send(message.createErrorReply(QString::fromLatin1(ControlBus::kNotDoneError),
                                                 QString::fromStdString(*refusal)));
        return true;
    }
    connection.send(message.createReply());
    return true;
}

} // namespace vantry
