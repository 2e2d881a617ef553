// The paste keystroke through Debian's real xdg-desktop-portal frontend on a private session
// bus, with the test backend of PortalBackend.cpp behind it (and the real permission store,
// which keeps the approval): the keys arrive in order, a refusing, silent or missing portal
// makes the paste fail without hanging, and the approval is reused by the next session.
#include "infra/portal/RemoteDesktopKeystrokeSender.h"

#include "portal/TestPortal.h"
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QProcess>

#include <filesystem>
#include <future>

namespace vantry {
namespace {

using namespace std::chrono;

using test::TestPortal;

// Pastes on a thread of its own, as the paste does, while this thread runs the portal's
// answers.
bool paste(RemoteDesktopKeystrokeSender& sender, PasteKeys keys = PasteKeys::controlV) {
    auto sent = std::async(std::launch::async, [&] { return sender.sendPaste(keys); });
    EXPECT_TRUE(test::pumpUntil(
        [&] { return sent.wait_for(milliseconds(0)) == std::future_status::ready; }, seconds(60)));
    return sent.get();
}

TEST(RemoteDesktopKeystrokeSenderTest, PortalAnswersDecideThePaste) {
    const std::vector<std::string> approvedLines{"devices 1", "key ffe3 1", "key 76 1", "key 76 0",
                                                 "key ffe3 0"};
    struct Case {
        const char* name;
        QString backendOption; // "" approves; "none" starts no portal at all
        bool pasted;
        seconds answerWait;
        std::vector<std::string> backendLines;
        const char* logged;
    };
    const Case cases[] = {
        {"approved", "", true, seconds(30), approvedLines,
         "Paste: the keystroke goes through the desktop's remote desktop portal"},
        {"refused",
         "--refuse",
         false,
         seconds(30),
         {"devices 1"},
         "Paste: no paste keystroke: the user or the desktop refused Vantry a keyboard"},
        {"unanswered",
         "--silent",
         false,
         seconds(2),
         {"devices 1"},
         "Paste: the desktop's remote desktop portal did not answer in time"},
        {"missing",
         "none",
         false,
         seconds(30),
         {},
         "Paste: no paste keystroke: the desktop offers no remote "
         "desktop portal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPortal portal;
        if (c.backendOption != "none") {
            portal.start("RemoteDesktop", c.backendOption);
        }
        test::RecordingLogger logger;
        RemoteDesktopKeystrokeSender sender(portal.connection(), portal.folder / "token", logger,
                                            c.answerWait);
        EXPECT_EQ(paste(sender), c.pasted);
        if (c.backendOption != "none") {
            EXPECT_EQ(portal.backendLines(), c.backendLines);
        }
        ASSERT_FALSE(logger.lines().empty());
        EXPECT_EQ(logger.lines().back().rfind(c.logged, 0), 0U) << logger.lines().back();
    }
}

// Debian's 1.16 frontend drops restore tokens from RemoteDesktop (they came to it in a later
// version), so the test program stands in for a frontend that keeps them.
TEST(RemoteDesktopKeystrokeSenderTest, ApprovalIsKeptPrivatelyAndReusedByTheNextRun) {
    TestPortal portal;
    test::RecordingLogger logger;
    const auto tokenFile = portal.folder / "config" / "remote-desktop-token";
    portal.startStandInFrontend();
    {
        RemoteDesktopKeystrokeSender first(portal.connection(), tokenFile, logger);
        ASSERT_TRUE(paste(first));
    }
    const std::string token = "5f0c1e8a-7d2b-4c39-9e61-0a4b8f3d2c17";
    ASSERT_TRUE(std::filesystem::exists(tokenFile));
    EXPECT_EQ(std::filesystem::status(tokenFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(portal.backendLines().front(), "devices 1 persist 2 token none");

    RemoteDesktopKeystrokeSender second(portal.connection(), tokenFile, logger);
    ASSERT_TRUE(paste(second, PasteKeys::shiftInsert));
    EXPECT_EQ(portal.backendLines(),
              (std::vector<std::string>{"devices 1 persist 2 token " + token, "key ffe1 1",
                                        "key ff63 1", "key ff63 0", "key ffe1 0"}));
}

// A paste waiting for a desktop that has not answered gives up when the program quits.
TEST(RemoteDesktopKeystrokeSenderTest, QuittingStopsTheWait) {
    TestPortal portal;
    test::RecordingLogger logger;
    const auto tokenFile = portal.folder / "config" / "remote-desktop-token";
    portal.start("RemoteDesktop", "--silent");
    RemoteDesktopKeystrokeSender sender(portal.connection(), tokenFile, logger, minutes(10));
    auto sent =
        std::async(std::launch::async, [&] { return sender.sendPaste(PasteKeys::controlV); });
    ASSERT_TRUE(
        test::pumpUntil([&] { return portal.backend.canReadLine(); })); // the portal is asked
    sender.cancel();
    ASSERT_TRUE(test::pumpUntil(
        [&] { return sent.wait_for(milliseconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(sent.get());
    EXPECT_FALSE(sender.sendPaste(PasteKeys::controlV)); // and pastes no more
}

} // namespace
} // namespace vantry
