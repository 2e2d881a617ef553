#pragma once

#include "core/Logger.h"
#include "infra/config/Environment.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantry {

// Appends "[<UTC time with milliseconds>Z] <message>\n" lines to the log file. log()
// only queues the message; one worker thread stamps and writes the lines in the order
// they were logged. Any file-system failure drops the line and the next one tries again.
// One message is always one line: control characters and line separators in it are
// written as escapes, and the configured keys as a redaction mark. The file is 0600 in a
// 0700 folder; anything but a regular file in its place (a FIFO, a link) is not written.
class AppLogger final : public Logger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit AppLogger(std::filesystem::path logFile, Clock clock = std::chrono::system_clock::now);
    // Writes what is still queued, then stops the worker.
    ~AppLogger() override;

    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

    void log(std::string message) override;
    // Waits until every line logged so far is written.
    void flush();

    // Keys that must never reach the log, replaced in every later line.
    void setSecrets(std::vector<std::string> secrets);
    // One more such key, e.g. one read from or saved to the keyring while running.
    void addSecret(std::string secret);
    // message with control characters, U+0085, U+2028 and U+2029 escaped ("\n", "\x1B",
    // "\u2028"), so it fits on one line.
    static std::string escapedForOneLine(std::string_view message);

    const std::filesystem::path& logFileURL() const { return m_logFile; }

    // $XDG_STATE_HOME/Vantry/app.log, with XDG_STATE_HOME defaulting to ~/.local/state.
    static std::filesystem::path defaultLogFile(const Environment& environment);

    // "2025-03-07T14:05:09.123Z".
    static std::string timestamp(std::chrono::system_clock::time_point time);

private:
    void run();
    void write(const std::string& message) const;

    const std::filesystem::path m_logFile;
    const Clock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    bool m_writing = false;
    std::deque<std::string> m_queue;
    std::vector<std::string> m_secrets;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace vantry
