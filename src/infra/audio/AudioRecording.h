#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vantry {

// One way of recording that may be tried.
struct RecorderCandidate {
    enum class Format { aacInMpeg4, pcm16Wav };

    std::string label;
    std::string fileExtension;
    Format format;
    int sampleRate;
    int channels;
};

// One attempt at recording the default microphone into one file.
class AudioRecording {
public:
    virtual ~AudioRecording() = default;

    // Opens the output and the input; false when either cannot be set up.
    virtual bool prepareToRecord() = 0;
    // Starts capturing; false when the input does not start.
    virtual bool record() = 0;
    virtual bool isRecording() const = 0;
    // Seconds of audio captured so far.
    virtual double currentTime() const = 0;
    // Captures what is still in flight up to this moment, then finishes the file.
    virtual void stop() = 0;
};

// Creates recordings; throws vantry::Error with a description when it cannot.
class AudioRecordingFactory {
public:
    virtual ~AudioRecordingFactory() = default;

    virtual std::unique_ptr<AudioRecording> create(const std::filesystem::path& file,
                                                   const RecorderCandidate& candidate) = 0;
};

} // namespace vantry
