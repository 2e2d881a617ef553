#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantry {

// AAC-LC frames each behind a 7-byte ADTS header: a stream that stays playable up to its
// last whole frame wherever it was cut off, which an MPEG-4 file without its index is not.
namespace adts {

constexpr std::size_t kHeaderSize = 7;
constexpr int kSamplesPerFrame = 1024;

// The header of one AAC-LC frame of payloadSize bytes (no CRC); nullopt when the rate is
// not one ADTS can name, the channel count is not 1-7 or the frame is too long.
std::optional<std::array<std::uint8_t, kHeaderSize>> header(int sampleRate, int channels,
                                                            std::size_t payloadSize);

// What a run of frames holds.
struct Stream {
    int sampleRate = 0;
    int channels = 0;
    // The two-byte AudioSpecificConfig an MPEG-4 container stores for this stream.
    std::array<std::uint8_t, 2> audioSpecificConfig{};
    // Each frame's payload, without its header, pointing into the parsed bytes.
    std::vector<std::span<const std::uint8_t>> frames;
};

// Reads whole frames of one format from the start of bytes; stops at the first byte that
// does not begin one (a frame cut off at the end, garbage). nullopt when not even the
// first frame is whole.
std::optional<Stream> parse(std::span<const std::uint8_t> bytes);

} // namespace adts
} // namespace vantry
