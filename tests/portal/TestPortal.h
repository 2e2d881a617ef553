#pragma once

// Debian's real xdg-desktop-portal frontend on a private session bus, with the test backend
// of PortalBackend.cpp behind it (or that program standing in for the frontend).
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantry::test {

inline QProcessEnvironment portalEnvironment(const std::filesystem::path& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DESKTOP_PORTAL_DIR", QString::fromStdString(folder.string()));
    environment.insert("XDG_CURRENT_DESKTOP", "vantrytest");
    // The permission store the bus starts keeps its tables here, not in the user's home.
    environment.insert("XDG_DATA_HOME", QString::fromStdString((folder / "data").string()));
    return environment;
}

// A private session bus with, when started, the frontend and the test backend behind it.
class TestPortal {
public:
    TemporaryDirectory folder;
    PrivateSessionBus bus{{}, {}, portalEnvironment(folder.path())};
    QProcess backend;
    QProcess frontend;

    ~TestPortal() {
        for (QProcess* process : {&frontend, &backend}) {
            process->kill();
            process->waitForFinished();
        }
    }

    QProcessEnvironment environment() {
        QProcessEnvironment environment = portalEnvironment(folder.path());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        return environment;
    }

    QDBusConnection connection() {
        static int count = 0;
        return QDBusConnection::connectToBus(bus.address(),
                                             QStringLiteral("portal-test-%1").arg(++count));
    }

    // The frontend with the backend behind it for one portal interface ("RemoteDesktop",
    // "GlobalShortcuts"), the backend started with option ("--refuse", "--silent" or none).
    void start(const std::string& interface, const QString& option = {}) {
        folder.write("vantrytest.portal",
                     "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.vantrytest\n"
                     "Interfaces=org.freedesktop.impl.portal." +
                         interface + ";\nUseIn=vantrytest\n");
        backend.setProcessEnvironment(environment());
        backend.start(QStringLiteral(VANTRY_PORTAL_BACKEND),
                      option.isEmpty() ? QStringList{} : QStringList{option});
        ASSERT_TRUE(pumpUntil([&] { return backend.canReadLine(); }));
        ASSERT_EQ(backend.readLine(), "ready\n");
        frontend.setProcessEnvironment(environment());
        frontend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        frontend.start(QStringLiteral("/usr/libexec/xdg-desktop-portal"), {});
        QDBusConnection watcher = connection();
        ASSERT_TRUE(pumpUntil([&] {
            return watcher.interface()->isServiceRegistered("org.freedesktop.portal.Desktop");
        }));
    }

    // The test program in place of the frontend, keeping restore tokens.
    void startStandInFrontend() {
        backend.setProcessEnvironment(environment());
        backend.start(QStringLiteral(VANTRY_PORTAL_BACKEND), {QStringLiteral("--frontend")});
        ASSERT_TRUE(pumpUntil([&] { return backend.canReadLine(); }));
        ASSERT_EQ(backend.readLine(), "ready\n");
    }

    // What the backend printed so far, one entry a line.
    std::vector<std::string> backendLines() {
        std::vector<std::string> lines;
        pumpUntil([] { return false; }, std::chrono::milliseconds(300)); // the last keys settle
        while (backend.canReadLine()) {
            lines.push_back(backend.readLine().trimmed().toStdString());
        }
        return lines;
    }
};

} // namespace vantry::test
