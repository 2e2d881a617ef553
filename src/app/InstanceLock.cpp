/*
 * Keeps one instance per lock file by holding a non-blocking exclusive flock on it for as long as
 * the object lives, and records whether the lock was taken, held elsewhere or could not be tried.
 */
#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vantry {

InstanceLock::InstanceLock(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // The state stays unavailable and no descriptor is kept.
        return; // nowhere to lock: run rather than refuse to start
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::held;
        return;
    }
    // EWOULDBLOCK alone means another holder; any other flock failure is unavailable, and the
    // descriptor is closed because an unlocked file is of no use.
    m_state = errno == EWOULDBLOCK ? State::heldByAnother : State::unavailable;
    ::close(m_fd);
    m_fd = -1;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::filesystem::path InstanceLock::defaultFile(const std::filesystem::path& recordingsFolder) {
    // For the recordings folder /a/b/recordings this gives /a/b/vantry.lock.
    return recordingsFolder.parent_path() / "vantry.lock";
}

} // namespace vantry
