#pragma once

// Real desktop programs for the paste tests: started once, found by their window, given
// the keyboard focus, and killed at the end. The waits are generous: a loaded machine
// may take long to start a browser.
#include "support/EventLoop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vantry::test {

// Runs a command to its end while the event loop keeps running (this process may be
// serving the clipboard meanwhile); its output, or nothing when it failed or took too long.
inline std::optional<QString>
runCommand(const QString& program, const QStringList& arguments,
           std::chrono::milliseconds limit = std::chrono::seconds(60),
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!pumpUntil([&] { return process.state() == QProcess::NotRunning; }, limit)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

class DesktopApplication {
public:
    DesktopApplication(
        const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~DesktopApplication() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // The first visible window of the process (by _NET_WM_PID), waited for.
    std::optional<QString> window() {
        if (!m_window) {
            const auto found = runCommand("xdotool",
                                          {"search", "--sync", "--onlyvisible", "--pid",
                                           QString::number(m_process.processId())},
                                          std::chrono::seconds(90));
            if (found && !found->trimmed().isEmpty()) {
                m_window = found->split('\n', Qt::SkipEmptyParts).first().trimmed();
            }
        }
        return m_window;
    }

    // Gives the keyboard focus to the window (no window manager needed).
    bool focus() {
        const auto id = window();
        return id && runCommand("xdotool", {"windowfocus", "--sync", *id}, std::chrono::seconds(30))
                         .has_value();
    }

    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    std::optional<QString> m_window;
};

} // namespace vantry::test
