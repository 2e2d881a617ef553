/*
 * Packs and unpacks the ADTS frame header. header() writes the rate index, channel count and total
 * frame length into seven bytes. parse() walks frames from the start of a buffer, keeps a view of
 * each payload and derives the two-byte AudioSpecificConfig from the first frame. Both use one
 * rate table, whose position is the ADTS frequency index.
 */
#include "infra/audio/AdtsFrames.h"

#include <algorithm>

namespace vantry::adts {

namespace {

// 44100 sits at index 4 and 16000 at index 8.
constexpr std::array<int, 13> kSampleRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kAacLowProfile = 1; // the ADTS profile field is the object type minus one
// Largest value the 13-bit frame-length field can hold; the length includes the header.
constexpr std::size_t kMaxFrameSize = 0x1FFF;

std::optional<int> rateIndex(int sampleRate) {
    const auto found = std::find(kSampleRates.begin(), kSampleRates.end(), sampleRate);
    if (found == kSampleRates.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - kSampleRates.begin());
}

} // namespace

std::optional<std::array<std::uint8_t, kHeaderSize>> header(int sampleRate, int channels,
                                                            std::size_t payloadSize) {
    const auto index = rateIndex(sampleRate);
    // Example: 44100 Hz mono with a 200-byte payload gives index 4 and length 207, so bytes two to
    // five are 0x50, 0x40, 0x19 and 0xFF.
    const std::size_t length = payloadSize + kHeaderSize;
    if (!index || channels < 1 || channels > 7 || length > kMaxFrameSize) {
        return std::nullopt;
    }
    return std::array<std::uint8_t, kHeaderSize>{
        0xFF,
        0xF1, // MPEG-4, no CRC
        static_cast<std::uint8_t>((kAacLowProfile << 6) | (*index << 2) | (channels >> 2)),
        static_cast<std::uint8_t>(((channels & 3) << 6) | (length >> 11)),
        static_cast<std::uint8_t>((length >> 3) & 0xFF),
        static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F), // buffer fullness: variable
        0xFC,                                                  // one raw block per frame
    };
}

std::optional<Stream> parse(std::span<const std::uint8_t> bytes) {
    Stream stream;
    std::size_t at = 0;
    int profile = -1;
    int index = -1;
    while (bytes.size() - at >= kHeaderSize) {
        const std::uint8_t* h = bytes.data() + at;
        // The mask ignores the version and protection bits, so MPEG-2 and MPEG-4 frames pass, with
        // or without CRC.
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
            break; // no sync word, or a layer other than 0
        }
        const bool hasCrc = (h[1] & 0x01) == 0;
        const int frameProfile = h[2] >> 6;
        const int frameIndex = (h[2] >> 2) & 0x0F;
        const int channels = ((h[2] & 0x01) << 2) | (h[3] >> 6);
        const std::size_t length =
            (std::size_t(h[3] & 0x03) << 11) | (std::size_t(h[4]) << 3) | (h[5] >> 5);
        const std::size_t headerSize = hasCrc ? kHeaderSize + 2 : kHeaderSize;
        const bool blocks = (h[6] & 0x03) == 0; // one raw data block in the frame
        // Requiring a length above the header size keeps each step advancing; a length past the
        // end marks a frame cut off, which ends the run.
        if (frameIndex >= int(kSampleRates.size()) || channels == 0 || length <= headerSize ||
            !blocks || length > bytes.size() - at) {
            break;
        }
        if (stream.frames.empty()) {
            profile = frameProfile;
            index = frameIndex;
            stream.sampleRate = kSampleRates[std::size_t(frameIndex)];
            stream.channels = channels;
        } else if (frameProfile != profile || frameIndex != index || channels != stream.channels) {
            break;
        }
        // The spans point into bytes, which must outlive the returned stream.
        stream.frames.push_back(bytes.subspan(at + headerSize, length - headerSize));
        at += length;
    }
    if (stream.frames.empty()) {
        return std::nullopt;
    }
    const int objectType = profile + 1;
    // For AAC-LC at 44100 Hz mono (object type 2, index 4) this gives 0x12 0x08.
    stream.audioSpecificConfig = {
        static_cast<std::uint8_t>((objectType << 3) | (index >> 1)),
        static_cast<std::uint8_t>(((index & 1) << 7) | (stream.channels << 3)),
    };
    return stream;
}

} // namespace vantry::adts
