// The desktop's shortcut through Debian's real xdg-desktop-portal frontend on a private
// session bus, with the test backend of PortalBackend.cpp behind it: the shortcut is bound
// with the stored hotkey as its preferred trigger, Activated and Deactivated are the press
// and the release, and a portal that refuses or is missing is told, never a crash.
#include "infra/portal/GlobalShortcutsPortal.h"

#include "portal/TestPortal.h"
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QProcess>

namespace vantry {
namespace {

using namespace std::chrono;
using State = GlobalShortcutsPortal::State;

class GlobalShortcutsPortalTest : public testing::Test {
protected:
    test::TestPortal testPortal;
    test::RecordingLogger logger;
    int pressed = 0;
    int released = 0;
    State state = State::binding;
    std::string detail;

    void startPortal(bool refuse) {
        testPortal.start("GlobalShortcuts", refuse ? QStringLiteral("--refuse") : QString());
    }

    std::unique_ptr<GlobalShortcutsPortal> bind(const std::string& trigger) {
        auto portal = std::make_unique<GlobalShortcutsPortal>(
            testPortal.connection(),
            GlobalShortcutsPortal::Handlers{[this] { ++pressed; }, [this] { ++released; },
                                            [this](State s, const std::string& d) {
                                                state = s;
                                                detail = d;
                                            }},
            logger);
        portal->start(trigger);
        EXPECT_TRUE(test::pumpUntil([&] { return state != State::binding; }, seconds(30)));
        return portal;
    }
};

TEST_F(GlobalShortcutsPortalTest, BoundShortcutPressesAndReleases) {
    startPortal(false);
    const auto portal = bind("CTRL+ALT+d");
    ASSERT_EQ(state, State::bound) << detail;
    EXPECT_EQ(detail, "Ctrl+Alt+D"); // as the desktop describes its trigger
    ASSERT_TRUE(test::pumpUntil([&] { return testPortal.backend.canReadLine(); }));
    EXPECT_EQ(testPortal.backend.readLine(), "bound hold-to-dictate CTRL+ALT+d\n");

    testPortal.backend.write("activate\n");
    EXPECT_TRUE(test::pumpUntil([&] { return pressed == 1; }));
    EXPECT_EQ(released, 0);
    testPortal.backend.write("deactivate\n");
    EXPECT_TRUE(test::pumpUntil([&] { return released == 1; }));
    EXPECT_EQ(pressed, 1);
}

// A desktop whose portal has no GlobalShortcuts (the bus starts Debian's frontend, which
// finds no backend for it here).
TEST_F(GlobalShortcutsPortalTest, MissingPortalIsToldNotFatal) {
    bind("CTRL+ALT+d");
    EXPECT_EQ(state, State::unavailable);
    EXPECT_NE(detail.find("The desktop offers no shortcuts portal"), std::string::npos) << detail;
    EXPECT_EQ(pressed + released, 0);
}

TEST_F(GlobalShortcutsPortalTest, RefusedShortcutIsToldNotFatal) {
    startPortal(true);
    bind("");
    EXPECT_EQ(state, State::unavailable);
    EXPECT_EQ(detail, "The desktop did not accept Vantry's shortcut.");
    EXPECT_EQ(logger.lines().back(), "Hotkey: The desktop did not accept Vantry's shortcut.");
}

TEST(PortalTriggerTest, StoredHotkeyBecomesThePreferredTrigger) {
    using M = ShortcutModifier;
    EXPECT_EQ(portalTrigger(KeyboardShortcut::defaultShortcut()), ""); // right Alt alone
    EXPECT_EQ(portalTrigger(KeyboardShortcut(2, {M::option, M::control}, false)), "CTRL+ALT+d");
    EXPECT_EQ(portalTrigger(KeyboardShortcut(100, {}, false)), "F8");
    EXPECT_EQ(portalTrigger(KeyboardShortcut(49, {M::command, M::shift}, false)),
              "LOGO+SHIFT+space");
}

} // namespace
} // namespace vantry
