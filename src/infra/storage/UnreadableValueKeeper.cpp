/*
 * Writes the kept unreadable bytes under a timestamped side key the first time a save is about to
 * happen, then forgets them and logs where they went.
 */
#include "infra/storage/UnreadableValueKeeper.h"

#include "infra/logging/AppLogger.h"

#include <algorithm>

namespace vantry {

UnreadableValueKeeper::UnreadableValueKeeper(UserDefaults& defaults, std::string key,
                                             Logger* logger, Clock clock)
    : m_defaults(defaults)
    , m_key(std::move(key))
    , m_logger(logger)
    , m_clock(std::move(clock)) {}

void UnreadableValueKeeper::setAsideBeforeOverwrite() {
    if (!m_unreadable) {
        return;
    }
    std::string stamp = AppLogger::timestamp(m_clock());
    std::erase(stamp, ':');
    const std::string asideKey = m_key + ".unreadable-" + stamp;
    m_defaults.setData(asideKey, *m_unreadable);
    // Clearing the kept bytes makes later calls return at once, so the copy is written only once
    // for each keep().
    m_unreadable.reset();
    if (m_logger) {
        m_logger->log("Storage: the stored " + m_key +
                      " could not be read; its bytes were kept under " + asideKey +
                      " before saving new data");
    }
}

} // namespace vantry
