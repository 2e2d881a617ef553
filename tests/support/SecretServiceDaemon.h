#pragma once

#include "support/TemporaryDirectory.h"

#include <QProcess>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantry::test {

// A real Secret Service for one test program: a private D-Bus session bus and a
// gnome-keyring-daemon on it with an unlocked login keyring, all under a temporary home.
// It sets this process's environment so that the keyring library finds that bus; build
// it before anything in the process opens the session bus, and keep it for the run.
class SecretServiceDaemon {
public:
    SecretServiceDaemon() {
        std::filesystem::create_directories(m_home / ".local" / "share");
        std::filesystem::create_directories(m_home / "runtime");
        std::filesystem::permissions(m_home / "runtime", std::filesystem::perms::owner_all);
        setEnvironment("HOME", m_home.path());
        setEnvironment("XDG_DATA_HOME", m_home / ".local" / "share");
        setEnvironment("XDG_CONFIG_HOME", m_home / ".config");
        setEnvironment("XDG_RUNTIME_DIR", m_home / "runtime");

        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(30000)) {
            throw std::runtime_error("dbus-daemon did not start");
        }
        while (!m_bus.canReadLine()) {
            if (!m_bus.waitForReadyRead(30000)) {
                throw std::runtime_error("dbus-daemon printed no address");
            }
        }
        const QByteArray address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(30000)) {
            throw std::runtime_error("gnome-keyring-daemon did not start");
        }
        // The unlock password on stdin, then end of input. QProcess sends written data
        // from the event loop, which nothing runs here: wait for it to go out.
        m_keyring.write("test-keyring-password");
        m_keyring.waitForBytesWritten(30000);
        m_keyring.closeWriteChannel();

        // The daemon takes the Secret Service name once it is ready; a loaded machine may
        // take a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!secretServiceOnBus()) {
            if (std::chrono::steady_clock::now() > deadline ||
                m_keyring.state() == QProcess::NotRunning) {
                throw std::runtime_error("the Secret Service did not appear on the bus");
            }
            QThread::msleep(100);
        }
    }
    ~SecretServiceDaemon() {
        for (QProcess* process : {&m_keyring, &m_bus}) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }
    SecretServiceDaemon(const SecretServiceDaemon&) = delete;
    SecretServiceDaemon& operator=(const SecretServiceDaemon&) = delete;

    // The temporary home: every file the keyring or the program writes is under it.
    const std::filesystem::path& home() const { return m_home.path(); }

private:
    static void setEnvironment(const char* name, const std::filesystem::path& value) {
        qputenv(name, QByteArray::fromStdString(value.string()));
    }

    static bool secretServiceOnBus() {
        QProcess query;
        query.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")});
        return query.waitForFinished(30000) &&
               query.readAllStandardOutput().contains("boolean true");
    }

    TemporaryDirectory m_home;
    QProcess m_bus;
    QProcess m_keyring;
};

} // namespace vantry::test
