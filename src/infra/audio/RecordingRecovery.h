#pragma once

#include "core/Logger.h"

#include <chrono>
#include <filesystem>
#include <vector>

namespace vantry {

// A recording left behind by a process that ended without stopping it, made playable.
struct RecoveredRecording {
    std::filesystem::path file; // a plain recording in the recordings folder
    std::chrono::milliseconds duration{0};
};

// Looks in the recordings folder for what a killed recorder left there (the folder is
// private to this user and only the running instance records into it, so anything found
// at start is left over). Each one that holds audio is turned into a plain recording and
// returned; empty or undecodable ones are deleted. One log line per file.
std::vector<RecoveredRecording> recoverLeftBehindRecordings(const std::filesystem::path& folder,
                                                            Logger& logger);

} // namespace vantry
