#pragma once

#include <filesystem>

namespace vantry {

// Records the microphone into a new temporary audio file.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    // Begins recording into a new file; throws the recorder's error on failure.
    virtual void startRecording() = 0;
    // Ends the recording in progress and returns the finished file; throws when nothing is
    // being recorded or no file was produced.
    virtual std::filesystem::path stopRecording() = 0;
};

} // namespace vantry
