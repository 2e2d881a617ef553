#pragma once

// A headless sway compositor for one test, run as the test services' unprivileged user (sway
// refuses root) with a runtime folder, a home and a session bus of its own. One virtual
// keyboard (a sleeping wtype) stays plugged in for the whole session: without a keyboard on
// the seat, applications bind none, and keys sent by a short-lived keyboard arrive before a
// just-started application has bound its own.
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantry::test {

class SwaySession {
public:
    // The user the Wayland tests run as; nothing when this run cannot have one.
    static const char* user() {
        const char* name = std::getenv("VANTRY_TEST_USER");
        return ::getuid() == 0 && name && *name ? name : nullptr;
    }

    // bindings: lines added to sway's configuration.
    explicit SwaySession(const std::string& bindings = {})
        : m_bus(asUser(), {}, folderEnvironment(m_folder)) {
        std::filesystem::create_directories(m_folder / "runtime");
        std::filesystem::create_directories(m_folder / "home");
        std::filesystem::permissions(m_folder / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(m_folder / "sway.conf") << "xwayland disable\n" << bindings << "\n";
        if (std::system(("chown -R " + std::string(user()) + ": '" + m_folder.path().string() + "'")
                            .c_str()) != 0) {
            throw std::runtime_error("cannot give the session's folder to the test user");
        }

        QProcessEnvironment compositor = baseEnvironment();
        compositor.insert("WLR_BACKENDS", "headless");
        compositor.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        compositor.insert("WLR_RENDERER", "pixman");
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.setStandardOutputFile(QString::fromStdString((m_folder / "sway.log").string()));
        start(m_sway, "sway", {"-c", QString::fromStdString((m_folder / "sway.conf").string())},
              compositor);
        const bool up = pumpUntil([&] { return !socketName().empty(); }, std::chrono::seconds(30));
        if (!up) {
            throw std::runtime_error("sway did not start: " + log());
        }
        start(m_keyboard, "wtype", {"-s", "3600000"}, environment());
    }
    ~SwaySession() {
        for (QProcess* process : {&m_keyboard, &m_sway}) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // The environment of a Wayland client of this session, as the test user.
    QProcessEnvironment environment() const {
        QProcessEnvironment client = baseEnvironment();
        client.insert("WAYLAND_DISPLAY", QString::fromStdString(socketName()));
        client.insert("QT_QPA_PLATFORM", "wayland");
        if (const char* pulse = std::getenv("VANTRY_TEST_PULSE_SERVER")) {
            client.insert("PULSE_SERVER", pulse);
        }
        return client;
    }

    // Starts a program as the test user.
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment) const {
        QStringList command = asUser();
        command << program << arguments;
        process.setProcessEnvironment(environment);
        process.start(command.takeFirst(), command);
        if (!process.waitForStarted(30000)) {
            throw std::runtime_error("cannot start " + program.toStdString());
        }
    }

    // Runs a program as the test user to its end; its stdout, or nothing when it failed.
    std::optional<std::string> run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        start(process, program, arguments, environment());
        if (!pumpUntil([&] { return process.state() == QProcess::NotRunning; },
                       std::chrono::seconds(30)) ||
            process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        return process.readAllStandardOutput().toStdString();
    }

    // Asks sway over its IPC socket (swaymsg's arguments); its answer, or nothing.
    std::optional<std::string> swaymsg(const QStringList& arguments) const {
        return run("swaymsg", QStringList{"-s", QString::fromStdString(ipcSocket())} + arguments);
    }
    // Waits until a window with this title is on the screen.
    bool waitForWindow(const std::string& title) const {
        return pumpUntil([&] {
            const std::string tree = swaymsg({"-t", "get_tree"}).value_or("");
            return tree.find("\"name\": \"" + title + "\"") != std::string::npos ||
                   tree.find("\"name\":\"" + title + "\"") != std::string::npos;
        });
    }

    // The compositor's socket, for a client in this process (root may use it).
    std::filesystem::path socketPath() const { return m_folder / "runtime" / socketName(); }
    const std::filesystem::path& folder() const { return m_folder.path(); }
    std::string log() const { return readFile(m_folder / "sway.log"); }

private:
    static QStringList asUser() {
        const QString name = QString::fromLatin1(user());
        return {"setpriv", "--reuid=" + name, "--regid=" + name, "--init-groups"};
    }

    // The user's environment in the session's folder, without the bus.
    static QProcessEnvironment folderEnvironment(const TemporaryDirectory& folder) {
        QProcessEnvironment base;
        base.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
        base.insert("HOME", QString::fromStdString((folder / "home").string()));
        base.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder / "runtime").string()));
        return base;
    }

    QProcessEnvironment baseEnvironment() const {
        QProcessEnvironment base = folderEnvironment(m_folder);
        base.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        return base;
    }

    std::string ipcSocket() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "runtime", error)) {
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) {
                return entry.path().string();
            }
        }
        return {};
    }

    std::string socketName() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "runtime", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) {
                return name;
            }
        }
        return {};
    }

    TemporaryDirectory m_folder;
    PrivateSessionBus m_bus;
    QProcess m_sway;
    QProcess m_keyboard;
};

} // namespace vantry::test
