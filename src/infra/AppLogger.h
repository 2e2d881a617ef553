#pragma once

#include "Environment.h"
#include "core/Logger.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vantry {

// Appends "[<UTC time with milliseconds>Z] <message>\n" lines to the log file. log()
// only queues the message; one worker thread stamps and writes the lines in the order
// they were logged. Any file-system failure drops the line and the next one tries again.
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
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace vantry
