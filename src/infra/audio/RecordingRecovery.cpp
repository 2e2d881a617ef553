/*
 * Scans the recordings folder at start and turns what an interrupted recorder left there into
 * playable files, or deletes it. ADTS side files are rebuilt into MPEG-4 through FFmpeg via a
 * temporary .recovering file; finished .m4a files are probed, and .wav files have their header
 * sizes rewritten. FFmpeg is loaded only when something was found, and if loading fails the ADTS
 * and MPEG-4 files stay in place for a later start while WAV files are still handled.
 * recoverLeftBehindRecordings wraps the scan so an exception becomes a log line and an empty
 * result.
 */
#include "infra/audio/RecordingRecovery.h"

#include "core/Error.h"
#include "infra/audio/AdtsFrames.h"
#include "infra/audio/AudioFileWriter.h"
#include "infra/audio/FFmpegLibrary.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>

namespace vantry {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The key check's silent clips share the folder; they are not recordings.
constexpr std::string_view kScratchPrefix = "key-check-";
constexpr std::string_view kPartialSuffix = ".recovering";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Integer division truncates: 24000 samples at 48000 Hz give 500 ms, and 100 samples give 2 ms.
milliseconds lengthOf(std::int64_t samples, int sampleRate) {
    return milliseconds(samples * 1000 / sampleRate);
}

// Writes the frames into a plain MPEG-4 audio file, as the recorder would have at stop.
void writeMpeg4(const FFmpegLibrary& ff, const adts::Stream& stream, const fs::path& target) {
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    // Safe to run at any step: freeing a null packet does nothing, and the output is closed only
    // once it was opened. Each failure path runs it before throwing.
    const auto cleanUp = [&] {
        ff.av_packet_free(&packet);
        if (format) {
            if (format->pb) {
                ff.avio_closep(&format->pb);
            }
            ff.avformat_free_context(format);
            format = nullptr;
        }
    };
    const auto check = [&](int result, const std::string& what) {
        if (result < 0) {
            cleanUp();
            throw Error(what + ": " + ff.errorText(result));
        }
    };
    check(ff.avformat_alloc_output_context2(&format, nullptr, "ipod", target.c_str()),
          "cannot create the MPEG-4 container");
    AVStream* audio = ff.avformat_new_stream(format, nullptr);
    if (!audio) {
        cleanUp();
        throw Error("cannot add an audio stream");
    }
    AVCodecParameters* parameters = audio->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_AAC;
    parameters->profile = FF_PROFILE_AAC_LOW;
    parameters->sample_rate = stream.sampleRate;
    parameters->frame_size = adts::kSamplesPerFrame;
    ff.av_channel_layout_default(&parameters->ch_layout, stream.channels);
    // The AudioSpecificConfig from the ADTS headers becomes the stream's extradata, in a zeroed
    // buffer with FFmpeg's input padding that the stream parameters own and free with the context.
    parameters->extradata = static_cast<std::uint8_t*>(
        ff.av_mallocz(stream.audioSpecificConfig.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) {
        cleanUp();
        throw Error("out of memory");
    }
    std::memcpy(parameters->extradata, stream.audioSpecificConfig.data(),
                stream.audioSpecificConfig.size());
    parameters->extradata_size = static_cast<int>(stream.audioSpecificConfig.size());
    // With one over the sample rate as the time base, each pts and duration is a count of samples.
    audio->time_base = AVRational{1, stream.sampleRate};

    check(ff.avio_open(&format->pb, target.c_str(), AVIO_FLAG_WRITE),
          "cannot create " + target.string());
    check(ff.avformat_write_header(format, nullptr), "cannot write the file header");
    packet = ff.av_packet_alloc();
    // The encoder's first frame is its priming, as in a file the recorder finished.
    std::int64_t pts = -adts::kSamplesPerFrame;
    // Stamps run minus one frame, zero, one frame, and so on, so the playable length is the frame
    // count minus one, the same figure recover() logs.
    for (const auto frame : stream.frames) {
        packet->data = const_cast<std::uint8_t*>(frame.data());
        packet->size = static_cast<int>(frame.size());
        packet->pts = pts;
        packet->dts = pts;
        packet->duration = adts::kSamplesPerFrame;
        packet->flags = AV_PKT_FLAG_KEY;
        packet->stream_index = audio->index;
        pts += adts::kSamplesPerFrame;
        // The packet's bytes are not reference-counted, so the muxer takes a copy.
        check(ff.av_interleaved_write_frame(format, packet), "cannot write audio");
    }
    check(ff.av_write_trailer(format), "cannot finish the file");
    cleanUp();
}

// The duration of a finished recording, or nullopt when FFmpeg cannot read it.
std::optional<milliseconds> readableDuration(const FFmpegLibrary& ff, const fs::path& file) {
    AVFormatContext* input = nullptr;
    if (ff.avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::optional<milliseconds> duration;
    // input->duration is in AV_TIME_BASE units (microseconds), so 2,500,000 becomes 2500 ms. No
    // streams, failed probing or a zero duration give nullopt, and recover() then deletes the
    // file.
    if (ff.avformat_find_stream_info(input, nullptr) >= 0 && input->nb_streams > 0 &&
        input->duration > 0) {
        duration = milliseconds(input->duration / (AV_TIME_BASE / 1000));
    }
    ff.avformat_close_input(&input);
    return duration;
}

// Assembles bytes at..at+3 highest first: bytes 80 BB 00 00 give 0xBB80, 48000.
std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    }
    return value;
}

// A WAV recording whose sizes were never filled in: the header the WAV writer made, with
// the sizes the file's length gives. nullopt when it is not such a file or holds nothing.
std::optional<milliseconds> repairWav(const fs::path& file) {
    // Opened for reading and writing so the header is patched in place without truncating the
    // samples.
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string header(44, '\0');
    // These tags at offsets 0, 8 and 36 are the ones WavFileWriter writes; a file shorter than 44
    // bytes fails the read.
    if (!stream.read(header.data(), 44) || header.compare(0, 4, "RIFF") != 0 ||
        header.compare(8, 8, "WAVEfmt ") != 0 || header.compare(36, 4, "data") != 0) {
        return std::nullopt;
    }
    const std::uint32_t rate = littleEndian32(header, 24);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size < 44) {
        return std::nullopt;
    }
    // Everything after the 44-byte header counts as samples, rounded down to whole 16-bit samples:
    // a 96045-byte file gives 96000 data bytes.
    const std::uint64_t data = (size - 44) & ~std::uint64_t{1};
    if (rate == 0 || data == 0 || data > 0xFFFFFFF0U) {
        return std::nullopt;
    }
    const auto put = [&](std::streamoff at, std::uint32_t value) {
        std::array<char, 4> bytes{};
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        stream.seekp(at);
        stream.write(bytes.data(), 4);
    };
    // The RIFF size is the data plus the 36 header bytes after offset 8; the data chunk size goes
    // at offset 40.
    put(4, static_cast<std::uint32_t>(36 + data));
    put(40, static_cast<std::uint32_t>(data));
    stream.flush();
    if (!stream) {
        return std::nullopt;
    }
    // Two bytes per sample on one channel, as the writer records: 96000 bytes at 48000 Hz give
    // 1000 ms.
    return lengthOf(static_cast<std::int64_t>(data / 2), static_cast<int>(rate));
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

namespace {

std::vector<RecoveredRecording> recover(const fs::path& folder, Logger& logger) {
    std::set<fs::path> sideFiles;
    std::set<fs::path> recordings;
    std::error_code error;
    // An unopenable folder sets the error code and yields no entries; an error while advancing
    // throws and reaches the wrapper below.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code typeError;
        // is_regular_file follows links, so links are skipped separately; entries whose type
        // cannot be read are skipped too.
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError)) {
            continue;
        }
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.starts_with(kScratchPrefix)) {
            continue;
        }
        if (endsWith(name, kPartialSuffix)) {
            removeQuietly(path); // a recovery that was itself cut off: it starts over
        } else if (path.extension() == ".adts") {
            sideFiles.insert(path);
        } else if (path.extension() == ".m4a" || path.extension() == ".wav") {
            recordings.insert(path);
        }
    }
    if (sideFiles.empty() && recordings.empty()) {
        return {};
    }

    const FFmpegLibrary* ff = nullptr;
    std::string ffProblem;
    // Only an Error from loading is caught; its text is logged with each file left for later.
    try {
        ff = &FFmpegLibrary::shared();
    } catch (const Error& failure) {
        ffProblem = failure.description();
    }

    std::vector<RecoveredRecording> recovered;
    const auto keep = [&](const fs::path& file, milliseconds duration) {
        logger.log("Recorder: recovered a recording left behind (" +
                   std::to_string(duration.count()) + " ms), output=" + file.string());
        recovered.push_back({file, duration});
    };
    const auto drop = [&](const fs::path& file, const std::string& why) {
        removeQuietly(file);
        logger.log("Recorder: deleted a recording left behind (" + why + "): " + file.string());
    };

    // A side file means the recorder never finished its MPEG-4 file: rebuild it from the
    // frames, replacing the unplayable one.
    for (const auto& side : sideFiles) {
        fs::path target = side;
        target.replace_extension(); // REC.m4a.adts -> REC.m4a
        // A side file named like REC.adts also gets the target REC.m4a.
        if (target.extension() != ".m4a") {
            target += ".m4a";
        }
        // Removed from the second loop in every case, so an unfinished MPEG-4 file is never
        // deleted as unreadable while its frames wait.
        recordings.erase(target);
        if (!ff) {
            logger.log("Recorder: cannot recover " + side.string() + " yet: " + ffProblem);
            continue; // kept for a start where FFmpeg is there
        }
        const std::string bytes = readAll(side);
        const auto stream =
            adts::parse({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        // Fewer than two frames hold at most the priming frame, so the side file and any target
        // are both deleted.
        if (!stream || stream->frames.size() < 2) {
            removeQuietly(target);
            drop(side, bytes.empty() ? "empty" : "no audio in it");
            continue;
        }
        // An interruption here leaves only the .recovering file, which the next scan deletes,
        // while the side file stays for a fresh attempt.
        fs::path partial = target;
        partial += kPartialSuffix;
        try {
            writeMpeg4(*ff, *stream, partial);
            fs::rename(partial, target);
        } catch (const std::exception& failure) {
            removeQuietly(partial);
            logger.log("Recorder: cannot recover " + side.string() + ": " + failure.what());
            continue;
        }
        removeQuietly(side);
        // The priming frame is left out: frames minus one, times samples per frame, over the rate.
        keep(target, lengthOf(std::int64_t(stream->frames.size() - 1) * adts::kSamplesPerFrame,
                              stream->sampleRate));
    }

    // A recording without a side file was finished (the process died later, while sending
    // it), or is a WAV recording whose sizes were never written.
    for (const auto& file : recordings) {
        if (file.extension() == ".wav") {
            if (const auto duration = repairWav(file)) {
                keep(file, *duration);
            } else {
                drop(file, "no audio in it");
            }
            continue;
        }
        // Without FFmpeg the file is left untouched rather than deleted.
        if (!ff) {
            logger.log("Recorder: cannot check " + file.string() + " yet: " + ffProblem);
            continue;
        }
        if (const auto duration = readableDuration(*ff, file)) {
            keep(file, *duration);
        } else {
            drop(file, "unreadable");
        }
    }
    return recovered;
}

} // namespace

std::vector<RecoveredRecording> recoverLeftBehindRecordings(const fs::path& folder,
                                                            Logger& logger) {
    // Runs at start: a file system error leaves the rest for the next start rather than
    // stopping the program.
    try {
        return recover(folder, logger);
    } catch (const std::exception& failure) {
        logger.log("Recorder: cannot look for recordings left behind in " + folder.string() + ": " +
                   failure.what());
        return {};
    }
}

} // namespace vantry
