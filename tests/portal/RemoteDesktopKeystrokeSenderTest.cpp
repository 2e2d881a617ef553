// The paste keystroke through Debian's real xdg-desktop-portal frontend on a private session
// bus, with the test backend of PortalBackend.cpp behind it (and the real permission store,
// which keeps the approval): the keys arrive in order, a refusing, silent or missing portal
// makes the paste fail without hanging, and the approval is reused by the next session.
#include "infra/portal/RemoteDesktopKeystrokeSender.h"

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

QProcessEnvironment portalEnvironment(const std::filesystem::path& folder) {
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
    test::TemporaryDirectory folder;
    test::PrivateSessionBus bus{{}, {}, portalEnvironment(folder.path())};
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
                                             QStringLiteral("remote-desktop-test-%1").arg(++count));
    }

    // The backend started with option ("--refuse", "--silent" or none).
    void start(const QString& option) {
        folder.write("vantrytest.portal",
                     "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.vantrytest\n"
                     "Interfaces=org.freedesktop.impl.portal.RemoteDesktop;\n"
                     "UseIn=vantrytest\n");
        backend.setProcessEnvironment(environment());
        backend.start(QStringLiteral(VANTRY_PORTAL_BACKEND),
                      option.isEmpty() ? QStringList{} : QStringList{option});
        ASSERT_TRUE(test::pumpUntil([&] { return backend.canReadLine(); }));
        ASSERT_EQ(backend.readLine(), "ready\n");
        frontend.setProcessEnvironment(environment());
        frontend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        frontend.start(QStringLiteral("/usr/libexec/xdg-desktop-portal"), {});
        QDBusConnection watcher = connection();
        ASSERT_TRUE(test::pumpUntil([&] {
            return watcher.interface()->isServiceRegistered("org.freedesktop.portal.Desktop");
        }));
    }

    // The test program in place of the frontend, keeping restore tokens.
    void startStandInFrontend() {
        backend.setProcessEnvironment(environment());
        backend.start(QStringLiteral(VANTRY_PORTAL_BACKEND), {QStringLiteral("--frontend")});
        ASSERT_TRUE(test::pumpUntil([&] { return backend.canReadLine(); }));
        ASSERT_EQ(backend.readLine(), "ready\n");
    }

    // What the backend printed so far, one entry a line.
    std::vector<std::string> backendLines() {
        std::vector<std::string> lines;
        test::pumpUntil([] { return false; }, milliseconds(300)); // the last keys settle
        while (backend.canReadLine()) {
            lines.push_back(backend.readLine().trimmed().toStdString());
        }
        return lines;
    }
};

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
            portal.start(c.backendOption);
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
    portal.start("--silent");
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
