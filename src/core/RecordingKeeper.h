#pragma once

#include <filesystem>
#include <string>

namespace vantry {

// Takes over a recording whose transcription failed, so that it can be sent again later
// instead of being lost with the failure.
class RecordingKeeper {
public:
    virtual ~RecordingKeeper() = default;

    // Moves the recording into safe keeping, noting the failure's description. False when
    // it could not be kept: the recording is then where it was, and the caller deletes it.
    virtual bool keep(const std::filesystem::path& recording, const std::string& failure) = 0;
};

} // namespace vantry
