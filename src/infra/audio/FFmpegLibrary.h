#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <memory>
#include <string>
#include <vector>

// Every FFmpeg function the recorder and the recovery of recordings call, with the library
// that holds it.
#define VANTRY_FFMPEG_FUNCTIONS(F)                                                                 \
    F(avutil, av_strerror)                                                                         \
    F(avutil, av_log_set_level)                                                                    \
    F(avutil, av_channel_layout_default)                                                           \
    F(avutil, av_frame_alloc)                                                                      \
    F(avutil, av_frame_free)                                                                       \
    F(avutil, av_frame_unref)                                                                      \
    F(avutil, av_frame_get_buffer)                                                                 \
    F(avutil, av_mallocz)                                                                          \
    F(avcodec, avcodec_find_encoder_by_name)                                                       \
    F(avcodec, avcodec_alloc_context3)                                                             \
    F(avcodec, avcodec_free_context)                                                               \
    F(avcodec, avcodec_open2)                                                                      \
    F(avcodec, avcodec_parameters_from_context)                                                    \
    F(avcodec, avcodec_send_frame)                                                                 \
    F(avcodec, avcodec_receive_packet)                                                             \
    F(avcodec, av_packet_alloc)                                                                    \
    F(avcodec, av_packet_free)                                                                     \
    F(avcodec, av_packet_unref)                                                                    \
    F(avcodec, av_packet_rescale_ts)                                                               \
    F(avformat, avformat_alloc_output_context2)                                                    \
    F(avformat, avformat_new_stream)                                                               \
    F(avformat, avformat_write_header)                                                             \
    F(avformat, av_interleaved_write_frame)                                                        \
    F(avformat, av_write_trailer)                                                                  \
    F(avformat, avformat_free_context)                                                             \
    F(avformat, avio_open)                                                                         \
    F(avformat, avio_closep)                                                                       \
    F(avformat, avformat_open_input)                                                               \
    F(avformat, avformat_find_stream_info)                                                         \
    F(avformat, avformat_close_input)

namespace vantry {

// FFmpeg's libraries, loaded at run time rather than linked: they bring about seventy
// further shared objects (image and video codecs among them) that a program idling in the
// tray should not map, and only the AAC recorder needs them. Nothing is ever unloaded.
class FFmpegLibrary final {
public:
#define VANTRY_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    VANTRY_FFMPEG_FUNCTIONS(VANTRY_FFMPEG_MEMBER)
#undef VANTRY_FFMPEG_MEMBER

    // The libraries this program was built against, by their versioned names.
    static std::vector<std::string> defaultSonames();

    // Loads avutil, avcodec and avformat (in that order, as named) and resolves every
    // function; throws vantry::Error naming what is missing.
    static std::unique_ptr<FFmpegLibrary> open(const std::vector<std::string>& sonames);

    // The process's one copy, loaded on first use; a caller arriving while another thread
    // loads it waits for that load. Throws vantry::Error when the libraries are missing.
    static const FFmpegLibrary& shared();

    // FFmpeg's text for an error code.
    std::string errorText(int code) const;

    FFmpegLibrary(const FFmpegLibrary&) = delete;
    FFmpegLibrary& operator=(const FFmpegLibrary&) = delete;

private:
    FFmpegLibrary() = default;
};

} // namespace vantry
