#pragma once

#include <filesystem>

namespace vantry {

// One running program per user and session, whatever the session bus does: two would
// record every hold twice and take each other's recordings. An flock on a file in the
// user's private runtime folder, held until the process ends (a crash releases it too).
class InstanceLock {
public:
    enum class State { held, heldByAnother, unavailable };

    explicit InstanceLock(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return m_state; }

    // $XDG_RUNTIME_DIR/vantry.lock, or beside the recordings folder without one.
    static std::filesystem::path defaultFile(const std::filesystem::path& recordingsFolder);

private:
    int m_fd = -1;
    State m_state = State::unavailable;
};

} // namespace vantry
