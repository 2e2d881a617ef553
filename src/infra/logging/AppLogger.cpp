/*
 * Writes log lines asynchronously. log() pushes each message onto a mutex-guarded queue and wakes
 * the worker thread. The worker swaps out the whole queue, then redacts, escapes, stamps and
 * appends each line outside the lock. flush() waits on a second condition variable until the queue
 * is empty and no batch is being written. The destructor sets m_stopping and joins the worker once
 * the remaining queue is written. Secrets are copied once per batch, so setSecrets and addSecret
 * affect only batches taken after the call.
 */
#include "infra/logging/AppLogger.h"

#include "core/Text.h"
#include "infra/secrets/SecretRedaction.h"
#include "infra/storage/PrivateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace vantry {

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

void AppLogger::setSecrets(std::vector<std::string> secrets) {
    const std::lock_guard lock(m_mutex);
    m_secrets = std::move(secrets);
}

void AppLogger::addSecret(std::string secret) {
    const std::lock_guard lock(m_mutex);
    // Empty keys and keys already present are ignored.
    if (!secret.empty() &&
        std::find(m_secrets.begin(), m_secrets.end(), secret) == m_secrets.end()) {
        m_secrets.push_back(std::move(secret));
    }
}

std::string AppLogger::escapedForOneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t offset = 0; offset < message.size();) {
        const auto [codePoint, length] = text::decodeAt(message, offset);
        char escape[16] = {};
        if (codePoint == U'\n') {
            out += "\\n";
        } else if (codePoint == U'\r') {
            out += "\\r";
        } else if (codePoint == U'\t') {
            out += "\\t";
        } else if (codePoint < 0x20 || codePoint == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(codePoint));
            out += escape;
        } else if (codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(codePoint));
            out += escape;
        } else {
            out.append(message.substr(offset, length));
        }
        offset += length;
    }
    return out;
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
    // Waiting for !m_writing as well is needed because run() empties the queue as soon as it takes
    // a batch; an empty queue alone would return before those lines reach the file.
    m_drained.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

std::filesystem::path AppLogger::defaultLogFile(const Environment& environment) {
    std::filesystem::path stateHome;
    // The XDG rules ignore a relative XDG_STATE_HOME.
    if (const auto found = environment.find("XDG_STATE_HOME");
        found != environment.end() && !found->second.empty() &&
        std::filesystem::path(found->second).is_absolute()) {
        stateHome = found->second;
    } else {
        const auto home = environment.find("HOME");
        // Without HOME, the base falls back to "/", giving /.local/state/Vantry/app.log.
        stateHome = std::filesystem::path(home != environment.end() ? home->second : "/") /
                    ".local" / "state";
    }
    return stateHome / "Vantry" / "app.log";
}

std::string AppLogger::timestamp(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    // floor, unlike truncation, keeps the millisecond part non-negative before the epoch. For
    // example, -0.5 s gives second -1 and 500 ms.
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
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // An empty queue here can only mean m_stopping was set. A non-empty queue is written first
        // even while stopping, which is how the destructor drains pending lines.
        if (m_queue.empty()) {
            return; // stopping, and everything has been written
        }
        std::deque<std::string> batch;
        batch.swap(m_queue);
        // The secrets are copied under the lock, so a concurrent setSecrets cannot change the
        // vector while lines are redacted without the lock.
        const std::vector<std::string> secrets = m_secrets;
        m_writing = true;
        lock.unlock();
        for (const auto& message : batch) {
            write(escapedForOneLine(redactSecrets(message, secrets)));
        }
        lock.lock();
        m_writing = false;
        if (m_queue.empty()) {
            // Waiters are woken only when no lines arrived during the write. Otherwise the loop
            // takes the next batch first, and flush keeps waiting.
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

    // A true result from makePrivateFolder drops this line; the next write tries again.
    if (makePrivateFolder(m_logFile.parent_path())) {
        return;
    }
    // O_APPEND puts each line at the end with one write, whoever else appends to the file.
    const int fd = openPrivateFile(m_logFile, O_APPEND);
    if (fd < 0) {
        return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        // Loops over partial writes and retries on EINTR. Any other error abandons the rest of the
        // line.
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
