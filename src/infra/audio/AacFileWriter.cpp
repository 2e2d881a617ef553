#include "core/Error.h"
#include "infra/audio/AudioFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace vantry {
namespace {

// Mono speech at this rate is transparent with FFmpeg's native AAC-LC encoder and stays
// under 12 kB/s in the file, container included.
constexpr std::int64_t kBitRate = 88'000;

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// AAC-LC in an MPEG-4 audio (.m4a) file, encoded frame by frame while recording, so that
// finishing only encodes the last partial frame and writes the index.
class AacFileWriter final : public AudioFileWriter {
public:
    AacFileWriter(std::filesystem::path file, int sampleRate)
        : m_file(std::move(file))
        , m_sampleRate(sampleRate) {}

    ~AacFileWriter() override { release(); }

    void open() override {
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); }); // no encoder chatter
        check(avformat_alloc_output_context2(&m_format, nullptr, "ipod", m_file.c_str()),
              "cannot create the MPEG-4 container");
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) {
            throw Error("the AAC encoder is not available");
        }
        m_codec = avcodec_alloc_context3(codec);
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = m_sampleRate;
        m_codec->bit_rate = kBitRate;
        m_codec->profile = FF_PROFILE_AAC_LOW;
        av_channel_layout_default(&m_codec->ch_layout, 1);
        m_codec->time_base = AVRational{1, m_sampleRate};
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER) {
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        check(avcodec_open2(m_codec, codec, nullptr), "cannot open the AAC encoder");

        m_stream = avformat_new_stream(m_format, nullptr);
        if (!m_stream) {
            throw Error("cannot add an audio stream");
        }
        m_stream->time_base = m_codec->time_base;
        check(avcodec_parameters_from_context(m_stream->codecpar, m_codec),
              "cannot describe the audio stream");
        check(avio_open(&m_format->pb, m_file.c_str(), AVIO_FLAG_WRITE),
              "cannot create " + m_file.string());
        check(avformat_write_header(m_format, nullptr), "cannot write the file header");
        m_headerWritten = true;

        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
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
        av_write_trailer(m_format);
        release();
    }

private:
    void check(int result, const std::string& what) {
        if (result < 0) {
            release();
            throw Error(what + ": " + ffmpegError(result));
        }
    }

    void encodePending() {
        av_frame_unref(m_frame);
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = m_sampleRate;
        av_channel_layout_default(&m_frame->ch_layout, 1);
        m_frame->nb_samples = static_cast<int>(m_pending.size());
        if (av_frame_get_buffer(m_frame, 0) < 0) {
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
        if (avcodec_send_frame(m_codec, frame) < 0) {
            return;
        }
        while (avcodec_receive_packet(m_codec, m_packet) == 0) {
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            av_interleaved_write_frame(m_format, m_packet);
        }
    }

    void release() {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_codec);
        if (m_format) {
            if (m_format->pb) {
                avio_closep(&m_format->pb);
            }
            avformat_free_context(m_format);
            m_format = nullptr;
        }
    }

    std::filesystem::path m_file;
    int m_sampleRate;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_frameSize = 1024;
    std::int64_t m_nextPts = 0;
    std::vector<float> m_pending;
    bool m_headerWritten = false;
    bool m_finished = false;
};

} // namespace

std::unique_ptr<AudioFileWriter> makeAacFileWriter(std::filesystem::path file, int sampleRate) {
    return std::make_unique<AacFileWriter>(std::move(file), sampleRate);
}

} // namespace vantry
