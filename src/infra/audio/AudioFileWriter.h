#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace vantry {

class FFmpegLibrary;

// Writes 16-bit mono samples into an audio file as they arrive. Not thread-safe: one
// thread at a time (the audio thread while recording, the stopping thread after).
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;

    // Creates the file and writes its header; throws vantry::Error with a description.
    virtual void open() = 0;
    virtual void write(std::span<const std::int16_t> samples) = 0;
    // Encodes what is left and completes the file. Safe to call once after open().
    virtual void finish() = 0;
};

std::unique_ptr<AudioFileWriter> makeAacFileWriter(std::filesystem::path file, int sampleRate,
                                                   const FFmpegLibrary& ffmpeg);
std::unique_ptr<AudioFileWriter> makeWavFileWriter(std::filesystem::path file, int sampleRate);

// The crash-safe copy (ADTS frames) the AAC writer keeps beside a recording while writing it.
std::filesystem::path adtsSideFile(const std::filesystem::path& recording);

} // namespace vantry
