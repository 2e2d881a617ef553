#pragma once

#include "core/Logger.h"
#include "infra/storage/UserDefaults.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vantry {

// A store that cannot read its stored value starts from defaults, and its next save would
// overwrite the user's data for good. This keeps those bytes and, just before that first
// save, copies them under "<key>.unreadable-<time>" and says so in the log.
class UnreadableValueKeeper final {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    UnreadableValueKeeper(UserDefaults& defaults, std::string key, Logger* logger, Clock clock);

    // Remembers the bytes that could not be read.
    void keep(std::string bytes) { m_unreadable = std::move(bytes); }

    // Copies the remembered bytes aside, once. Call before every save.
    void setAsideBeforeOverwrite();

private:
    UserDefaults& m_defaults;
    std::string m_key;
    Logger* m_logger;
    Clock m_clock;
    std::optional<std::string> m_unreadable;
};

} // namespace vantry
