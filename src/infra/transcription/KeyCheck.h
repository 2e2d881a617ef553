#pragma once

#include "core/TranscriptionProvider.h"

#include <filesystem>
#include <string>

namespace vantry {

// Asks a backend whether it accepts the key: sends a built-in half-second silent clip
// through the provider, exactly as a dictation would, and reads the answer. Nothing goes
// to the history or the clipboard.
class KeyCheck final {
public:
    static constexpr const char* kAccepted = "Key accepted";

    // scratchFolder: where the clip is written for the upload, and removed after.
    explicit KeyCheck(std::filesystem::path scratchFolder);

    // kAccepted, or the backend's (or the provider's) error text. Blocks until the
    // request ends: call it off the main thread.
    std::string run(TranscriptionProvider& provider) const;

    // A WAV file of half a second of 16 kHz mono silence.
    static std::string silentClip();

private:
    std::filesystem::path m_scratchFolder;
};

} // namespace vantry
