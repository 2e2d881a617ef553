// The Wayland adapters against a real headless sway: the data-control clipboard read and
// written as other programs see it (wl-paste), and the paste keystroke of the virtual
// keyboard reaching a native Wayland text field in another process.
#include "infra/paste/ClipboardPaster.h"
#include "infra/wayland/WaylandPlatform.h"
#include "support/EventLoop.h"
#include "support/RecordingLogger.h"
#include "wayland/SwaySession.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <thread>

namespace vantry {
namespace {

using namespace std::chrono;

class WaylandPasteTest : public testing::Test {
protected:
    std::unique_ptr<test::SwaySession> sway;
    std::unique_ptr<WaylandPlatform> platform;

    void SetUp() override {
        if (!test::SwaySession::user()) {
            GTEST_SKIP() << "needs root and the test services' user (VANTRY_TEST_USER)";
        }
        sway = std::make_unique<test::SwaySession>();
        // Set before the platform opens, so that a connection taken from the environment reaches
        // this test's own compositor socket and no other.
        qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(sway->socketPath().string()));
        platform = WaylandPlatform::open();
        // A null platform here stops the test before any body runs, so no test has to check for
        // it.
        ASSERT_NE(platform, nullptr);
    }
    void TearDown() override {
        // The platform is released before the variable goes and before the fixture's sway member
        // is destroyed, so the connection closes while its compositor still runs.
        platform.reset();
        qunsetenv("WAYLAND_DISPLAY");
    }

    // Runs inside the session, so it reads what any other client of that compositor would read;
    // the tests treat no value as an empty clipboard.
    std::optional<std::string> paste(const QStringList& arguments) {
        return sway->run("wl-paste", arguments);
    }
    QStringList offered() {
        // A failed listing becomes an empty list, so a poll on the count keeps waiting instead of
        // failing on an absent value.
        return QString::fromStdString(paste({"-l"}).value_or("")).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(WaylandPasteTest, SnapshotComesBackWithEveryFormatAndEmptyClears) {
    // The platform's name must mention the wlr data-control manager, which shows it bound that
    // global.
    EXPECT_NE(platform->name().find("zwlr_data_control_manager_v1"), std::string::npos);
    // The explicit length of 11 keeps the bytes that follow the embedded NUL, which a plain
    // literal would drop.
    const std::string binary("\x00\x01\x02\xff binary", 11);
    // Three types, one of them binary, and an empty second member: nothing is marked as not saved.
    const PasteboardSnapshot before{{{"text/plain", "clipboard before"},
                                     {"text/html", "<b>clipboard</b> before"},
                                     {"application/x-vantry-test", binary}},
                                    {}};
    platform->pasteboard().restore(before);
    // The restore need not show up at once to another client, so the test polls until all three
    // types are listed; on failure it prints what was offered.
    EXPECT_TRUE(test::pumpUntil([&] { return offered().size() == 3; }))
        << offered().join(',').toStdString();
    // "-n" stops wl-paste from adding a newline, so the content compares byte for byte.
    EXPECT_EQ(paste({"-n", "-t", "text/html"}), "<b>clipboard</b> before");
    EXPECT_EQ(paste({"-n", "-t", "application/x-vantry-test"}), binary);

    // Read back by a second connection, as the next capture would after a restart.
    const auto other = WaylandPlatform::open();
    ASSERT_NE(other, nullptr);
    const PasteboardSnapshot read = other->pasteboard().capture();
    EXPECT_TRUE(read.notSaved.empty());
    auto formats = read.formats;
    // The two sides are sorted before the comparison, because capture may list the types in
    // another order than restore got them.
    std::sort(formats.begin(), formats.end());
    auto expected = before.formats;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(formats, expected);

    // Restoring an empty snapshot must leave nothing to paste; the poll waits until wl-paste finds
    // no content.
    platform->pasteboard().restore({});
    EXPECT_TRUE(test::pumpUntil([&] { return !paste({"-n"}).has_value(); }))
        << "an empty snapshot left " << paste({"-n"}).value_or("");
}

// Another program's large clipboard, well past a pipe's 64 kB buffer, is read whole:
// nothing cut short would be restored after the paste.
TEST_F(WaylandPasteTest, LargeClipboardOfAnotherProgramIsSnapshotWhole) {
    std::string large;
    // Lines of about 30 bytes are added until the text reaches 1 MiB, so the result ends just past
    // 1024 * 1024 bytes.
    for (int line = 0; large.size() < 1024 * 1024; ++line) {
        large += "line " + std::to_string(line) + " of a large clipboard\n";
    }
    QProcess owner;
    // With --foreground, wl-copy stays in the foreground serving the clipboard. It takes the
    // content from its standard input.
    sway->start(owner, "wl-copy", {"--foreground", "--type", "text/plain"}, sway->environment());
    owner.write(large.data(), static_cast<qint64>(large.size()));
    // Closing standard input ends the content; only then does wl-copy offer it.
    owner.closeWriteChannel();
    ASSERT_TRUE(test::pumpUntil([&] { return offered().contains("text/plain"); }))
        << offered().join(',').toStdString();

    const PasteboardSnapshot read = platform->pasteboard().capture();
    // The front of notSaved is only streamed when the check fails, so the list is not empty
    // whenever it is read.
    EXPECT_TRUE(read.notSaved.empty()) << read.notSaved.front();
    const auto text = std::find_if(read.formats.begin(), read.formats.end(),
                                   [](const auto& format) { return format.first == "text/plain"; });
    ASSERT_NE(text, read.formats.end());
    // The sizes are compared first for a readable failure; the next line uses a plain == so a
    // mismatch does not print a megabyte twice.
    EXPECT_EQ(text->second.size(), large.size());
    EXPECT_TRUE(text->second == large);

    owner.kill();
    owner.waitForFinished();
}

TEST_F(WaylandPasteTest, TransientTextIsMarkedForClipboardManagersAndTellsItsReads) {
    std::atomic<int> reads{0};
    platform->pasteboard().setTransientText(
        "only a moment", [&](std::optional<std::uint32_t>) { ++reads; }, false);
    EXPECT_TRUE(offered().contains("x-kde-passwordManagerHint"));
    // Clipboard managers see this type and skip the entry; its content is the literal "secret".
    EXPECT_EQ(paste({"-n", "-t", "x-kde-passwordManagerHint"}), "secret");
    EXPECT_EQ(reads.load(), 0); // the hint is not the text
    EXPECT_EQ(paste({"-n"}), "only a moment");
    // At least one read, not exactly one, so more than one callback per paste is tolerated.
    EXPECT_GE(reads.load(), 1);

    // For Shift+Insert the text is the primary selection too, until it is dropped.
    platform->pasteboard().setTransientText("also primary", nullptr, true);
    EXPECT_EQ(paste({"-n", "--primary"}), "also primary");
    platform->pasteboard().dropTransientPrimarySelection();
    EXPECT_TRUE(test::pumpUntil([&] { return !paste({"-n", "--primary"}).has_value(); }));
    // Dropping the primary selection leaves the regular clipboard holding the same text.
    EXPECT_EQ(paste({"-n"}), "also primary");

    // Plain text replaces the transient one, and the manager hint goes with it.
    platform->pasteboard().setText("kept");
    EXPECT_FALSE(offered().contains("x-kde-passwordManagerHint"));
    EXPECT_EQ(paste({"-n"}), "kept");
}

// The whole paste: the text typed into the focused field by Control+V from the virtual
// keyboard, and the user's clipboard (from wl-copy) back afterwards.
TEST_F(WaylandPasteTest, PasteReachesTheFocusedFieldAndTheClipboardIsRestored) {
    QProcess owner;
    // Here the content is given as an argument, not on standard input.
    sway->start(owner, "wl-copy", {"--foreground", "clipboard before"}, sway->environment());
    ASSERT_TRUE(test::pumpUntil([&] { return paste({"-n"}) == "clipboard before"; }));
    QProcess field;
    // The target prints "ready" once its field has focus, and "text:" followed by the field's
    // content after each change.
    sway->start(field, VANTRY_PASTE_TARGET, {}, sway->environment());
    QString output;
    // Standard output is appended across polls, because each read consumes what it returns; a
    // whole line must match, not just a part.
    const auto fieldSays = [&](const QString& line) {
        return test::pumpUntil([&] {
            output += QString::fromUtf8(field.readAllStandardOutput());
            return output.split('\n').contains(line);
        });
    };
    ASSERT_TRUE(fieldSays("ready"));

    test::RecordingLogger logger;
    ClipboardPaster paster(platform->pasteboard(), platform->keystrokes(), platform->permission(),
                           logger);
    ASSERT_TRUE(platform->permission().isTrusted());
    std::atomic<bool> done{false};
    // The paste runs on its own thread, so this thread is free to pump events and read the field
    // while the paste waits on the keystroke and the restore.
    std::thread worker([&] {
        paster.paste("Dictated on Wayland");
        done = true;
    });
    EXPECT_TRUE(fieldSays("text:Dictated on Wayland")) << output.toStdString();
    EXPECT_TRUE(test::pumpUntil([&] { return done.load(); }));
    worker.join();
    // The paster logs nothing on a paste that succeeds; the first line is shown otherwise.
    EXPECT_TRUE(logger.lines().empty()) << logger.lines().front();
    // The earlier wl-copy content must be back once the paste has returned.
    EXPECT_EQ(paste({"-n"}), "clipboard before");

    field.kill();
    field.waitForFinished();
    owner.kill();
    owner.waitForFinished();
}

} // namespace
} // namespace vantry
