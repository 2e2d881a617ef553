/*
 * Asks the running instance to carry out one control command through a blocking method call on the
 * session bus. The reply, or the bus error, is sorted into done, refused, not running or
 * unreachable, and each kind except done carries a sentence for the user. run prints that sentence
 * on stderr and turns the kind into the exit status.
 */
#include "app/ControlClient.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <cstdio>

namespace vantry {

namespace {

constexpr int kAnswerTimeoutMs = 10000;

} // namespace

ControlClient::Outcome ControlClient::send(ControlCommand command) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return {Outcome::Kind::unreachable,
                "No D-Bus session bus is reachable (DBUS_SESSION_BUS_ADDRESS), so the running "
                "Vantry cannot be asked."};
    }
    const std::string_view method = methodName(command);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(ControlBus::kService), QString::fromLatin1(ControlBus::kPath),
        QString::fromLatin1(ControlBus::kInterface),
        QString::fromLatin1(method.data(), static_cast<qsizetype>(method.size())));
    // Waits at most 10 seconds (kAnswerTimeoutMs) for the answer. A normal reply counts as done
    // and comes back with an empty message.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return {};
    }
    const QString name = reply.errorName();
    if (name == QString::fromLatin1(ControlBus::kNotDoneError)) {
        return {Outcome::Kind::notDone, reply.errorMessage().toStdString()};
    }
    // Nobody owns the service name, so no instance is running; run turns this into exit status 3.
    if (name == QDBusError::errorString(QDBusError::ServiceUnknown) ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return {Outcome::Kind::notRunning, "Vantry is not running; start it first with 'vantry'."};
    }
    // The name is owned but its object path is not registered yet, which is read as an instance
    // still starting.
    if (name == QDBusError::errorString(QDBusError::UnknownObject)) {
        return {Outcome::Kind::notDone, "Vantry is still starting; try again in a moment."};
    }
    // Reaching the instance without getting an answer in time is treated like an unreachable bus,
    // giving exit status 1.
    if (name == QDBusError::errorString(QDBusError::NoReply) ||
        name == QDBusError::errorString(QDBusError::Timeout)) {
        return {Outcome::Kind::unreachable, "The running Vantry did not answer."};
    }
    return {Outcome::Kind::unreachable,
            "The running Vantry could not be asked: " + reply.errorMessage().toStdString()};
}

int ControlClient::run(ControlCommand command) {
    const Outcome outcome = send(command);
    if (outcome.kind == Outcome::Kind::done) {
        return 0;
    }
    std::fprintf(stderr, "vantry: %s\n", outcome.message.c_str());
    return outcome.kind == Outcome::Kind::notRunning ? 3 : 1;
}

} // namespace vantry
