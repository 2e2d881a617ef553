// A hotkey that is a key is grabbed: a text field in another process never receives it,
// whatever the lock keys, until the monitor stops (while a new hotkey is being taken).
// X keycodes: Shift_L 50, D 40, A 38, Caps Lock 66, Num Lock 77.
#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/hotkeys/GlobalHotkeyMonitor.h"
#include "infra/x11/X11KeyEventSource.h"
#include "support/XTestKeyboard.h"
#include "x11/PasteTargetProcess.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace vantry {
namespace {

using test::PasteTarget;
using test::pumpUntil;

const KeyboardShortcut kShiftD(2, {ShortcutModifier::shift}, false);

class HotkeyGrabX11Test : public testing::Test {
protected:
    void SetUp() override {
        source = X11KeyEventSource::open();
        ASSERT_TRUE(source);
        monitor = GlobalHotkeyMonitor::create(
            *source, mainThread, kShiftD, [this] { calls.push_back("press"); },
            [this] { calls.push_back("release"); });
    }

    // Shift+D, then A: the field shows what of it arrived once the A has.
    void typeShiftDThenA() {
        keyboard.press(50);
        keyboard.tap(40);
        keyboard.release(50);
        keyboard.tap(38);
    }

    std::unique_ptr<X11KeyEventSource> source;
    QtMainThreadExecutor mainThread;
    test::XTestKeyboard keyboard;
    std::shared_ptr<GlobalHotkeyMonitor> monitor;
    std::vector<std::string> calls;
};

TEST_F(HotkeyGrabX11Test, GrabbedHotkeyNeverReachesTheApplication) {
    PasteTarget target(/*ownClipboard=*/false);
    monitor->start();
    EXPECT_FALSE(monitor->isGrabRefused());
    typeShiftDThenA();
    ASSERT_TRUE(target.waitForLine("text:a")) << target.output().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return calls.size() == 2; }));

    // With Caps Lock and Num Lock on, it is the same key.
    keyboard.tap(66);
    keyboard.tap(77);
    typeShiftDThenA();
    keyboard.tap(77);
    keyboard.tap(66);
    ASSERT_TRUE(target.waitForLine("text:aA"));
    EXPECT_TRUE(pumpUntil([&] { return calls.size() == 4; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"press", "release", "press", "release"}));

    // Stopped (a new hotkey is being taken), the key reaches the application again.
    monitor->stop();
    typeShiftDThenA();
    EXPECT_TRUE(target.waitForLine("text:aADa"));
}

TEST_F(HotkeyGrabX11Test, HotkeyHeldByAnotherProgramIsReported) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, 40, ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    monitor->start();
    EXPECT_TRUE(monitor->isGrabRefused());
    XCloseDisplay(other); // its grab goes with it
    monitor->updateShortcut(kShiftD);
    EXPECT_FALSE(monitor->isGrabRefused());
}

} // namespace
} // namespace vantry
