// The forwarders (platform/system/Forwarders.h) of each FFmpeg function the platform libraries call.
#include "platform/ffmpeg/FfmpegLibraries.h"
#include "platform/system/Forwarders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstdarg>

// Each use defines one exported function and gives SX_FORWARD_TO two ways to reach the loaded
// library: the first lambda looks the function up by name, the second registers it through
// NeedFunction as the program starts. `library` is pasted after `SxFfmpeg::Library::`, so
// `SX_FORWARD(Util, av_free, ...)` asks Library::Util. The parameter and argument lists keep their
// own parentheses, which stop their commas from splitting the macro's arguments; both must name
// the same a0, a1, ... in the same order. A line added below also becomes a requirement: a loaded
// library that lacks the function makes Available answer false for all of FFmpeg.
#define SX_FORWARD(library, name, result, parameters, arguments)                                                       \
    SX_FORWARD_TO([](const char* n) { return SxFfmpeg::Function(SxFfmpeg::Library::library, n); },                     \
                  [](const char* n) { SxFfmpeg::NeedFunction(SxFfmpeg::Library::library, n); }, name, result,          \
                  parameters, arguments)

extern "C" {
// One forwarder a line, as FFmpeg declares the function.
// clang-format off
// libavutil

SX_FORWARD(Util, av_channel_layout_compare, int, (const AVChannelLayout* a0, const AVChannelLayout* a1), (a0, a1))
SX_FORWARD(Util, av_channel_layout_copy, int, (AVChannelLayout* a0, const AVChannelLayout* a1), (a0, a1))
SX_FORWARD(Util, av_channel_layout_default, void, (AVChannelLayout* a0, int a1), (a0, a1))
SX_FORWARD(Util, av_channel_layout_uninit, void, (AVChannelLayout* a0), (a0))
SX_FORWARD(Util, av_dict_free, void, (AVDictionary** a0), (a0))
SX_FORWARD(Util, av_dict_set, int, (AVDictionary** a0, const char* a1, const char* a2, int a3), (a0, a1, a2, a3))
SX_FORWARD(Util, av_dict_set_int, int, (AVDictionary** a0, const char* a1, int64_t a2, int a3), (a0, a1, a2, a3))
SX_FORWARD(Util, av_frame_alloc, AVFrame*, (), ())
SX_FORWARD(Util, av_frame_free, void, (AVFrame** a0), (a0))
SX_FORWARD(Util, av_frame_get_buffer, int, (AVFrame* a0, int a1), (a0, a1))
SX_FORWARD(Util, av_frame_unref, void, (AVFrame* a0), (a0))
SX_FORWARD(Util, av_free, void, (void* a0), (a0))
SX_FORWARD(Util, av_freep, void, (void* a0), (a0))
SX_FORWARD(Util, av_get_bytes_per_sample, int, (enum AVSampleFormat a0), (a0))
SX_FORWARD(Util, av_get_packed_sample_fmt, enum AVSampleFormat, (enum AVSampleFormat a0), (a0))
SX_FORWARD(Util, av_log_set_callback, void, (void (*a0)(void*, int, const char *, va_list)), (a0))
SX_FORWARD(Util, av_malloc, void*, (size_t a0), (a0))
SX_FORWARD(Util, av_mallocz, void*, (size_t a0), (a0))
SX_FORWARD(Util, av_rescale_q, int64_t, (int64_t a0, AVRational a1, AVRational a2), (a0, a1, a2))

// libswresample

SX_FORWARD(Resample, swr_alloc_set_opts2, int,
           (struct SwrContext** a0, AVChannelLayout* a1, enum AVSampleFormat a2, int a3, AVChannelLayout* a4,
            enum AVSampleFormat a5, int a6, int a7, void* a8),
           (a0, a1, a2, a3, a4, a5, a6, a7, a8))
SX_FORWARD(Resample, swr_convert, int, (struct SwrContext* a0, uint8_t** a1, int a2, const uint8_t** a3, int a4),
           (a0, a1, a2, a3, a4))
SX_FORWARD(Resample, swr_free, void, (struct SwrContext** a0), (a0))
SX_FORWARD(Resample, swr_get_out_samples, int, (struct SwrContext* a0, int a1), (a0, a1))
SX_FORWARD(Resample, swr_init, int, (struct SwrContext* a0), (a0))

// libavcodec

SX_FORWARD(Codec, av_get_audio_frame_duration2, int, (AVCodecParameters* a0, int a1), (a0, a1))
SX_FORWARD(Codec, av_get_bits_per_sample, int, (enum AVCodecID a0), (a0))
SX_FORWARD(Codec, av_new_packet, int, (AVPacket* a0, int a1), (a0, a1))
SX_FORWARD(Codec, av_packet_alloc, AVPacket*, (), ())
SX_FORWARD(Codec, av_packet_free, void, (AVPacket** a0), (a0))
SX_FORWARD(Codec, av_packet_unref, void, (AVPacket* a0), (a0))
SX_FORWARD(Codec, av_parser_close, void, (AVCodecParserContext* a0), (a0))
SX_FORWARD(Codec, av_parser_init, AVCodecParserContext*, (int a0), (a0))
SX_FORWARD(Codec, av_parser_parse2, int,
           (AVCodecParserContext* a0, AVCodecContext* a1, uint8_t** a2, int* a3, const uint8_t* a4, int a5, int64_t a6,
            int64_t a7, int64_t a8),
           (a0, a1, a2, a3, a4, a5, a6, a7, a8))
SX_FORWARD(Codec, avcodec_alloc_context3, AVCodecContext*, (const AVCodec* a0), (a0))
SX_FORWARD(Codec, avcodec_descriptor_get, const AVCodecDescriptor*, (enum AVCodecID a0), (a0))
SX_FORWARD(Codec, avcodec_descriptor_next, const AVCodecDescriptor*, (const AVCodecDescriptor* a0), (a0))
SX_FORWARD(Codec, avcodec_find_decoder, const AVCodec*, (enum AVCodecID a0), (a0))
SX_FORWARD(Codec, avcodec_find_encoder, const AVCodec*, (enum AVCodecID a0), (a0))
SX_FORWARD(Codec, avcodec_flush_buffers, void, (AVCodecContext* a0), (a0))
SX_FORWARD(Codec, avcodec_free_context, void, (AVCodecContext** a0), (a0))
SX_FORWARD(Codec, avcodec_get_name, const char*, (enum AVCodecID a0), (a0))
SX_FORWARD(Codec, avcodec_open2, int, (AVCodecContext* a0, const AVCodec* a1, AVDictionary** a2), (a0, a1, a2))
SX_FORWARD(Codec, avcodec_parameters_alloc, AVCodecParameters*, (), ())
SX_FORWARD(Codec, avcodec_parameters_free, void, (AVCodecParameters** a0), (a0))
SX_FORWARD(Codec, avcodec_parameters_from_context, int, (AVCodecParameters* a0, const AVCodecContext* a1), (a0, a1))
SX_FORWARD(Codec, avcodec_parameters_to_context, int, (AVCodecContext* a0, const AVCodecParameters* a1), (a0, a1))
SX_FORWARD(Codec, avcodec_receive_frame, int, (AVCodecContext* a0, AVFrame* a1), (a0, a1))
SX_FORWARD(Codec, avcodec_receive_packet, int, (AVCodecContext* a0, AVPacket* a1), (a0, a1))
SX_FORWARD(Codec, avcodec_send_frame, int, (AVCodecContext* a0, const AVFrame* a1), (a0, a1))
SX_FORWARD(Codec, avcodec_send_packet, int, (AVCodecContext* a0, const AVPacket* a1), (a0, a1))

// libavformat

SX_FORWARD(Format, av_codec_get_id, enum AVCodecID, (const struct AVCodecTag *const* a0, unsigned int a1), (a0, a1))
SX_FORWARD(Format, av_codec_get_tag, unsigned int, (const struct AVCodecTag *const* a0, enum AVCodecID a1), (a0, a1))
SX_FORWARD(Format, av_find_best_stream, int,
           (AVFormatContext* a0, enum AVMediaType a1, int a2, int a3, const AVCodec** a4, int a5),
           (a0, a1, a2, a3, a4, a5))
SX_FORWARD(Format, av_match_ext, int, (const char* a0, const char* a1), (a0, a1))
SX_FORWARD(Format, av_probe_input_format3, const AVInputFormat*, (const AVProbeData* a0, int a1, int* a2), (a0, a1, a2))
SX_FORWARD(Format, av_read_frame, int, (AVFormatContext* a0, AVPacket* a1), (a0, a1))
SX_FORWARD(Format, av_seek_frame, int, (AVFormatContext* a0, int a1, int64_t a2, int a3), (a0, a1, a2, a3))
SX_FORWARD(Format, avformat_alloc_context, AVFormatContext*, (), ())
SX_FORWARD(Format, avformat_close_input, void, (AVFormatContext** a0), (a0))
SX_FORWARD(Format, avformat_find_stream_info, int, (AVFormatContext* a0, AVDictionary** a1), (a0, a1))
SX_FORWARD(Format, avformat_get_riff_audio_tags, const struct AVCodecTag*, (), ())
SX_FORWARD(Format, avformat_open_input, int,
           (AVFormatContext** a0, const char* a1, const AVInputFormat* a2, AVDictionary** a3),
           (a0, a1, a2, a3))
SX_FORWARD(Format, avio_alloc_context, AVIOContext*,
           (unsigned char* a0, int a1, int a2, void* a3, int (*a4)(void*, uint8_t*, int),
            int (*a5)(void*, uint8_t*, int), int64_t (*a6)(void*, int64_t, int)),
           (a0, a1, a2, a3, a4, a5, a6))
SX_FORWARD(Format, avio_context_free, void, (AVIOContext** a0), (a0))
// clang-format on
} // extern "C"
