// The paste against real applications of a Linux desktop: terminals running `cat > file`,
// a Qt text field under four keyboard layouts, and slow applications while a clipboard
// manager reads every new clipboard.
#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/hotkeys/GlobalHotkeyMonitor.h"
#include "infra/paste/ClipboardPaster.h"
#include "infra/x11/X11AccessibilityPermissionService.h"
#include "infra/x11/X11KeyEventSource.h"
#include "infra/x11/X11Pasteboard.h"
#include "infra/x11/XTestKeystrokeSender.h"
#include "support/NamedCase.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"
#include "support/XTestKeyboard.h"
#include "x11/DesktopApplication.h"
#include "x11/PasteTargetProcess.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vantry {
namespace {

using test::DesktopApplication;
using test::onWorker;
using test::PasteTarget;
using test::PrintTo;
using test::pumpUntil;
using test::readClipboard;
using namespace std::chrono;

// Reads the whole file as bytes. A file that is missing or unreadable yields an empty string.
std::string fileContent(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The paster as the program builds it, on the real clipboard and keyboard.
struct RealPaster {
    // Declared before the pasteboard, because members are built in declaration order and the
    // pasteboard's initializer takes this executor.
    QtMainThreadExecutor mainThread;
    X11Pasteboard pasteboard{mainThread};
    XTestKeystrokeSender keystrokes;
    X11AccessibilityPermissionService permission;
    test::RecordingLogger logger;
    // Built last, once every service it refers to is constructed.
    ClipboardPaster paster;

    // A default Timing gives the paster its ordinary waits.
    explicit RealPaster(ClipboardPaster::Timing timing = {})
        : paster(pasteboard, keystrokes, permission, logger, timing) {}
    void paste(const std::string& text) {
        onWorker([&] { paster.paste(text); });
    }
};

struct TerminalCase {
    const char* name;
    // The executable that is started, found by name on the search path.
    const char* program;
    // The arguments that make it run `sh -c <command>`, with %1 for the command.
    QStringList arguments;
};

class TerminalPasteTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalPasteTest, ExactTextArrivesInCat) {
    const auto& c = GetParam();
    test::TemporaryDirectory directory;
    const auto file = directory / "typed";
    // The redirection makes the shell create the file before cat reads anything, which marks the
    // terminal as ready.
    const QString command = QStringLiteral("cat > %1").arg(QString::fromStdString(file.string()));
    QStringList arguments;
    for (const QString& argument : c.arguments) {
        // Each argument is copied first, because replace edits in place and the loop variable is
        // const.
        arguments << QString(argument).replace("%1", command);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the accessibility bridge out of the terminals' start.
    environment.insert("NO_AT_BRIDGE", "1");
    DesktopApplication terminal(c.program, arguments, environment);
    ASSERT_TRUE(terminal.window()) << "no window of " << c.program;
    // Up to a minute for the terminal to start and its shell to create the file.
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); }, seconds(60)));
    ASSERT_TRUE(terminal.focus());

    RealPaster real; // "Automatic"
    real.paste("dictated into a terminal: it's $HOME & more");
    test::XTestKeyboard keyboard;
    // The terminal delivers the typed line to cat only once Return arrives, so the file stays
    // empty until then.
    keyboard.tap(36); // Return ends the line, and cat writes it
    // The newline in the expectation is the one that Return produced.
    const std::string expected = "dictated into a terminal: it's $HOME & more\n";
    EXPECT_TRUE(pumpUntil([&] { return fileContent(file) == expected; }, seconds(30)))
        << "cat received: " << testing::PrintToString(fileContent(file));
}

// Xterm and Xfce4Terminal take the command as separate arguments; LXTerminal takes one string, so
// %1 sits inside single quotes there. Each test is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalPasteTest,
                         testing::Values(TerminalCase{"Xterm", "xterm", {"-e", "sh", "-c", "%1"}},
                                         TerminalCase{"Xfce4Terminal",
                                                      "xfce4-terminal",
                                                      {"--disable-server", "-x", "sh", "-c", "%1"}},
                                         TerminalCase{
                                             "LXTerminal", "lxterminal", {"-e", "sh -c '%1'"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// One text field for all layouts; each paste adds a word to its end.
class LayoutPasteTest : public testing::TestWithParam<const char*> {
protected:
    // The suite shares one field, so every layout's paste appends to the same text.
    static void SetUpTestSuite() { target = new PasteTarget(/*ownClipboard=*/false); }
    static void TearDownTestSuite() {
        delete target;
        target = nullptr;
        // Puts the US layout back for the tests that run after this suite.
        std::system("setxkbmap us");
    }
    static PasteTarget* target;
};

PasteTarget* LayoutPasteTest::target = nullptr;

TEST_P(LayoutPasteTest, ControlVIsTheKeyThatTypesV) {
    // The parameter goes raw onto the setxkbmap command line, so a value such as "-layout us
    // -variant dvorak" passes options.
    ASSERT_EQ(std::system((std::string("setxkbmap ") + GetParam()).c_str()), 0);
    RealPaster real;
    // Control+V is forced here, since the point is which key the paster presses for V under each
    // layout.
    real.paster.setPasteKeys(PasteKeys::controlV);
    // Each layout pastes its own bracketed word, e.g. "[de]", or "[-layout us -variant dvorak]"
    // for Dvorak.
    const QString word = QStringLiteral("[%1]").arg(QString::fromUtf8(GetParam()));
    real.paste(word.toStdString());
    // The field's text keeps earlier words, so a "text:" line only has to end with this layout's
    // word.
    EXPECT_TRUE(pumpUntil(
        [&] {
            const QStringList lines = target->output().split('\n');
            return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return line.startsWith("text:") && line.endsWith(word);
            });
        },
        seconds(20)))
        << target->output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutPasteTest,
                         testing::Values("us", "-layout us -variant dvorak", "de", "fr"),
                         [](const auto& info) {
                             const std::string layout = info.param;
                             // Any value other than the three plain layouts gets the name
                             // UsDvorak.
                             return layout == "us"   ? std::string("Us")
                                    : layout == "de" ? std::string("De")
                                    : layout == "fr" ? std::string("Fr")
                                                     : std::string("UsDvorak");
                         });

// CopyQ, with settings of its own, running for the whole suite: it reads every new
// clipboard at once and keeps it in its history.
class ClipboardManagerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        settings = new test::TemporaryDirectory;
        environment = QProcessEnvironment::systemEnvironment();
        // Settings and configuration both go to the temporary directory, so this CopyQ starts from
        // settings of its own and not from the user's.
        environment.insert("COPYQ_SETTINGS_PATH",
                           QString::fromStdString(settings->path().string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(settings->path().string()));
        copyQ = new DesktopApplication("copyq", {}, environment);
        // CopyQ counts as started once its command-line client gets an answer to "count"; up to a
        // minute is allowed.
        ASSERT_TRUE(pumpUntil([] { return copyq({"count"}).has_value(); }, seconds(60)))
            << "CopyQ did not start";
    }
    static void TearDownTestSuite() {
        // CopyQ is stopped before its settings directory is deleted.
        delete copyQ;
        delete settings;
    }
    static std::optional<QString> copyq(const QStringList& arguments) {
        // The same environment lets the client reach the server that was started with these
        // settings.
        return test::runCommand("copyq", arguments, seconds(30), environment);
    }
    // Every text in CopyQ's history, once it has taken in a marker put on the clipboard
    // after everything else; nothing when it never does.
    static QStringList historyAfterCopying(RealPaster& real, const std::string& marker) {
        // The marker is copied after everything else, so once CopyQ holds it as its newest item,
        // earlier clipboards have been taken in too.
        real.pasteboard.setText(marker);
        QStringList history;
        const bool seen = pumpUntil(
            [&] {
                // The script joins every history item as text with "\n--\n" between them, newest
                // first.
                const auto all = copyq({"eval", "--",
                                        "var r=[]; for (var i=0;i<size();++i) r.push(str(read(i)));"
                                        " r.join('\\n--\\n')"});
                // copyq ends its output with a line feed.
                history =
                    all ? all->chopped(all->endsWith('\n') ? 1 : 0).split("\n--\n") : QStringList{};
                // The marker must be at the top of the history, which holds the newest item first.
                return !history.isEmpty() && history.first() == QString::fromStdString(marker);
            },
            seconds(30));
        // An empty list means the marker never arrived, so callers assert against it.
        return seen ? history : QStringList{};
    }

    static test::TemporaryDirectory* settings;
    static QProcessEnvironment environment;
    static DesktopApplication* copyQ;
};

test::TemporaryDirectory* ClipboardManagerTest::settings = nullptr;
QProcessEnvironment ClipboardManagerTest::environment;
DesktopApplication* ClipboardManagerTest::copyQ = nullptr;

TEST_F(ClipboardManagerTest, SlowApplicationsPasteTheDictationWhileCopyQReadsEveryClipboard) {
    // CopyQ reads the text at once; the restore must wait for the application in front,
    // which reads only 300 ms or 900 ms after the keystroke.
    for (const int delay : {300, 900}) {
        PasteTarget target(/*ownClipboard=*/true, delay);
        // The minimum wait of 120 ms is below both read delays, so restoring after the minimum
        // alone would hand the field the old clipboard; the 5 s maximum covers 900 ms.
        RealPaster real({.minimumWait = milliseconds(120), .maximumWait = seconds(5)});
        const std::string text = "read " + std::to_string(delay) + " ms late";
        real.paste(text);
        EXPECT_TRUE(target.waitForLine(QString::fromStdString("text:" + text)))
            << target.output().toStdString();
        // Not even briefly was the old clipboard pasted instead of the dictation.
        EXPECT_FALSE(target.output().contains("text:clipboard before"));
        // After the paste the clipboard again holds the content it had before.
        EXPECT_EQ(readClipboard("text/plain"), QByteArray("clipboard before"));
    }
}

TEST_F(ClipboardManagerTest, TranscriptStaysOutOfCopyQHistory) {
    PasteTarget target(/*ownClipboard=*/false);
    RealPaster real;
    std::string content;
    for (int i = 0; i < 3; ++i) {
        // The semicolon ends each text, and the field holds every text pasted so far joined
        // together.
        const std::string text = "private dictation " + std::to_string(i) + ";";
        real.paste(text);
        content += text;
        ASSERT_TRUE(target.waitForLine(QString::fromStdString("text:" + content)));
        // A marker unique to each round keeps an earlier round's marker from passing as this
        // round's.
        const QStringList history = historyAfterCopying(real, "marker " + std::to_string(i));
        ASSERT_FALSE(history.isEmpty());
        EXPECT_FALSE(history.contains(QString::fromStdString(text)))
            << history.join(" | ").toStdString();
    }
}

// Firefox under a window manager, showing a text area whose content is the window title.
class BrowserTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        directory = new test::TemporaryDirectory;
        // The title starts as "ready" and then follows the text area's content behind "text:", so
        // the test reads the field through the window title.
        const auto page = directory->write(
            "page.html", "<!doctype html><title>ready</title><textarea id=t autofocus "
                         "oninput=\"document.title='text:'+this.value\"></textarea>");
        // The profile's preferences turn off the default-browser check, the welcome page, data
        // reporting and automatic updates.
        directory->write("profile/user.js",
                         "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                         "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                         "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                         "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                         "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                         "user_pref(\"app.update.auto\", false);\n");
        // A window manager, which xdotool's windowactivate needs in order to raise and focus
        // Firefox.
        windowManager = new DesktopApplication("openbox", {"--sm-disable"});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home of its own keeps the browser away from the user's files.
        environment.insert("HOME", QString::fromStdString(directory->path().string()));
        environment.insert("NO_AT_BRIDGE", "1");
        environment.insert("MOZ_CRASHREPORTER_DISABLE", "1");
        // --no-remote makes this a new Firefox instance, not a request to one already running.
        browser = new DesktopApplication("firefox-esr",
                                         {"--no-remote", "--profile",
                                          QString::fromStdString((*directory / "profile").string()),
                                          QString::fromStdString("file://" + page.string())},
                                         environment);
    }
    static void TearDownTestSuite() {
        // The browser goes before the window manager, and both before the directory they use.
        delete browser;
        delete windowManager;
        delete directory;
        // Leave a desktop without a window manager, as the other tests expect: no claims of
        // one on the root window, and the focus following the pointer again.
        Display* display = XOpenDisplay(nullptr);
        for (const char* name :
             {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"}) {
            // Removes the root-window properties that openbox set while it ran.
            XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False));
        }
        // Focus follows the pointer again, as on a desktop without a window manager.
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XCloseDisplay(display);
    }
    static QString title() {
        const auto window = browser->window();
        // The title is empty when there is no window or xdotool fails.
        return window ? test::runCommand("xdotool", {"getwindowname", *window}).value_or("")
                      : QString();
    }

    static test::TemporaryDirectory* directory;
    static DesktopApplication* windowManager;
    static DesktopApplication* browser;
};

test::TemporaryDirectory* BrowserTest::directory = nullptr;
DesktopApplication* BrowserTest::windowManager = nullptr;
DesktopApplication* BrowserTest::browser = nullptr;

TEST_F(BrowserTest, ReleasingARightAltHotkeyOpensNoMenuBeforeThePaste) {
    ASSERT_TRUE(browser->window()) << "Firefox showed no window";
    // startsWith tolerates anything the browser appends to the page title; up to two minutes are
    // allowed for a slow start.
    ASSERT_TRUE(pumpUntil([] { return title().startsWith("ready"); }, seconds(120)))
        << title().toStdString();
    ASSERT_TRUE(
        test::runCommand("xdotool", {"windowactivate", "--sync", *browser->window()}, seconds(30)));

    const auto source = X11KeyEventSource::open();
    ASSERT_TRUE(source);
    QtMainThreadExecutor mainThread;
    // Right Alt alone as the hotkey, with empty press and release callbacks: only the monitor's
    // handling of the key matters here.
    auto monitor = GlobalHotkeyMonitor::create(
        *source, mainThread, KeyboardShortcut(61, {ShortcutModifier::option}, true), {}, {});
    monitor->start();
    test::XTestKeyboard keyboard;
    RealPaster real;
    real.paster.setPasteKeys(PasteKeys::controlV);
    std::string content;
    // As in use: the hotkey held a while, let go, the transcript pasted a moment later.
    // Each Alt tap that Firefox sees alone toggles its menu bar, which takes the paste.
    for (int i = 0; i < 4; ++i) {
        // Keycode 108 is Alt_R, held for 400 ms.
        keyboard.press(108);
        // A predicate that is never true turns pumpUntil into a wait that keeps the event loop
        // running.
        pumpUntil([] { return false; }, milliseconds(400));
        keyboard.release(108);
        pumpUntil([] { return false; }, milliseconds(300));
        const std::string word = "word" + std::to_string(i) + " ";
        // Each word ends in a space, and the title holds every word pasted so far.
        real.paste(word);
        content += word;
        EXPECT_TRUE(
            pumpUntil([&] { return title().startsWith(QString::fromStdString("text:" + content)); },
                      seconds(20)))
            << "title: " << title().toStdString();
    }
}

} // namespace
} // namespace vantry
