#pragma once

// Helpers of the tests that paste into other programs: the paste target process, the
// clipboard as another program reads it, and work run on a worker while the main thread
// serves the clipboard.
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace vantry::test {

using namespace std::chrono;

// Runs work on a worker thread, as the capture pipeline does, while the main thread pumps.
inline void onWorker(const std::function<void()>& work) {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished = true;
    });
    const bool done = pumpUntil([&] { return finished.load(); });
    worker.join();
    ASSERT_TRUE(done);
}

// What another program reads from the clipboard for one format; nothing when it fails.
inline std::optional<QByteArray> readClipboard(const QString& format) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", format});
    if (!pumpUntil([&] { return xclip.state() == QProcess::NotRunning; })) {
        xclip.kill();
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) {
        return std::nullopt;
    }
    return xclip.readAllStandardOutput();
}

// The formats the clipboard offers now.
inline QStringList clipboardTargets() {
    const auto targets = readClipboard(QStringLiteral("TARGETS"));
    return targets ? QString::fromUtf8(*targets).split('\n', Qt::SkipEmptyParts) : QStringList{};
}

inline const QStringList kFormats{"text/plain", "text/html", "application/x-vantry-test",
                                  "image/png"};

// The text field of tests/x11/PasteTarget.cpp in a process of its own. slowPasteMs > 0
// makes it read the clipboard that long after the paste keystroke.
class PasteTarget {
public:
    // A negative slowPasteMs: the field never pastes (nor reads the clipboard).
    explicit PasteTarget(bool ownClipboard, int slowPasteMs = 0) {
        QStringList arguments;
        if (ownClipboard) {
            arguments << "--own-clipboard";
        }
        if (slowPasteMs > 0) {
            arguments << "--slow-paste" << QString::number(slowPasteMs);
        } else if (slowPasteMs < 0) {
            arguments << "--ignore-paste";
        }
        m_process.start(QStringLiteral(VANTRY_PASTE_TARGET), arguments);
        EXPECT_TRUE(waitForLine("ready")) << "the paste target did not get the focus";
    }
    ~PasteTarget() {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool waitForLine(const QString& line, milliseconds limit = seconds(10)) {
        return pumpUntil(
            [&] {
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_output.split('\n').contains(line);
            },
            limit);
    }
    QString output() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};

} // namespace vantry::test
