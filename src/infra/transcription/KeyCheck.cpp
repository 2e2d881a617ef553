/*
 * Builds a small silent WAV in memory, writes it to a uniquely named scratch file, sends it
 * through a transcription provider and turns the outcome into one line of text. The file is then
 * removed. An invalidResponse from either known provider counts as acceptance.
 */
#include "infra/transcription/KeyCheck.h"

#include "infra/storage/Uuid.h"
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "infra/transcription/ProxyTranscriptionProvider.h"

#include <fstream>

namespace vantry {
namespace {

// Appends the lowest `bytes` bytes of value, least significant first; 16036 with 4 bytes gives A4
// 3E 00 00.
void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace

KeyCheck::KeyCheck(std::filesystem::path scratchFolder)
    : m_scratchFolder(std::move(scratchFolder)) {}

std::string KeyCheck::silentClip() {
    constexpr std::uint32_t kRate = 16000;
    // 16000 / 2 * 2 = 16000 bytes, which is 8000 two-byte samples; the RIFF size is then 36 +
    // 16000 = 16036, and the file is 44 header bytes plus the data.
    constexpr std::uint32_t kDataBytes = kRate / 2 * 2; // half a second of 16-bit samples
    std::string wav = "RIFF";
    appendLittleEndian(wav, 36 + kDataBytes, 4);
    wav += "WAVEfmt ";
    appendLittleEndian(wav, 16, 4);        // format chunk size
    appendLittleEndian(wav, 1, 2);         // PCM
    appendLittleEndian(wav, 1, 2);         // mono
    appendLittleEndian(wav, kRate, 4);     // sample rate
    appendLittleEndian(wav, kRate * 2, 4); // byte rate
    appendLittleEndian(wav, 2, 2);         // block align
    appendLittleEndian(wav, 16, 2);        // bits per sample
    wav += "data";
    appendLittleEndian(wav, kDataBytes, 4);
    wav.append(kDataBytes, '\0');
    return wav;
}

std::string KeyCheck::run(TranscriptionProvider& provider) const {
    std::error_code error;
    // A failure to create the folder is not reported here; it shows up as the write error below.
    std::filesystem::create_directories(m_scratchFolder, error);
    const std::filesystem::path clip = m_scratchFolder / ("key-check-" + makeUuid() + ".wav");
    {
        std::ofstream out(clip, std::ios::binary);
        out << silentClip();
        if (!out) {
            return "Unable to write the test clip in " + m_scratchFolder.string() + ".";
        }
    }
    std::string result = kAccepted;
    try {
        // Only the first field, the clip path, is set; the others are empty and the last is
        // absent.
        provider.transcribe({clip, {}, {}, {}, std::nullopt});
    } catch (const ElevenLabsProviderError& failure) {
        // A successful answer without text still means the key was accepted: silence
        // has nothing to transcribe.
        if (failure.kind() != ElevenLabsProviderError::Kind::invalidResponse) {
            result = failure.description();
        }
    } catch (const ProxyProviderError& failure) {
        if (failure.kind() != ProxyProviderError::Kind::invalidResponse) {
            result = failure.description();
        }
    } catch (const Error& failure) {
        // Any other Error or std::exception gives its own text; the result starts as kAccepted and
        // stays so when nothing is thrown.
        result = failure.description();
    } catch (const std::exception& failure) {
        result = failure.what();
    }
    // The error_code overload is used, so a failed removal does not throw.
    std::filesystem::remove(clip, error);
    return result;
}

} // namespace vantry
