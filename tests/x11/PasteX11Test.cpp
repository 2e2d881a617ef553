// Pastes into a text field of another process on a real X server and checks the
// clipboard afterwards, reading it with xclip as any other program would.
#include "infra/ClipboardPaster.h"
#include "infra/QtPasteboard.h"
#include "infra/x11/X11AccessibilityPermissionService.h"
#include "infra/x11/XTestKeystrokeSender.h"
#include "support/EventLoop.h"
#include "support/RecordingLogger.h"
#include "support/XTestKeyboard.h"
#include "x11/PasteTargetProcess.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vantry {
namespace {

using test::clipboardTargets;
using test::kFormats;
using test::onWorker;
using test::PasteTarget;
using test::pumpUntil;
using test::readClipboard;

using namespace std::chrono;

class PasteX11Test : public testing::Test {
protected:
    QtPasteboard pasteboard;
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
    PasteTarget target(/*ownClipboard=*/true, /*slowPasteMs=*/300);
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
    pasteboard.setTransientText(
        "secret-ish", [](std::optional<std::uint32_t>) {}, false);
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

} // namespace
} // namespace vantry
