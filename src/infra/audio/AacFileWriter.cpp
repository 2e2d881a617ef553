#include "core/Error.h"
#include "infra/audio/AdtsFrames.h"
#include "infra/audio/AudioFileWriter.h"
#include "infra/audio/FFmpegLibrary.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vantry {
namespace {

// Mono speech at this rate is transparent with FFmpeg's native AAC-LC encoder and stays
// under 12 kB/s in the file, container included.
constexpr std::int64_t kBitRate = 88'000;

// AAC-LC in an MPEG-4 audio (.m4a) file, encoded frame by frame while recording, so that
// finishing only encodes the last partial frame and writes the index.
//
// An MPEG-4 file is unplayable until its index is written at the end, so each frame also
// goes, behind an ADTS header, to a side file next to it with one write() of its own: if
// the process is killed, the kernel still has every frame written so far, and the
// recording can be recovered from the side file at the next start. Power loss is not
// covered (nothing is synced). A recording finished normally removes its side file.
class AacFileWriter final : public AudioFileWriter {
public:
    AacFileWriter(std::filesystem::path file, int sampleRate, const FFmpegLibrary& ffmpeg)
        : m_file(std::move(file))
        , m_sideFile(adtsSideFile(m_file))
        , m_sampleRate(sampleRate)
        , m_ff(ffmpeg) {}

    ~AacFileWriter() override {
        release();
        closeSideFile(true);
    }

    void open() override {
        check(m_ff.avformat_alloc_output_context2(&m_format, nullptr, "ipod", m_file.c_str()),
              "cannot create the MPEG-4 container");
        const AVCodec* codec = m_ff.avcodec_find_encoder_by_name("aac");
        if (!codec) {
            throw Error("the AAC encoder is not available");
        }
        m_codec = m_ff.avcodec_alloc_context3(codec);
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = m_sampleRate;
        m_codec->bit_rate = kBitRate;
        m_codec->profile = FF_PROFILE_AAC_LOW;
        m_ff.av_channel_layout_default(&m_codec->ch_layout, 1);
        m_codec->time_base = AVRational{1, m_sampleRate};
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER) {
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        check(m_ff.avcodec_open2(m_codec, codec, nullptr), "cannot open the AAC encoder");

        m_stream = m_ff.avformat_new_stream(m_format, nullptr);
        if (!m_stream) {
            throw Error("cannot add an audio stream");
        }
        m_stream->time_base = m_codec->time_base;
        check(m_ff.avcodec_parameters_from_context(m_stream->codecpar, m_codec),
              "cannot describe the audio stream");
        check(m_ff.avio_open(&m_format->pb, m_file.c_str(), AVIO_FLAG_WRITE),
              "cannot create " + m_file.string());
        openSideFile();
        check(m_ff.avformat_write_header(m_format, nullptr), "cannot write the file header");
        m_headerWritten = true;

        m_frame = m_ff.av_frame_alloc();
        m_packet = m_ff.av_packet_alloc();
        m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
        m_pending.reserve(static_cast<std::size_t>(m_frameSize));
    }

    void write(std::span<const std::int16_t> samples) override {
        if (!m_headerWritten) {
            return;
        }
        for (const std::int16_t sample : samples) {
            m_pending.push_back(static_cast<float>(sample) / 32768.0F);
            if (static_cast<int>(m_pending.size()) == m_frameSize) {
                encodePending();
            }
        }
    }

    void finish() override {
        if (!m_headerWritten || m_finished) {
            return;
        }
        m_finished = true;
        if (!m_pending.empty()) {
            encodePending(); // a short last frame is allowed
        }
        encode(nullptr);
        const int trailer = m_ff.av_write_trailer(m_format);
        release();
        // Only a complete file replaces the side file; otherwise recovery still has it.
        closeSideFile(trailer >= 0);
    }

private:
    void check(int result, const std::string& what) {
        if (result < 0) {
            release();
            closeSideFile(true);
            throw Error(what + ": " + m_ff.errorText(result));
        }
    }

    void openSideFile() {
        m_side =
            ::open(m_sideFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_side < 0) {
            const std::string reason = std::strerror(errno);
            release();
            throw Error("cannot create " + m_sideFile.string() + ": " + reason);
        }
    }

    void closeSideFile(bool remove) {
        if (m_side >= 0) {
            ::close(m_side);
            m_side = -1;
            if (remove) {
                ::unlink(m_sideFile.c_str());
            }
        }
    }

    void encodePending() {
        m_ff.av_frame_unref(m_frame);
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = m_sampleRate;
        m_ff.av_channel_layout_default(&m_frame->ch_layout, 1);
        m_frame->nb_samples = static_cast<int>(m_pending.size());
        if (m_ff.av_frame_get_buffer(m_frame, 0) < 0) {
            m_pending.clear();
            return;
        }
        std::copy(m_pending.begin(), m_pending.end(), reinterpret_cast<float*>(m_frame->data[0]));
        m_frame->pts = m_nextPts;
        m_nextPts += m_frame->nb_samples;
        m_pending.clear();
        encode(m_frame);
    }

    void encode(AVFrame* frame) {
        if (m_ff.avcodec_send_frame(m_codec, frame) < 0) {
            return;
        }
        while (m_ff.avcodec_receive_packet(m_codec, m_packet) == 0) {
            appendToSideFile(*m_packet);
            m_ff.av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            m_ff.av_interleaved_write_frame(m_format, m_packet);
        }
    }

    // One writev() per frame: a kill leaves whole frames and at most one cut-off frame,
    // which recovery drops.
    void appendToSideFile(const AVPacket& packet) {
        if (m_side < 0 || packet.size <= 0) {
            return;
        }
        auto header = adts::header(m_sampleRate, 1, static_cast<std::size_t>(packet.size));
        if (!header) {
            return;
        }
        iovec parts[2] = {{header->data(), header->size()},
                          {packet.data, static_cast<std::size_t>(packet.size)}};
        if (::writev(m_side, parts, 2) < 0) {
            // The recording itself goes on; only its crash-safe copy is lost.
            closeSideFile(true);
        }
    }

    void release() {
        m_ff.av_packet_free(&m_packet);
        m_ff.av_frame_free(&m_frame);
        m_ff.avcodec_free_context(&m_codec);
        if (m_format) {
            if (m_format->pb) {
                m_ff.avio_closep(&m_format->pb);
            }
            m_ff.avformat_free_context(m_format);
            m_format = nullptr;
        }
    }

    std::filesystem::path m_file;
    std::filesystem::path m_sideFile;
    int m_sampleRate;
    const FFmpegLibrary& m_ff;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_side = -1;
    int m_frameSize = 1024;
    std::int64_t m_nextPts = 0;
    std::vector<float> m_pending;
    bool m_headerWritten = false;
    bool m_finished = false;
};

} // namespace

std::filesystem::path adtsSideFile(const std::filesystem::path& recording) {
    auto side = recording;
    side += ".adts";
    return side;
}

std::unique_ptr<AudioFileWriter> makeAacFileWriter(std::filesystem::path file, int sampleRate,
                                                   const FFmpegLibrary& ffmpeg) {
    return std::make_unique<AacFileWriter>(std::move(file), sampleRate, ffmpeg);
}

} // namespace vantry
