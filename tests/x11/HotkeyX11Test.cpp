// The hotkey monitor and the hotkey capture on a real X server, with keys injected
// through XTest. X keycodes: Alt_L 64, Alt_R 108, Shift_L 50, Shift_R 62, Control_L 37,
// Control_R 105, Super_L 133, Super_R 134, Caps Lock 66, space 65, Escape 9, A 38, K 45,
// F18 196.
#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/hotkeys/GlobalHotkeyMonitor.h"
#include "infra/hotkeys/HotkeyCaptureService.h"
#include "infra/x11/X11KeyEventSource.h"
#include "support/NamedCase.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <variant>

namespace vantry {
namespace {

using test::PrintTo;
using M = ShortcutModifier;

// Opens the XInput 2 key source and tells it whether one of this program's own windows has focus;
// tests switch that with setOwnWindowFocused at any time.
class X11Fixture {
public:
    X11Fixture() {
        // The callback reads the flag on every call, and the flag is set before this body runs,
        // because it is declared before the source.
        m_source = X11KeyEventSource::open([this] { return m_ownWindowFocused; });
        if (!m_source) {
            // Without a display the constructor throws, so the test fails instead of running with
            // no source.
            throw std::runtime_error("no X display with XInput 2");
        }
    }

    // Handles every key sent so far, then runs the tasks that handling posted.
    void settle() {
        // Events are read first, then posted tasks run in two passes, so tasks that the first
        // pass's tasks post still run before the checks.
        m_source->processPendingEvents();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The source serves as the monitor registry for the hotkey monitor and the capture service.
    KeyEventMonitors& monitors() { return *m_source; }
    void setOwnWindowFocused(bool focused) { m_ownWindowFocused = focused; }

    test::XTestKeyboard keyboard;
    QtMainThreadExecutor mainThread;

private:
    bool m_ownWindowFocused = false;
    std::unique_ptr<X11KeyEventSource> m_source;
};

struct Press {
    unsigned key;
};
struct Release {
    unsigned key;
};
struct UpdateShortcut {};
struct Stop {};
struct Start {};
using Action = std::variant<Press, Release, UpdateShortcut, Stop, Start>;

// Sends the key actions through XTest; before any other action, settles what was sent and
// hands the action to control.
void perform(X11Fixture& x11, const std::vector<Action>& actions,
             const std::function<void(const Action&)>& control) {
    // Presses and releases go out unsettled, so a run of keys reaches the source as one batch, as
    // fast typing would.
    for (const auto& action : actions) {
        if (const auto* press = std::get_if<Press>(&action)) {
            x11.keyboard.press(press->key);
        } else if (const auto* release = std::get_if<Release>(&action)) {
            x11.keyboard.release(release->key);
        } else {
            // Everything sent so far is handled before a control action, so the action sees the
            // hold state those keys made.
            x11.settle();
            control(action);
        }
    }
    // Keys after the last control action are handled too, before the caller compares results.
    x11.settle();
}

struct MonitorCase {
    const char* name;
    KeyboardShortcut shortcut;
    std::vector<Action> actions;
    std::vector<std::string> expected;
};

class GlobalHotkeyMonitorX11Test : public testing::TestWithParam<MonitorCase> {};

TEST_P(GlobalHotkeyMonitorX11Test, ReportsExactlyOnePressAndRelease) {
    const auto& c = GetParam();
    X11Fixture x11;
    std::vector<std::string> calls;
    // The monitor is created with empty callbacks; updateCallbacks then sets all three, and only
    // this path supplies a cancel callback.
    auto monitor = GlobalHotkeyMonitor::create(x11.monitors(), x11.mainThread, c.shortcut, {}, {});
    monitor->updateCallbacks([&] { calls.push_back("press"); }, [&] { calls.push_back("release"); },
                             [&] { calls.push_back("cancel"); });
    monitor->start();
    // UpdateShortcut hands the monitor its own shortcut again, Stop and Start stop and restart it,
    // and any other action is ignored.
    perform(x11, c.actions, [&](const Action& action) {
        if (std::holds_alternative<UpdateShortcut>(action)) {
            monitor->updateShortcut(c.shortcut);
        } else if (std::holds_alternative<Stop>(action)) {
            monitor->stop();
        } else {
            monitor->start();
        }
    });
    EXPECT_EQ(calls, c.expected);
}

const KeyboardShortcut kOptionSpace(49, {M::option}, false);
const KeyboardShortcut kRightOption(61, {M::option}, true);
const std::vector<std::string> kHold{"press", "release"};
const std::vector<std::string> kNothing{};
// A modifier-only hotkey used with another key is reported first as pressed and then as canceled.
const std::vector<std::string> kCanceled{"press", "cancel"};
const KeyboardShortcut kLeftControl(59, {M::control}, true);

// Traced: in UpdateShortcutDuringHold the press of 108 is reported, the update drops the hold with
// no release or cancel, and the second tap of 108 gives a full press and release;
// OptionLetGoFirstKeepsHoldUntilSpaceUp shows the same drop, since Space's release after the
// update adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalHotkeyMonitorX11Test,
    testing::Values(
        MonitorCase{
            "OptionSpace", kOptionSpace, {Press{64}, Press{65}, Release{65}, Release{64}}, kHold},
        MonitorCase{"OptionSpaceWithRightOption",
                    kOptionSpace,
                    {Press{108}, Press{65}, Release{65}, Release{108}},
                    kHold},
        MonitorCase{"OptionShiftSpaceIsNotIt",
                    kOptionSpace,
                    {Press{64}, Press{50}, Press{65}, Release{65}, Release{50}, Release{64}},
                    kNothing},
        MonitorCase{"CapsLockIsIgnored",
                    kOptionSpace,
                    {Press{66}, Release{66}, Press{64}, Press{65}, Release{65}, Release{64},
                     Press{66}, Release{66}},
                    kHold},
        MonitorCase{"OptionLetGoFirstKeepsHoldUntilSpaceUp",
                    kOptionSpace,
                    {Press{64}, Press{65}, Release{64}, UpdateShortcut{}, Release{65}},
                    {"press"}},
        MonitorCase{"OptionLetGoFirstThenSpaceUp",
                    kOptionSpace,
                    {Press{64}, Press{65}, Release{64}, Release{65}},
                    kHold},
        MonitorCase{"SpaceBeforeOption",
                    kOptionSpace,
                    {Press{65}, Press{64}, Release{64}, Release{65}},
                    kNothing},
        MonitorCase{"HeldLongWithRepeats",
                    kOptionSpace,
                    {Press{64}, Press{65}, Press{65}, Press{65}, Release{65}, Release{64}},
                    kHold},
        MonitorCase{"F18", KeyboardShortcut(79, {}, false), {Press{196}, Release{196}}, kHold},
        MonitorCase{"F18WithShiftIsNotIt",
                    KeyboardShortcut(79, {}, false),
                    {Press{50}, Press{196}, Release{196}, Release{50}},
                    kNothing},
        MonitorCase{"RightOptionAlone", kRightOption, {Press{108}, Release{108}}, kHold},
        MonitorCase{"LeftOptionIsNotRightOption", kRightOption, {Press{64}, Release{64}}, kNothing},
        MonitorCase{"RightOptionWhileLeftHeld",
                    kRightOption,
                    {Press{64}, Press{108}, Release{108}, Release{64}, Press{108}, Release{108}},
                    kHold},
        // A lone modifier used in a combination: Control+A then Control+C, Shift for a
        // capital, AltGr for a character, Option with Shift, and Caps Lock.
        MonitorCase{"LoneControlUsedForCopy",
                    kLeftControl,
                    {Press{37}, Press{38}, Release{38}, Press{54}, Release{54}, Release{37}},
                    kCanceled},
        MonitorCase{"LoneShiftForACapital",
                    KeyboardShortcut(56, {M::shift}, true),
                    {Press{50}, Press{38}, Release{38}, Release{50}},
                    kCanceled},
        MonitorCase{"RightOptionAsAltGr",
                    kRightOption,
                    {Press{108}, Press{24}, Release{24}, Release{108}},
                    kCanceled},
        MonitorCase{"RightOptionWithShift",
                    kRightOption,
                    {Press{108}, Press{50}, Release{50}, Release{108}},
                    kCanceled},
        MonitorCase{"RightOptionWithCapsLock",
                    kRightOption,
                    // Caps Lock is tapped again afterwards to leave it off.
                    {Press{108}, Press{66}, Release{66}, Release{108}, Press{66}, Release{66}},
                    kCanceled},
        MonitorCase{"CanceledThenAlone",
                    kRightOption,
                    {Press{108}, Press{24}, Release{108}, Release{24}, Press{108}, Release{108}},
                    {"press", "cancel", "press", "release"}},
        MonitorCase{"ShortcutKeysHeldRepeatedlyAreNoCancel",
                    kOptionSpace,
                    {Press{64}, Press{65}, Press{65}, Release{65}, Release{64}},
                    kHold},
        MonitorCase{"RightCommand",
                    KeyboardShortcut(54, {M::command}, true),
                    {Press{133}, Release{133}, Press{134}, Release{134}},
                    kHold},
        MonitorCase{"RightShift",
                    KeyboardShortcut(60, {M::shift}, true),
                    {Press{50}, Release{50}, Press{62}, Release{62}},
                    kHold},
        MonitorCase{"RightControl",
                    KeyboardShortcut(62, {M::control}, true),
                    {Press{37}, Release{37}, Press{105}, Release{105}},
                    kHold},
        MonitorCase{"ModifierOnlyWithoutModifiers",
                    KeyboardShortcut(61, {}, true),
                    {Press{108}, Release{108}},
                    kNothing},
        MonitorCase{"UpdateShortcutDuringHold",
                    kRightOption,
                    {Press{108}, UpdateShortcut{}, Release{108}, Press{108}, Release{108}},
                    {"press", "press", "release"}},
        MonitorCase{"StopDuringHold",
                    kRightOption,
                    {Press{108}, Stop{}, Release{108}, Start{}, Press{108}, Release{108}},
                    {"press", "press", "release"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlobalHotkeyMonitorX11, KeysInOwnWindowsReachLocalMonitorsOnly) {
    X11Fixture x11;
    // The source reports one of this program's own windows as focused for every key of this test.
    x11.setOwnWindowFocused(true);
    std::vector<std::string> calls;
    auto monitor = GlobalHotkeyMonitor::create(
        x11.monitors(), x11.mainThread, kRightOption, [&] { calls.push_back("press"); },
        [&] { calls.push_back("release"); });
    monitor->start();
    int globalEvents = 0;
    // A global monitor for every key event kind; while an own window has focus it must see none of
    // them.
    const auto token = x11.monitors().addGlobalMonitor(KeyEventMask::keyDown | KeyEventMask::keyUp |
                                                           KeyEventMask::flagsChanged,
                                                       [&](const KeyEvent&) { ++globalEvents; });
    x11.keyboard.tap(108);
    x11.settle();
    // The monitor token is removed before the fixture and its source are destroyed.
    x11.monitors().removeMonitor(*token);
    // The hotkey monitor still reports the tap as a full hold.
    EXPECT_EQ(calls, kHold);
    EXPECT_EQ(globalEvents, 0);
}

struct CaptureCase {
    const char* name;
    std::vector<Action> actions; // Start begins a capture, Stop stops it
    std::vector<std::optional<KeyboardShortcut>> expected;
};

class HotkeyCaptureX11Test : public testing::TestWithParam<CaptureCase> {};

TEST_P(HotkeyCaptureX11Test, ReportsTheFirstCompleteHotkey) {
    const auto& c = GetParam();
    X11Fixture x11;
    auto capture = HotkeyCaptureService::create(x11.monitors(), x11.mainThread);
    std::vector<std::optional<KeyboardShortcut>> reported;
    int captureNumber = 0;
    perform(x11, c.actions, [&](const Action& action) {
        if (std::holds_alternative<Start>(action)) {
            // Each capture takes the next number; captureNumber is captured by reference, so a
            // callback from a replaced capture reports nullopt and fails the comparison.
            const int number = ++captureNumber;
            capture->beginCapture(
                [&reported, number, &captureNumber](const KeyboardShortcut& shortcut) {
                    // Only the latest capture may report.
                    reported.push_back(number == captureNumber ? std::optional(shortcut)
                                                               : std::nullopt);
                });
        } else if (std::holds_alternative<Stop>(action)) {
            capture->stopCapture();
        }
    });
    EXPECT_EQ(reported, c.expected);
    // Once a hotkey has been reported, the service has stopped capturing.
    EXPECT_FALSE(capture->isCapturing() && !reported.empty());
}

// Traced: in LastModifierPressedWins Alt_L and then Shift_L go down, and the result is Shift alone
// as a modifier-only hotkey; in StopWhilePending the pending 108 is dropped by the stop, and only
// the second capture's Alt_L tap is reported; a modifier held before the capture began, or Caps
// Lock alone, reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyCaptureX11Test,
    testing::Values(
        CaptureCase{"RightOptionAlone", {Start{}, Press{108}, Release{108}}, {kRightOption}},
        CaptureCase{
            "CommandShiftK",
            {Start{}, Press{133}, Press{50}, Press{45}, Release{45}, Release{50}, Release{133}},
            {KeyboardShortcut(40, {M::command, M::shift}, false)}},
        CaptureCase{"LastModifierPressedWins",
                    {Start{}, Press{64}, Press{50}, Release{64}, Release{50}},
                    {KeyboardShortcut(56, {M::shift}, true)}},
        CaptureCase{"RepeatedLetterOnce",
                    {Start{}, Press{38}, Press{38}, Press{38}, Release{38}},
                    {KeyboardShortcut(0, {}, false)}},
        CaptureCase{"Escape", {Start{}, Press{9}, Release{9}}, {KeyboardShortcut(53, {}, false)}},
        CaptureCase{"CapsLockAlone", {Start{}, Press{66}, Release{66}, Press{66}, Release{66}}, {}},
        CaptureCase{"ModifierHeldBeforeStart", {Press{64}, Start{}, Release{64}}, {}},
        CaptureCase{"StopWhilePending",
                    {Start{}, Press{108}, Stop{}, Release{108}, Start{}, Press{64}, Release{64}},
                    {KeyboardShortcut(58, {M::option}, true)}},
        CaptureCase{"SecondBeginReplacesFirst",
                    {Start{}, Start{}, Press{196}, Release{196}},
                    {KeyboardShortcut(79, {}, false)}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
