#include "infra/AppLogger.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace vantry {
namespace {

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
    const auto file = AppLogger::defaultLogFile({{"HOME", home.path()}});
    EXPECT_EQ(file, home / ".local/state/Vantry/app.log");
    {
        AppLogger logger(file);
        logger.log("Capture: started");
        logger.log("");
        logger.log("two\nlines");
    }
    const auto written = lines(file);
    ASSERT_EQ(written.size(), 4U);
    const std::regex stamped(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written[0], match, stamped));
    EXPECT_EQ(match[1], "Capture: started");
    ASSERT_TRUE(std::regex_match(written[1], match, stamped));
    EXPECT_EQ(match[1], "");
    EXPECT_EQ(written[3], "lines"); // the line break inside a message goes in unaltered
}

TEST(AppLoggerTest, LogFolderHonoursXdgStateHome) {
    EXPECT_EQ(AppLogger::defaultLogFile({{"HOME", "/h"}, {"XDG_STATE_HOME", "/state"}}),
              "/state/Vantry/app.log");
    EXPECT_EQ(AppLogger::defaultLogFile({{"HOME", "/h"}, {"XDG_STATE_HOME", "relative"}}),
              "/h/.local/state/Vantry/app.log");
}

TEST(AppLoggerTest, TimestampIsUtcWithMilliseconds) {
    using namespace std::chrono;
    const sys_time<milliseconds> time = sys_days{year{2025} / 3 / 7} + 14h + 5min + 9s + 123ms;
    EXPECT_EQ(AppLogger::timestamp(time), "2025-03-07T14:05:09.123Z");
    EXPECT_EQ(AppLogger::timestamp(sys_days{year{1999} / 12 / 31} + 0ms),
              "1999-12-31T00:00:00.000Z");
}

TEST(AppLoggerTest, UnwritableFolderDropsLinesSilently) {
    test::TemporaryDirectory home;
    home.write("state/Vantry", "a plain file where the folder should be");
    AppLogger logger(home / "state/Vantry/app.log");
    logger.log("lost");
    SUCCEED();
}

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

TEST(AppLoggerTest, CallerNeverWaitsOnTheFile) {
    // A FIFO with no reader blocks whoever opens it for writing: only the worker may block.
    test::TemporaryDirectory home;
    const auto file = home / "app.log";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto logger = std::make_unique<AppLogger>(file);
    for (int i = 0; i < 1000; ++i) {
        logger->log("queued " + std::to_string(i));
    }
    // Reaching this point proves log() returned while the writer was stuck in open().
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETFL, 0);
    // Our own write end keeps the reader from seeing end-of-file between the logger's lines.
    const int keepOpen = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(keepOpen, 0);
    std::size_t newlines = 0;
    std::thread drain([&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0) {
            newlines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
        }
    });
    logger.reset(); // writes everything still queued
    ::close(keepOpen);
    drain.join();
    ::close(reader);
    EXPECT_EQ(newlines, 1000U);
}

} // namespace
} // namespace vantry
