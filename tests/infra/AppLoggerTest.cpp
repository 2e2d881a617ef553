/*
 * Exercises AppLogger from outside: each test logs into a fresh temporary directory, lets the
 * logger leave its scope, and only then reads the file back. The scoping braces matter because the
 * worker thread must finish writing before the read, and the destructor waits for it. The tests
 * pin where the default file lives, the UTC stamp, one escaped line per message, redaction of
 * registered secrets, private permissions, links left alone, and never blocking on a special file.
 */
#include "infra/logging/AppLogger.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace vantry {
namespace {

// getline yields no empty entry after the final '\n', so a file of three terminated lines gives
// exactly three strings.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::istringstream stream(test::readFile(file));
    std::vector<std::string> result;
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

TEST(AppLoggerTest, FirstLineCreatesFoldersAndFile) {
    test::TemporaryDirectory home;
    // With only HOME set the path falls under HOME/.local/state, and none of those folders exist
    // yet; the first log call has to create them.
    const auto file = AppLogger::defaultLogFile({{"HOME", home.path()}});
    EXPECT_EQ(file, home / ".local/state/Vantry/app.log");
    {
        AppLogger logger(file);
        logger.log("Capture: started");
        logger.log("");
        logger.log("two\nlines");
    }
    const auto written = lines(file);
    ASSERT_EQ(written.size(), 3U);
    // The group captures everything after the stamp and its single space, so an empty message
    // captures "".
    const std::regex stamped(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written[0], match, stamped));
    EXPECT_EQ(match[1], "Capture: started");
    ASSERT_TRUE(std::regex_match(written[1], match, stamped));
    EXPECT_EQ(match[1], "");
    ASSERT_TRUE(std::regex_match(written[2], match, stamped));
    EXPECT_EQ(match[1], "two\\nlines"); // one message, one line
}

// An XDG_STATE_HOME that is not absolute is ignored, so "relative" falls back to
// /h/.local/state/Vantry/app.log.
TEST(AppLoggerTest, LogFolderHonoursXdgStateHome) {
    EXPECT_EQ(AppLogger::defaultLogFile({{"HOME", "/h"}, {"XDG_STATE_HOME", "/state"}}),
              "/state/Vantry/app.log");
    EXPECT_EQ(AppLogger::defaultLogFile({{"HOME", "/h"}, {"XDG_STATE_HOME", "relative"}}),
              "/h/.local/state/Vantry/app.log");
}

TEST(AppLoggerTest, TimestampIsUtcWithMilliseconds) {
    using namespace std::chrono;
    // 14h 5min 9s 123ms after midnight prints as 14:05:09.123, and the second case shows that zero
    // milliseconds still print as three digits.
    const sys_time<milliseconds> time = sys_days{year{2025} / 3 / 7} + 14h + 5min + 9s + 123ms;
    EXPECT_EQ(AppLogger::timestamp(time), "2025-03-07T14:05:09.123Z");
    EXPECT_EQ(AppLogger::timestamp(sys_days{year{1999} / 12 / 31} + 0ms),
              "1999-12-31T00:00:00.000Z");
}

// A plain file occupies the folder's place, so creating the folder fails. The test passes as long
// as construction, logging and destruction neither throw nor crash.
TEST(AppLoggerTest, UnwritableFolderDropsLinesSilently) {
    test::TemporaryDirectory home;
    home.write("state/Vantry", "a plain file where the folder should be");
    AppLogger logger(home / "state/Vantry/app.log");
    logger.log("lost");
    SUCCEED();
}

// 4 × 2500 = 10000 lines. Every line must match whole, which rules out interleaving inside a line,
// and the count must be exact, which rules out loss or duplication.
TEST(AppLoggerTest, ManyThreadsKeepEveryLineWholeOnceInOrder) {
    test::TemporaryDirectory home;
    const auto file = home / "app.log";
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2500;
    {
        AppLogger logger(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    logger.log("thread " + std::to_string(t) + " line " + std::to_string(i) +
                               std::string(40, 'x'));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    const auto written = lines(file);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // next[t] is the index that thread t's next line must carry. Threads may interleave with each
    // other, but each thread's own indices must run 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    const std::regex pattern(R"(\[[^\]]+\] thread (\d) line (\d+)x{40})");
    for (const auto& line : written) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        const int thread = std::stoi(match[1]);
        // Within one thread, submission order is file order.
        EXPECT_EQ(std::stoi(match[2]), next[thread]++);
    }
}

TEST(AppLoggerTest, SpecialFileInPlaceOfTheLogIsNeverWaitedOn) {
    // A FIFO with no reader would block whoever opens it for writing, and the logger's
    // destructor (at Quit) waits for the worker: neither may hang.
    test::TemporaryDirectory home;
    const auto file = home / "app.log";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // The logger's whole life runs on another thread, so a hang shows up as the 30 s timeout
    // rather than a stuck test run.
    auto finished = std::async(std::launch::async, [&file] {
        AppLogger logger(file);
        for (int i = 0; i < 1000; ++i) {
            logger.log("queued " + std::to_string(i));
        }
    });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// An existing 0755 folder must end up 0700, and an existing 0644 file must end up 0600.
TEST(AppLoggerTest, FilesArePrivateAndLinksAreNotFollowed) {
    test::TemporaryDirectory home;
    const auto folder = home / "state/Vantry";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const auto file = home.write("state/Vantry/app.log", "");
    ::chmod(file.c_str(), 0644);
    const auto target = home.write("elsewhere", "");
    ::chmod(target.c_str(), 0644);
    {
        AppLogger logger(file);
        logger.log("one");
    }
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // In the second half the log path becomes a symlink to another file. After logging, the target
    // must still be empty and still 0644, so nothing was written or changed through the link.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
    {
        AppLogger logger(file);
        logger.log("two");
    }
    EXPECT_EQ(test::readFile(target), "");
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644U);
}

struct OneLineCase {
    const char* name;
    std::string message;
    std::string written;
};

class OneLineTest : public testing::TestWithParam<OneLineCase> {};

TEST_P(OneLineTest, EachMessageIsOneLineWithoutKeys) {
    test::TemporaryDirectory home;
    const auto file = home / "app.log";
    {
        // A clock that always returns the epoch fixes the stamp, so the whole file can be compared
        // byte for byte.
        AppLogger logger(file, [] { return std::chrono::system_clock::time_point{}; });
        // The second secret holds CR LF, and the KeyWithLineBreak row expects "got [redacted]". So
        // redaction must match the raw message before escaping turns those bytes into text.
        logger.setSecrets({"sk-KEY-1", "proxy\r\nkey"});
        logger.log(GetParam().message);
    }
    EXPECT_EQ(test::readFile(file), "[1970-01-01T00:00:00.000Z] " + GetParam().written + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneLineTest,
    testing::Values(
        OneLineCase{"Plain", "Capture: started", "Capture: started"},
        OneLineCase{"ForgedLine", "bad\n[2030-01-01T00:00:00.000Z] Capture: forged",
                    "bad\\n[2030-01-01T00:00:00.000Z] Capture: forged"},
        OneLineCase{"CarriageReturnAndTab", "a\r\tb", "a\\r\\tb"},
        OneLineCase{"TerminalEscapeAndNul", std::string("\x1b[2J\0x", 6), "\\x1B[2J\\x00x"},
        OneLineCase{"UnicodeLineSeparators", "a\u2028b\u2029c\u0085d", "a\\u2028b\\u2029c\\u0085d"},
        OneLineCase{"EchoedKey", "401: invalid key sk-KEY-1 given",
                    "401: invalid key [redacted] given"},
        OneLineCase{"KeyWithLineBreak", "got proxy\r\nkey", "got [redacted]"},
        OneLineCase{"NonAsciiKept", "Grüße, 日本", "Grüße, 日本"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
