// The real program under Xvfb: hold right Option while speech plays into the virtual
// microphone, let go, and the direct backend's transcript (from a loopback server) lands
// in a text field of another process, with the clipboard as it was.
#include "infra/storage/QSettingsUserDefaults.h"
#include "infra/storage/TranscriptionHistoryStore.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/Processes.h"
#include "support/TemporaryDirectory.h"
#include "support/VantryProcess.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <thread>

namespace vantry {
namespace {

using namespace std::chrono;

constexpr unsigned kAltR = 108;
const std::string kTranscript = "Hello from the loopback server.";

class EndToEndTest : public testing::Test {
protected:
    test::TemporaryDirectory home;
    test::LoopbackHttpServer server;
    QProcess vantry;
    QProcess target;
    QString targetOutput;

    void SetUp() override {
        server.respond(200, R"({"text":")" + kTranscript + R"(","language_code":"en"})");
        QProcessEnvironment environment =
            test::vantryEnvironment(home, server.baseUrl(), QStringLiteral("e2e-key"));
        environment.insert("TMPDIR", QString::fromStdString(home.path()));
        ASSERT_TRUE(test::startVantry(vantry, home, environment));
        // With no tray on this display the dashboard opens: wait for it.
        ASSERT_TRUE(test::pumpUntil([] {
            return std::system("xdotool search --name '^Vantry$' >/dev/null 2>&1") == 0;
        })) << "vantry did not open its window";

        target.start(QStringLiteral(VANTRY_PASTE_TARGET), {"--own-clipboard"});
        ASSERT_TRUE(test::pumpUntil([&] { return output().contains("ready"); }))
            << "the text field did not get the focus";
    }

    void TearDown() override {
        vantry.terminate();
        vantry.waitForFinished(5000);
        target.kill();
        target.waitForFinished();
    }

    QString output() {
        targetOutput += QString::fromUtf8(target.readAllStandardOutput());
        return targetOutput;
    }
    std::string log() { return test::readFile(home / "state/Vantry/app.log"); }
    std::string clipboard(const std::string& format) {
        return test::commandOutput("xclip -selection clipboard -o -t " + format + " 2>/dev/null");
    }

    // Holds right Option while a sentence plays into the microphone; returns the hold time.
    double dictate() {
        const auto speech = home / "speech.wav";
        std::system(("espeak-ng -w '" + speech.string() + "' 'Please write this down.'").c_str());
        test::XTestKeyboard keyboard;
        const auto start = steady_clock::now();
        keyboard.press(kAltR);
        std::system(("paplay --device=virtmic_sink '" + speech.string() + "'").c_str());
        std::this_thread::sleep_for(milliseconds(200));
        keyboard.release(kAltR);
        return duration<double>(steady_clock::now() - start).count();
    }
};

TEST_F(EndToEndTest, DictationLandsInTheFocusedFieldAndFailuresBlockUntilCleared) {
    const std::string clipboardBefore = clipboard("text/html");
    const std::string imageBefore = clipboard("image/png");

    const double held = dictate();
    ASSERT_TRUE(test::pumpUntil([&] {
        return output().contains(QString::fromStdString("text:" + kTranscript));
    })) << "the field never received the transcript; log:\n"
        << log();

    // The backend got the whole recording as AAC in MPEG-4.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("xi-api-key"), "e2e-key");
    const auto& file = requests[0].parts.back();
    EXPECT_EQ(file.contentType, "audio/mp4");
    const auto uploaded = home.write("uploaded.m4a", file.content);
    EXPECT_EQ(
        test::commandOutput(
            "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" +
            uploaded.string() + "'"),
        "aac\n");
    const double uploadedSeconds = std::stod(test::commandOutput(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + uploaded.string() + "'"));
    EXPECT_NEAR(uploadedSeconds, held, 0.25);

    // The clipboard is the user's again, and the entry is in the history on disk.
    EXPECT_TRUE(
        test::pumpUntil([&] { return clipboard("text/html") == clipboardBefore; }, seconds(5)));
    EXPECT_EQ(clipboard("image/png"), imageBefore);
    QSettingsUserDefaults stored(home / "config/Vantry/Vantry.conf");
    const auto history = TranscriptionHistoryStore::decode(
        stored.data(TranscriptionHistoryStore::kKey).value_or(""));
    ASSERT_TRUE(history && !history->empty());
    EXPECT_EQ(history->front().text, kTranscript);

    const std::string lines = log();
    for (const char* expected :
         {"] Capture: start requested\n",
          "] Recorder: started with AAC/m4a@44.1k, output=", "] Capture: recording started\n",
          "] Capture: finish requested\n", "] Recorder: stopped successfully, output=",
          "] Capture: transcription success (31 chars)\n"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " missing from\n"
                                                           << lines;
    }

    // A failing backend: the capture ends in error and the hotkey rests until cleared.
    server.respond(500, "");
    dictate();
    const std::string failure =
        "] Capture: finish failed: ElevenLabs request failed (500): Unknown upstream error\n";
    // The failure's last line: its recording was kept for a retry.
    ASSERT_TRUE(test::pumpUntil([&] {
        return log().find(failure) != std::string::npos &&
               log().find("] Capture: recording kept for a retry (1 kept)\n") != std::string::npos;
    })) << log();
    const std::string logBefore = log();
    test::XTestKeyboard keyboard;
    keyboard.tap(kAltR);
    std::this_thread::sleep_for(milliseconds(500)); // give an (unwanted) capture time to start
    EXPECT_EQ(log(), logBefore) << "a press was not ignored while in error";
    EXPECT_EQ(server.requests().size(), 4U) << "the failing upload is tried three times";
}

} // namespace
} // namespace vantry
