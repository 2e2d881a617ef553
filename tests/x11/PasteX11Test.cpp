// Pastes into a text field of another process on a real X server and checks the
// clipboard afterwards, reading it with xclip as any other program would.
#include "core/ShutdownError.h"
#include "infra/desktop/DesktopPlatform.h"
#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/paste/ClipboardPaster.h"
#include "infra/x11/X11AccessibilityPermissionService.h"
#include "infra/x11/X11Pasteboard.h"
#include "infra/x11/XTestKeystrokeSender.h"
#include "support/EventLoop.h"
#include "support/NamedCase.h"
#include "support/RecordingLogger.h"
#include "support/XTestKeyboard.h"
#include "x11/PasteTargetProcess.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace vantry {
namespace {

using test::clipboardTargets;
using test::kFormats;
using test::onWorker;
using test::PasteTarget;
using test::PrintTo;
using test::pumpUntil;
using test::readClipboard;

using namespace std::chrono;

// Members are built in declaration order, and later ones take references to earlier ones (the
// pasteboard to mainThread, the paster to the four before it), so they must stay in this order.
class PasteX11Test : public testing::Test {
protected:
    QtMainThreadExecutor mainThread;
    X11Pasteboard pasteboard{mainThread};
    XTestKeystrokeSender keystrokes;
    X11AccessibilityPermissionService permission;
    test::RecordingLogger logger;
    ClipboardPaster paster{pasteboard, keystrokes, permission, logger};

    // The paste runs on a worker while this thread pumps events, because the pasteboard's work
    // waits on the main thread, as the quitting tests show; onWorker fails the test if the paste
    // does not end.
    void paste(ClipboardPaster& with, const std::string& text) {
        onWorker([&] { with.paste(text); });
    }
};

TEST_F(PasteX11Test, TextReachesTheFieldAndEveryFormatComesBack) {
    PasteTarget target(/*ownClipboard=*/true);
    // Every format the target put on the clipboard is read first through xclip, so the check after
    // the paste compares exact bytes, the binary and PNG formats included.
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
    // A complete save and restore writes no log line at all.
    EXPECT_TRUE(logger.lines().empty());
    EXPECT_FALSE(clipboardTargets().contains("x-kde-passwordManagerHint"));
}

TEST_F(PasteX11Test, SlowApplicationStillGetsTheDictatedText) {
    // It reads 300 ms after the keystroke: a restore after a fixed 0.12 s would hand it
    // the old clipboard.
    PasteTarget target(/*ownClipboard=*/true, /*slowPasteMs=*/300);
    paste(paster, "dictated for a slow app");
    EXPECT_TRUE(target.waitForLine("text:dictated for a slow app"));
    // The field may print several text lines; none may hold the old clipboard, which would show
    // that the restore came before the delayed read.
    EXPECT_FALSE(target.output().contains("text:clipboard before"));
    EXPECT_EQ(readClipboard("text/plain"), QByteArray("clipboard before"));
}

TEST_F(PasteX11Test, HeldModifiersDoNotChangeTheKeystroke) {
    PasteTarget target(/*ownClipboard=*/false);
    test::XTestKeyboard keyboard;
    // Keycode 50 is pressed through XTest and held across the paste; the field must still get the
    // text, and the key must be down afterwards.
    keyboard.press(50); // the user still holds Shift_L
    paste(paster, "with shift held");
    EXPECT_TRUE(target.waitForLine("text:with shift held"));
    EXPECT_TRUE(keyboard.isDown(50)); // down again afterwards, as the user left it
}

TEST_F(PasteX11Test, EmptyClipboardStaysEmpty) {
    // Cleared before the target starts, and this target owns nothing, so no program holds
    // clipboard text when the paste begins.
    QGuiApplication::clipboard()->clear();
    PasteTarget target(/*ownClipboard=*/false);
    paste(paster, "into nothing");
    EXPECT_TRUE(target.waitForLine("text:into nothing"));
    // After the paste no text/plain can be read, so the dictated text was not left on the
    // clipboard.
    EXPECT_EQ(readClipboard("text/plain"), std::nullopt);
}

TEST_F(PasteX11Test, TransientTextIsMarkedForClipboardManagers) {
    // The callback's argument is ignored; only what other programs see is checked here.
    pasteboard.setTransientText(
        "secret-ish", [](std::optional<std::uint32_t>) {}, false);
    // Transient text carries an extra x-kde-passwordManagerHint format whose bytes are "secret",
    // next to the text itself.
    EXPECT_EQ(readClipboard("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(readClipboard("text/plain"), QByteArray("secret-ish"));
    pasteboard.setText("plain");
    EXPECT_FALSE(clipboardTargets().contains("x-kde-passwordManagerHint"));
    EXPECT_TRUE(clipboardTargets().contains("text/plain"));
}

TEST_F(PasteX11Test, WithoutPermissionTheTextStaysOnTheClipboard) {
    PasteTarget target(/*ownClipboard=*/true);
    // Points the permission check at display :4242, which the test expects to have no server, so
    // permission is unavailable.
    X11AccessibilityPermissionService unreachable(":4242");
    ClipboardPaster fallback(pasteboard, keystrokes, unreachable, logger);
    // Without permission the text stays on the clipboard without the marker, one line is logged,
    // and the field prints no text, which shows no keystroke reached it.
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
        // Only a ShutdownError out of capture sets the promise; a normal return leaves it unset,
        // and the wait below then times out.
        try {
            pasteboard.capture();
        } catch (const ShutdownError&) {
            released.set_value();
        }
    });
    // The main thread sleeps instead of pumping, so whatever capture asked of it is still queued
    // when shutdown begins.
    std::this_thread::sleep_for(milliseconds(100)); // no event is processed meanwhile
    mainThread.beginShutdown();
    EXPECT_EQ(released.get_future().wait_for(seconds(5)), std::future_status::ready);
    worker.join();
}

TEST_F(PasteX11Test, QuittingEndsAPasteThatWaitsForTheApplication) {
    PasteTarget target(/*ownClipboard=*/false, /*slowPasteMs=*/-1); // never reads
    // A maximumWait of 60 s is far above the 5 s allowed below, so only the shutdown, not this
    // timeout, can end the paste in time.
    ClipboardPaster patient(pasteboard, keystrokes, permission, logger,
                            {.minimumWait = milliseconds(120), .maximumWait = seconds(60)});
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        patient.paste("never read");
        finished = true;
    });
    // The text is on the clipboard, marked as transient: the paster waits for a read.
    ASSERT_TRUE(pumpUntil([] { return clipboardTargets().contains("x-kde-passwordManagerHint"); }));
    // Both the paster and the executor are told to stop before pumping resumes; the worker must
    // then return.
    patient.shutdown();
    mainThread.beginShutdown();
    EXPECT_TRUE(pumpUntil([&] { return finished.load(); }, seconds(5)));
    worker.join();
    // Once shut down, the paster refuses a new paste by throwing ShutdownError.
    EXPECT_THROW(patient.paste("after the quit"), ShutdownError);
    EXPECT_FALSE(target.output().contains("text:"));
}

// Owns the clipboard from a connection of its own and answers as told: the listed formats
// with their bytes, a huge format by announcing a 100 MB incremental transfer it never
// sends, and every other offered format (or everything, when silent) never.
class ScriptedClipboardOwner {
public:
    // With silent set, every request is read and none answered, TARGETS included; answered pairs a
    // format name with its bytes, and unanswered and huge formats are announced but served as the
    // class comment says.
    struct Script {
        bool silent = false;
        std::vector<std::pair<std::string, std::string>> answered;
        std::vector<std::string> unanswered;
        std::vector<std::string> huge;
    };

    // A separate display connection and a 1×1 window that is never mapped take the CLIPBOARD
    // selection. XSync makes the server register the ownership before the constructor returns, so
    // a paste started next already meets this owner.
    explicit ScriptedClipboardOwner(Script script)
        : m_script(std::move(script))
        , m_display(XOpenDisplay(nullptr)) {
        m_window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, atom("CLIPBOARD"), m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    // The thread is joined before the window and connection go, because serve uses the display
    // until it sees m_stop; destroying the owner window also ends its hold on the selection.
    ~ScriptedClipboardOwner() {
        m_stop = true;
        m_thread.join();
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    ScriptedClipboardOwner(const ScriptedClipboardOwner&) = delete;
    ScriptedClipboardOwner& operator=(const ScriptedClipboardOwner&) = delete;

private:
    Atom atom(const std::string& name) { return XInternAtom(m_display, name.c_str(), False); }

    void serve() {
        while (!m_stop) {
            // The 50 ms poll bounds how long the destructor waits for the loop to see m_stop, and
            // XPending then drains every queued event.
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 50);
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                // Requests are still read when silent, so the requestor gets no SelectionNotify at
                // all and must give up by itself.
                if (event.type == SelectionRequest && !m_script.silent) {
                    answer(event.xselectionrequest);
                }
            }
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        notify.time = request.time;
        const auto name = [this](Atom a) {
            char* text = XGetAtomName(m_display, a);
            std::string result = text ? text : "";
            XFree(text);
            return result;
        };
        const std::string target = name(request.target);
        const auto has = [&](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), target) != list.end();
        };
        // TARGETS lists itself, then the answered, unanswered and huge formats in that order, so
        // every scripted format is announced even when it is never delivered.
        if (target == "TARGETS") {
            std::vector<Atom> atoms{atom("TARGETS")};
            for (const auto& [format, bytes] : m_script.answered) {
                atoms.push_back(atom(format));
            }
            for (const auto& list : {m_script.unanswered, m_script.huge}) {
                for (const auto& format : list) {
                    atoms.push_back(atom(format));
                }
            }
            XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                            static_cast<int>(atoms.size()));
        } else if (has(m_script.unanswered)) {
            // Returning before XSendEvent leaves the requestor waiting for a notify that never
            // comes.
            return;
        } else if (has(m_script.huge)) {
            // 100 × 1024 × 1024 = 104857600 bytes are announced as an INCR transfer whose chunks
            // are never sent; Xlib takes format-32 property data as long, hence the type.
            long size = 100L * 1024 * 1024;
            XChangeProperty(m_display, request.requestor, request.property, atom("INCR"), 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
        } else {
            const auto found =
                std::find_if(m_script.answered.begin(), m_script.answered.end(),
                             [&](const auto& entry) { return entry.first == target; });
            if (found == m_script.answered.end()) {
                // An unknown target is refused with property None, which the selection protocol
                // reads as a failed conversion.
                notify.property = None;
            } else {
                XChangeProperty(m_display, request.requestor, request.property, request.target, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(found->second.data()),
                                static_cast<int>(found->second.size()));
            }
        }
        // Sent straight to the requestor window; XFlush pushes it out at once, since this thread
        // next waits in poll.
        XSendEvent(m_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
        XFlush(m_display);
    }

    Script m_script;
    Display* m_display;
    Window m_window = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct OwnerCase {
    const char* name;
    ScriptedClipboardOwner::Script script;
    std::vector<std::string> notSaved; // formats named in the log
    // The expected text/plain once the scripted owner is gone, so only what the paste left on the
    // clipboard can answer; nothing when no text could be saved.
    std::optional<QByteArray> textAfter;
};

class ClipboardOwnerTest : public PasteX11Test, public testing::WithParamInterface<OwnerCase> {};

// A clipboard owner that never answers, or answers some formats only or with too much,
// must neither delay the paste nor freeze the program; what is lost is logged.
TEST_P(ClipboardOwnerTest, PasteGoesAheadAndTheLossIsLogged) {
    const auto& c = GetParam();
    PasteTarget target(/*ownClipboard=*/false);
    // Held in an optional so it can be destroyed at a chosen point, the reset below, without
    // ending the test.
    std::optional<ScriptedClipboardOwner> owner(std::in_place, c.script);
    const auto start = steady_clock::now();
    paste(paster, "dictated anyway");
    // Ten silent formats took 50 s before; a generous bound that still tells them apart.
    EXPECT_LT(steady_clock::now() - start, seconds(15));
    EXPECT_TRUE(target.waitForLine("text:dictated anyway"));
    // Destroying the owner before reading means text/plain comes from whatever the paste put back,
    // not from the scripted owner.
    owner.reset();
    EXPECT_EQ(readClipboard("text/plain"), c.textAfter);
    std::vector<std::string> logged;
    for (const auto& line : logger.lines()) {
        logged.push_back(line);
    }
    std::vector<std::string> expected;
    for (const auto& format : c.notSaved) {
        expected.push_back("Paste: clipboard format " + format +
                           " could not be saved and will not be restored");
    }
    EXPECT_EQ(logged, expected);
}

std::vector<std::string> silentFormats(int count) {
    std::vector<std::string> formats;
    for (int i = 0; i < count; ++i) {
        formats.push_back("application/x-silent-" + std::to_string(i));
    }
    return formats;
}

std::vector<std::string> notAnswered(const std::vector<std::string>& formats) {
    std::vector<std::string> lines;
    for (const auto& format : formats) {
        // The reason in parentheses follows the format name, for example "application/x-silent-0
        // (the clipboard owner did not answer in time)", which the test places in the middle of
        // its log sentence.
        lines.push_back(format + " (the clipboard owner did not answer in time)");
    }
    return lines;
}

// NeverAnswers does not even answer TARGETS, so only the format list is reported and no text comes
// back; in the other cases UTF8_STRING stays readable and only the silent or oversized formats are
// lost.
INSTANTIATE_TEST_SUITE_P(Cases, ClipboardOwnerTest,
                         testing::Values(OwnerCase{"NeverAnswers",
                                                   {.silent = true,
                                                    .answered = {{"UTF8_STRING", "old"}},
                                                    .unanswered = {},
                                                    .huge = {}},
                                                   {"list (the clipboard owner did not answer)"},
                                                   std::nullopt},
                                         OwnerCase{"TenFormatsSilent",
                                                   {.silent = false,
                                                    .answered = {{"UTF8_STRING", "old text"}},
                                                    .unanswered = silentFormats(10),
                                                    .huge = {}},
                                                   notAnswered(silentFormats(10)),
                                                   QByteArray("old text")},
                                         OwnerCase{"HugeFormat",
                                                   {.silent = false,
                                                    .answered = {{"UTF8_STRING", "old text"}},
                                                    .unanswered = {},
                                                    .huge = {"application/x-huge"}},
                                                   {"application/x-huge (larger than 16 MB)"},
                                                   QByteArray("old text")}),
                         [](const auto& info) { return std::string(info.param.name); });

// The session decides the platform. Under a Wayland session whose compositor offers no
// data-control the X11 adapters serve through XWayland, but the hotkey is left to the
// desktop: XWayland reports keys only while one of its own windows has focus.
struct PlatformCase {
    const char* name;
    const char* sessionType;    // XDG_SESSION_TYPE, or null
    const char* waylandDisplay; // WAYLAND_DISPLAY, or null
    bool seesKeys;
    const char* platform;
};

class PlatformChoiceTest : public testing::TestWithParam<PlatformCase> {
protected:
    // The variables are unset after each case so one row's session does not carry over; a null
    // field relies on this to leave its variable unset.
    void TearDown() override {
        qunsetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
    }
};

TEST_P(PlatformChoiceTest, SessionDecidesWhoWatchesTheKeys) {
    const auto& row = GetParam();
    if (row.sessionType) {
        qputenv("XDG_SESSION_TYPE", row.sessionType);
    }
    if (row.waylandDisplay) {
        qputenv("WAYLAND_DISPLAY", row.waylandDisplay);
    }
    QtMainThreadExecutor mainThread;
    test::RecordingLogger logger;
    const auto platform =
        openDesktopPlatform(mainThread, logger, std::filesystem::temp_directory_path() / "none");
    EXPECT_EQ(platform->seesKeys(), row.seesKeys);
    EXPECT_EQ(platform->name(), row.platform);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, PlatformChoiceTest,
    testing::Values(PlatformCase{"X11Session", "x11", nullptr, true, "X11"},
                    PlatformCase{"NoSessionType", nullptr, nullptr, true, "X11"},
                    PlatformCase{"WaylandWithoutDataControl", "wayland", "/nonexistent/wayland-0",
                                 false,
                                 "X11 through XWayland (keys left to the desktop), paste keystroke "
                                 "through the desktop's RemoteDesktop portal"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
