// Pastes into a text field of another process on a real X server and checks the
// clipboard afterwards, reading it with xclip as any other program would.
#include "core/ShutdownError.h"
#include "infra/ClipboardPaster.h"
#include "infra/QtPasteboard.h"
#include "infra/x11/X11AccessibilityPermissionService.h"
#include "infra/x11/XTestKeystrokeSender.h"
#include "support/EventLoop.h"
#include "support/RecordingLogger.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace vantry {
namespace {

using test::pumpUntil;

using namespace std::chrono;

// Runs work on a worker thread, as the capture pipeline does, while the main thread pumps.
void onWorker(const std::function<void()>& work) {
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
std::optional<QByteArray> readClipboard(const QString& format) {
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
QStringList clipboardTargets() {
    const auto targets = readClipboard(QStringLiteral("TARGETS"));
    return targets ? QString::fromUtf8(*targets).split('\n', Qt::SkipEmptyParts) : QStringList{};
}

const QStringList kFormats{"text/plain", "text/html", "application/x-vantry-test", "image/png"};

class PasteTarget {
public:
    explicit PasteTarget(bool ownClipboard, bool slowPaste = false, bool ignorePaste = false) {
        QStringList arguments;
        if (ownClipboard) {
            arguments << "--own-clipboard";
        }
        if (slowPaste) {
            arguments << "--slow-paste";
        }
        if (ignorePaste) {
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

class PasteX11Test : public testing::Test {
protected:
    QtMainThreadExecutor mainThread;
    QtPasteboard pasteboard{mainThread};
    XTestKeystrokeSender keystrokes;
    X11AccessibilityPermissionService permission;
    test::RecordingLogger logger;
    ClipboardPaster paster{pasteboard, keystrokes, permission, logger};

    void paste(ClipboardPaster& with, const std::string& text) {
        onWorker([&] { with.paste(text); });
    }
};

TEST_F(PasteX11Test, TextReachesTheFieldAndEveryFormatComesBack) {
    PasteTarget target(/*ownClipboard=*/true);
    std::map<QString, QByteArray> before;
    for (const auto& format : kFormats) {
        const auto bytes = readClipboard(format);
        ASSERT_TRUE(bytes.has_value()) << format.toStdString();
        before[format] = *bytes;
    }

    paste(paster, "dictated text");

    EXPECT_TRUE(target.waitForLine("text:dictated text"));
    for (const auto& format : kFormats) {
        EXPECT_EQ(readClipboard(format), before[format]) << format.toStdString();
    }
    EXPECT_TRUE(logger.lines().empty());
    EXPECT_FALSE(clipboardTargets().contains("x-kde-passwordManagerHint"));
}

TEST_F(PasteX11Test, SlowApplicationStillGetsTheDictatedText) {
    // It reads 300 ms after the keystroke: a restore after a fixed 0.12 s would hand it
    // the old clipboard.
    PasteTarget target(/*ownClipboard=*/true, /*slowPaste=*/true);
    paste(paster, "dictated for a slow app");
    EXPECT_TRUE(target.waitForLine("text:dictated for a slow app"));
    EXPECT_FALSE(target.output().contains("text:clipboard before"));
    EXPECT_EQ(readClipboard("text/plain"), QByteArray("clipboard before"));
}

TEST_F(PasteX11Test, HeldModifiersDoNotChangeTheKeystroke) {
    PasteTarget target(/*ownClipboard=*/false);
    test::XTestKeyboard keyboard;
    keyboard.press(50); // the user still holds Shift_L
    paste(paster, "with shift held");
    EXPECT_TRUE(target.waitForLine("text:with shift held"));
    EXPECT_TRUE(keyboard.isDown(50)); // down again afterwards, as the user left it
}

TEST_F(PasteX11Test, EmptyClipboardStaysEmpty) {
    QGuiApplication::clipboard()->clear();
    PasteTarget target(/*ownClipboard=*/false);
    paste(paster, "into nothing");
    EXPECT_TRUE(target.waitForLine("text:into nothing"));
    EXPECT_EQ(readClipboard("text/plain"), std::nullopt);
}

TEST_F(PasteX11Test, TransientTextIsMarkedForClipboardManagers) {
    pasteboard.setTransientText("secret-ish", [] {});
    EXPECT_EQ(readClipboard("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(readClipboard("text/plain"), QByteArray("secret-ish"));
    pasteboard.setText("plain");
    EXPECT_FALSE(clipboardTargets().contains("x-kde-passwordManagerHint"));
    EXPECT_TRUE(clipboardTargets().contains("text/plain"));
}

TEST_F(PasteX11Test, WithoutPermissionTheTextStaysOnTheClipboard) {
    PasteTarget target(/*ownClipboard=*/true);
    X11AccessibilityPermissionService unreachable(":4242");
    ClipboardPaster fallback(pasteboard, keystrokes, unreachable, logger);
    paste(fallback, "copied instead");
    EXPECT_EQ(readClipboard("text/plain"), QByteArray("copied instead"));
    EXPECT_FALSE(clipboardTargets().contains("x-kde-passwordManagerHint"));
    EXPECT_EQ(
        logger.lines(),
        std::vector<std::string>{
            "Paste: accessibility permission unavailable, copied text to clipboard as fallback"});
    EXPECT_FALSE(target.output().contains("text:"));
}

TEST_F(PasteX11Test, QuittingReleasesWorkersWaitingForTheMainThread) {
    // The main thread is quitting and serves no more events: a worker that waits for the
    // clipboard must not wait for ever (nor hold the quit up).
    std::promise<void> released;
    std::thread worker([&] {
        try {
            pasteboard.capture();
        } catch (const ShutdownError&) {
            released.set_value();
        }
    });
    std::this_thread::sleep_for(milliseconds(100)); // no event is processed meanwhile
    mainThread.beginShutdown();
    EXPECT_EQ(released.get_future().wait_for(seconds(5)), std::future_status::ready);
    worker.join();
}

TEST_F(PasteX11Test, QuittingEndsAPasteThatWaitsForTheApplication) {
    PasteTarget target(/*ownClipboard=*/false, /*slowPaste=*/false, /*ignorePaste=*/true);
    ClipboardPaster patient(pasteboard, keystrokes, permission, logger,
                            {.minimumWait = milliseconds(120), .maximumWait = seconds(60)});
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        patient.paste("never read");
        finished = true;
    });
    // The text is on the clipboard, marked as transient: the paster waits for a read.
    ASSERT_TRUE(pumpUntil([] { return clipboardTargets().contains("x-kde-passwordManagerHint"); }));
    patient.shutdown();
    mainThread.beginShutdown();
    EXPECT_TRUE(pumpUntil([&] { return finished.load(); }, seconds(5)));
    worker.join();
    EXPECT_THROW(patient.paste("after the quit"), ShutdownError);
    EXPECT_FALSE(target.output().contains("text:"));
}

} // namespace
} // namespace vantry
