#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <stdexcept>

namespace vantry::test {

// A D-Bus session bus of the test's own, stopped when the object goes. Nothing in this
// process uses it: its address goes into the environment of the programs the test starts.
class PrivateSessionBus {
public:
    // wrapper runs the daemon through another program (e.g. as another user); configFile
    // replaces the session bus's standard configuration; the services it starts on demand
    // get environment.
    explicit PrivateSessionBus(
        const QStringList& wrapper = {}, const QString& configFile = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QStringList command = wrapper;
        command << QStringLiteral("dbus-daemon") << QStringLiteral("--nofork")
                << QStringLiteral("--print-address=1");
        command << (configFile.isEmpty() ? QStringLiteral("--session")
                                         : QStringLiteral("--config-file=") + configFile);
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(command.takeFirst(), command);
        if (!m_daemon.waitForStarted(30000)) {
            throw std::runtime_error("dbus-daemon did not start");
        }
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(30000)) {
                throw std::runtime_error("dbus-daemon printed no address");
            }
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateSessionBus() {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(10000);
        }
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace vantry::test
