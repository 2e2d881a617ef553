/*
 * Writes log lines on a background thread so callers of log() never touch the disk. log() appends
 * to a shared queue under m_mutex and wakes the worker through m_wake. run() takes the whole queue
 * as one batch, writes it with the lock released while m_writing is set, and signals m_drained
 * once nothing is left, which is what flush() waits for. The destructor raises m_stopping, and the
 * worker drains the queue before it returns. Each line opens the file, appends and closes it
 * again.
 */
#include "AppLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace vantry {

// The worker starts in the last initialiser; m_worker is declared after every member that run()
// uses, so all of them exist before the thread reads them.
AppLogger::AppLogger(std::filesystem::path logFile, Clock clock)
    : m_logFile(std::move(logFile))
    , m_clock(std::move(clock))
    , m_worker([this] { run(); }) {}

AppLogger::~AppLogger() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void AppLogger::log(std::string message) {
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(message));
    }
    m_wake.notify_one();
}

void AppLogger::flush() {
    std::unique_lock lock(m_mutex);
    // An empty queue alone is not enough: run() swaps the queue out before writing, so the queue
    // is empty while a batch is still being written.
    m_drained.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

// A relative or empty XDG_STATE_HOME falls back to HOME. For example, XDG_STATE_HOME="state" with
// HOME=/home/a gives /home/a/.local/state/Vantry/app.log; with HOME unset as well it gives
// /.local/state/Vantry/app.log.
std::filesystem::path AppLogger::defaultLogFile(const Environment& environment) {
    std::filesystem::path stateHome;
    // The XDG rules ignore a relative XDG_STATE_HOME.
    if (const auto found = environment.find("XDG_STATE_HOME");
        found != environment.end() && !found->second.empty() &&
        std::filesystem::path(found->second).is_absolute()) {
        stateHome = found->second;
    } else {
        const auto home = environment.find("HOME");
        stateHome = std::filesystem::path(home != environment.end() ? home->second : "/") /
                    ".local" / "state";
    }
    return stateHome / "Vantry" / "app.log";
}

std::string AppLogger::timestamp(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    // floor rather than a cast keeps the millisecond part within 0 to 999 for times before the
    // epoch. For example, -0.5 s floors to -1 s plus 500 ms, which prints as
    // 1969-12-31T23:59:59.500Z.
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    const std::time_t whole = seconds.count();
    std::tm utc{};
    gmtime_r(&whole, &utc);
    std::array<char, 96> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, static_cast<int>(millis.count()));
    return buffer.data();
}

void AppLogger::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        // The predicate covers spurious wake-ups and a notify sent while the worker was busy
        // writing outside the wait.
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Once m_stopping is set, the loop keeps taking batches and only returns when a wake finds
        // the queue empty.
        if (m_queue.empty()) {
            return; // stopping, and everything has been written
        }
        std::deque<std::string> batch;
        // Swapping out the whole queue holds the lock only briefly, so log() callers do not wait
        // for file I/O.
        batch.swap(m_queue);
        m_writing = true;
        lock.unlock();
        for (const auto& message : batch) {
            write(message);
        }
        lock.lock();
        m_writing = false;
        // If messages arrived during the write, the next pass writes them and sends the
        // notification then.
        if (m_queue.empty()) {
            m_drained.notify_all();
        }
    }
}

void AppLogger::write(const std::string& message) const {
    // The stamp is the moment the line is written, as the log has always recorded.
    std::string line;
    line.reserve(message.size() + 32);
    line += '[';
    line += timestamp(m_clock());
    line += "] ";
    line += message;
    line += '\n';

    std::error_code error;
    // The directory is recreated on every line, so a log folder removed while the program runs
    // comes back on the next line.
    std::filesystem::create_directories(m_logFile.parent_path(), error);
    if (error) {
        return;
    }
    // O_APPEND puts each line at the end with one write, whoever else appends to the file.
    const int fd = ::open(m_logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    // A short write advances past the bytes already written, and EINTR retries. Any other error
    // drops the rest of the line.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

} // namespace vantry
