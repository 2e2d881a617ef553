/*
 * Writes mono 16-bit PCM recordings as WAV files through stdio, behind the AudioFileWriter that
 * makeWavFileWriter returns. open() writes a header with zero sizes, write() appends samples and
 * counts their bytes, and finish() seeks back to rewrite the header with the final sizes and
 * closes the file; a writer destroyed without finish() closes the file with the zero sizes still
 * in place.
 */
#include "core/Error.h"
#include "infra/audio/AudioFileWriter.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vantry {
namespace {

void putLE(std::array<unsigned char, 44>& header, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        header[at + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }
}

// 16-bit little-endian PCM in a RIFF/WAVE file; the sizes are filled in at finish().
class WavFileWriter final : public AudioFileWriter {
public:
    WavFileWriter(std::filesystem::path file, int sampleRate)
        : m_file(std::move(file))
        , m_sampleRate(sampleRate) {}
    ~WavFileWriter() override {
        if (m_stream) {
            std::fclose(m_stream);
        }
    }

    void open() override {
        m_stream = std::fopen(m_file.c_str(), "wb");
        if (!m_stream) {
            throw Error(std::string("cannot create ") + m_file.string() + ": " +
                        std::strerror(errno));
        }
        writeHeader();
    }

    // Calls before open() or after finish() are ignored; fwrite returns the samples actually
    // written, so a short write counts only those.
    void write(std::span<const std::int16_t> samples) override {
        if (!m_stream) {
            return;
        }
        // The machines this runs on are little-endian, as WAV is.
        m_dataBytes += std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), m_stream) *
                       sizeof(std::int16_t);
    }

    void finish() override {
        if (!m_stream) {
            return;
        }
        // The header is rewritten over the first 44 bytes, leaving the samples after it as they
        // are.
        std::fseek(m_stream, 0, SEEK_SET);
        writeHeader();
        std::fclose(m_stream);
        m_stream = nullptr;
    }

private:
    void writeHeader() {
        std::array<unsigned char, 44> header{};
        const auto bytes = static_cast<std::uint32_t>(m_dataBytes);
        std::memcpy(&header[0], "RIFF", 4);
        // At 16000 Hz one second is 32000 data bytes, a RIFF size of 32036 and a byte rate of
        // 32000.
        putLE(header, 4, 36 + bytes, 4);
        std::memcpy(&header[8], "WAVEfmt ", 8);
        putLE(header, 16, 16, 4); // fmt chunk size
        putLE(header, 20, 1, 2);  // PCM
        putLE(header, 22, 1, 2);  // mono
        putLE(header, 24, static_cast<std::uint32_t>(m_sampleRate), 4);
        putLE(header, 28, static_cast<std::uint32_t>(m_sampleRate) * 2, 4); // byte rate
        putLE(header, 32, 2, 2);                                            // block align
        putLE(header, 34, 16, 2);                                           // bits per sample
        std::memcpy(&header[36], "data", 4);
        putLE(header, 40, bytes, 4);
        std::fwrite(header.data(), 1, header.size(), m_stream);
    }

    std::filesystem::path m_file;
    int m_sampleRate;
    std::FILE* m_stream = nullptr;
    std::size_t m_dataBytes = 0;
};

} // namespace

std::unique_ptr<AudioFileWriter> makeWavFileWriter(std::filesystem::path file, int sampleRate) {
    return std::make_unique<WavFileWriter>(std::move(file), sampleRate);
}

} // namespace vantry
