/*
 * Runs the store-crash child 200 times against one conf file, with its stdout going into a pipe.
 * Each run waits for a random 1 to 40 reported rounds, kills the child with SIGKILL, then reopens
 * the file. Settings and history must both decode and hold a round at least as new as the last one
 * reported. The child carries on from the round number stored in the file, so numbers rise across
 * runs. LineReader turns the pipe bytes into round numbers, and the fixed seed makes the kill
 * points repeat.
 */
#include "infra/storage/AppSettings.h"
#include "infra/storage/QSettingsUserDefaults.h"
#include "infra/storage/SettingsStore.h"
#include "infra/storage/TranscriptionHistoryStore.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace vantry {
namespace {

// Reads whole lines from the child's stdout.
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd) {}
    // Returns a line already buffered before reading more. It reads in 256-byte chunks until a
    // newline arrives and gives nullopt on end of file or a read error.
    std::optional<long> next() {
        while (true) {
            if (const auto newline = m_buffer.find('\n'); newline != std::string::npos) {
                const long value = std::stol(m_buffer.substr(0, newline));
                // Only the parsed line and its newline are dropped; any partial next line stays
                // for the next call.
                m_buffer.erase(0, newline + 1);
                return value;
            }
            char chunk[256];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

// Each child continues the round numbers stored in the file, so a kill that lost a save
// the child had reported complete shows as a stored round below the last one reported.
TEST(StoreCrashTest, KilledWriterNeverLeavesATornRecordNorLosesACompletedSave) {
    test::TemporaryDirectory directory;
    const auto file = directory / "Vantry.conf";
    // A fixed seed gives the same sequence of kill points on every run of the test.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> roundsBeforeKill(1, 40);

    for (int run = 0; run < 200; ++run) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execl(VANTRY_STORE_CRASH_CHILD, VANTRY_STORE_CRASH_CHILD, file.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        LineReader reader(pipeFds[0]);
        const int wanted = roundsBeforeKill(random);
        std::optional<long> lastCompleted;
        // Each line is a round the child reported complete, with both settings and history saved.
        for (int i = 0; i < wanted; ++i) {
            lastCompleted = reader.next();
            ASSERT_TRUE(lastCompleted.has_value()) << "child ended early in run " << run;
        }
        ::kill(child, SIGKILL);
        // Reaping the child before reading the file means it can no longer be writing.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);

        QSettingsUserDefaults defaults(file);
        const auto settingsBytes = defaults.data(SettingsStore::kKey);
        ASSERT_TRUE(settingsBytes.has_value()) << "run " << run;
        const auto settings = AppSettings::fromJson(*settingsBytes);
        ASSERT_TRUE(settings.has_value()) << "torn settings in run " << run;
        // userContext is "round N " plus padding. substr(6) skips "round ", and stol stops at the
        // space after N.
        const long savedRound = std::stol(settings->userContext.substr(6));
        // The saved round may be higher than the last one read, since the child can finish more
        // rounds before the kill lands.
        EXPECT_GE(savedRound, *lastCompleted) << "run " << run;

        const auto historyBytes = defaults.data(TranscriptionHistoryStore::kKey);
        ASSERT_TRUE(historyBytes.has_value());
        const auto history = TranscriptionHistoryStore::decode(*historyBytes);
        ASSERT_TRUE(history.has_value()) << "torn history in run " << run;
        ASSERT_FALSE(history->empty());
        EXPECT_LE(history->size(), TranscriptionHistoryStore::kMaxItems);
        // The front item is the newest, so its round must also be at least the last one reported.
        EXPECT_GE(std::stol(history->front().text.substr(6)), *lastCompleted);
    }
}

} // namespace
} // namespace vantry
