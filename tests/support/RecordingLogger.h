/*
 * Keeps each line given to log() in memory; lines() returns a copy, so a test can read it while
 * other threads go on logging.
 */
#pragma once

#include "core/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace vantry::test {

// Keeps every logged line, from any thread.
class RecordingLogger final : public Logger {
public:
    void log(std::string message) override {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(message));
    }
    std::vector<std::string> lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Mutable so that the const lines() can still lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace vantry::test
