#include "platform/media/MediaDecoder.h"

#include "platform/ffmpeg/FfmpegLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace SxMedia {

namespace {

void QuietLog(void*, int, const char*, va_list) {}

// FFmpeg loaded and quiet; false without it, and then nothing is media.
bool Ready()
{
    if (!SxFfmpeg::Available())
        return false;
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(QuietLog); });
    return true;
}

// Containers that name other files or addresses to read (playlists, concatenations, image sequences): a media
// file must never make this program open anything but itself.
bool RefusedContainer(const char* name)
{
    static constexpr const char* kRefused[] = {"hls", "applehttp", "concat", "dash", "image2", "ffmetadata",
                                               "tee", "imagepipe", "sdp",    "rtsp", "rtp",    "mpjpeg"};
    if (!name)
        return true;
    for (const char* refused : kRefused)
        if (std::strstr(name, refused) != nullptr)
            return true;
    return false;
}

// How much of a file the container probe sees.
constexpr size_t kProbeBytes = 1 << 20;

struct FormatDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// The resampler's output for a kind: 24-bit samples come out as 32-bit words and are packed afterwards.
AVSampleFormat SampleFormatOf(PcmKind kind)
{
    switch (kind) {
    case PcmKind::Float32:
        return AV_SAMPLE_FMT_FLT;
    case PcmKind::Int16:
        return AV_SAMPLE_FMT_S16;
    case PcmKind::Int24:
    case PcmKind::Int32:
        return AV_SAMPLE_FMT_S32;
    default:
        return AV_SAMPLE_FMT_U8;
    }
}

int BytesOf(PcmKind kind)
{
    return kind == PcmKind::Int24 ? 3 : av_get_bytes_per_sample(SampleFormatOf(kind));
}

// The top three bytes of each 32-bit word, least significant first, packed at the start of the same buffer.
void PackTo24(uint8_t* data, size_t samples)
{
    for (size_t i = 0; i < samples; ++i) {
        int32_t word;
        std::memcpy(&word, data + 4 * i, 4);
        const uint32_t value = static_cast<uint32_t>(word) >> 8;
        data[3 * i] = static_cast<uint8_t>(value);
        data[3 * i + 1] = static_cast<uint8_t>(value >> 8);
        data[3 * i + 2] = static_cast<uint8_t>(value >> 16);
    }
}

// A file opened here by name, read at positions.
class FileSource : public MediaSource {
public:
    FileSource(int handle, std::string name, int64_t size) : handle_(handle), name_(std::move(name)), size_(size) {}
    ~FileSource() override { ::close(handle_); }
    const std::string& Name() const override { return name_; }
    int64_t Size() const override { return size_; }
    int ReadAt(void* buffer, int count, int64_t position) override
    {
        int done = 0;
        while (done < count) {
            const ssize_t got = ::pread(handle_, static_cast<uint8_t*>(buffer) + done,
                                        static_cast<size_t>(count - done), static_cast<off_t>(position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += static_cast<int>(got);
        }
        return done;
    }

private:
    int handle_;
    std::string name_;
    int64_t size_;
};

// libavformat's reads and seeks over a MediaSource, from a position of their own.
struct SourceIo {
    MediaSource* source = nullptr;
    int64_t position = 0;

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto* io = static_cast<SourceIo*>(opaque);
        const int got = io->source->ReadAt(buffer, size, io->position);
        if (got < 0)
            return AVERROR(EIO);
        if (got == 0)
            return AVERROR_EOF;
        io->position += got;
        return got;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* io = static_cast<SourceIo*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return io->source->Size();
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = io->position;
        else if (whence == SEEK_END)
            base = io->source->Size();
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        if (offset < 0 && base + offset < 0)
            return AVERROR(EINVAL);
        io->position = base + offset;
        return io->position;
    }
};

// The size of the buffer libavformat reads the source through.
constexpr int kIoBufferBytes = 1 << 16;

struct IoDeleter {
    void operator()(AVIOContext* c) const
    {
        av_freep(&c->buffer);
        avio_context_free(&c);
    }
};

} // namespace

struct MediaDecoder::State {
    // Declared before the container, which reads through them and so goes first.
    std::unique_ptr<MediaSource> source;
    SourceIo io;
    std::unique_ptr<AVIOContext, IoDeleter> avio;
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    std::unique_ptr<AVCodecContext, ContextDeleter> codec;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    int stream = -1;
    int channels = 0;
    int sourceChannels = 0;
    int rate = 0;
    PcmKind native = PcmKind::Float32;
    PcmKind kind = PcmKind::Float32;
    bool kindChosen = false;
    // The resampler's input as it was set up.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};
    bool endOfFile = false; // the demuxer is done; the decoder is being drained
    bool drained = false;
    int64_t skipUntil = AV_NOPTS_VALUE; // after a seek: samples before this time (stream time base) are dropped
    std::vector<uint8_t> out;

    // A layout is only ever copied in once FFmpeg is loaded: a decoder that never opened a file does not load it.
    ~State()
    {
        if (SxFfmpeg::Loaded())
            av_channel_layout_uninit(&swrLayout);
    }

    int FrameBytes() const { return channels * BytesOf(kind); }

    // Converts the decoded frame into `out`; false when the resampler cannot be made.
    bool Convert(const AVFrame* f)
    {
        if (f->nb_samples <= 0 || f->sample_rate <= 0)
            return true;
        if (!swr || swrFormat != f->format || swrRate != f->sample_rate ||
            av_channel_layout_compare(&swrLayout, &f->ch_layout) != 0) {
            SwrContext* s = nullptr;
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, channels);
            AVChannelLayout inLayout{};
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
            else if (av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
                return false;
            const int r = swr_alloc_set_opts2(&s, &outLayout, SampleFormatOf(kind), rate, &inLayout,
                                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            av_channel_layout_uninit(&inLayout);
            swr.reset(s);
            if (r < 0 || !s || swr_init(s) < 0)
                return false;
            swrFormat = f->format;
            swrRate = f->sample_rate;
            av_channel_layout_uninit(&swrLayout);
            if (av_channel_layout_copy(&swrLayout, &f->ch_layout) < 0)
                return false;
        }
        // After a seek the samples before the target are left out.
        int skip = 0;
        if (skipUntil != AV_NOPTS_VALUE && f->pts != AV_NOPTS_VALUE) {
            const AVRational base = format->streams[stream]->time_base;
            const int64_t ahead = av_rescale_q(skipUntil - f->pts, base, AVRational{1, f->sample_rate});
            skip = static_cast<int>(std::clamp<int64_t>(ahead, 0, f->nb_samples));
        }
        skipUntil = AV_NOPTS_VALUE;
        const int room = swr_get_out_samples(swr.get(), f->nb_samples);
        if (room < 0)
            return false;
        // The resampler writes whole words; 24-bit samples are packed from them afterwards.
        const size_t wordBytes = static_cast<size_t>(channels * av_get_bytes_per_sample(SampleFormatOf(kind)));
        out.resize(static_cast<size_t>(room) * wordBytes);
        uint8_t* target = out.data();
        const int got =
            swr_convert(swr.get(), &target, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got < 0)
            return false;
        if (kind == PcmKind::Int24)
            PackTo24(out.data(), static_cast<size_t>(got) * channels);
        const size_t frameBytes = static_cast<size_t>(FrameBytes());
        const int kept = std::max(0, got - skip);
        if (skip > 0 && kept > 0)
            std::memmove(out.data(), out.data() + static_cast<size_t>(skip) * frameBytes,
                         static_cast<size_t>(kept) * frameBytes);
        out.resize(static_cast<size_t>(kept) * frameBytes);
        return true;
    }
};

MediaDecoder::MediaDecoder() : state(std::make_unique<State>()) {}

MediaDecoder::~MediaDecoder() = default;

void MediaDecoder::Close()
{
    state = std::make_unique<State>();
}

bool MediaDecoder::IsOpen() const
{
    return state->codec != nullptr;
}

OpenResult MediaDecoder::Open(const std::string& path)
{
    Close();
    if (path.empty())
        return OpenResult::NoFile;
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return OpenResult::NoFile;
    struct stat info;
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(handle);
        return OpenResult::NoFile;
    }
    std::unique_ptr<MediaSource> source;
    try {
        source = std::make_unique<FileSource>(handle, path, static_cast<int64_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        ::close(handle);
        return OpenResult::NotMedia;
    }
    return Open(std::move(source));
}

namespace {

// The decoder's own samples as a PCM kind: integers in their width, everything else as float.
PcmKind NativeKindOf(const AVCodecContext& codec)
{
    switch (av_get_packed_sample_fmt(codec.sample_fmt)) {
    case AV_SAMPLE_FMT_U8:
        return PcmKind::UInt8;
    case AV_SAMPLE_FMT_S16:
        return PcmKind::Int16;
    case AV_SAMPLE_FMT_S32:
        return codec.bits_per_raw_sample > 0 && codec.bits_per_raw_sample <= 24 ? PcmKind::Int24 : PcmKind::Int32;
    default:
        return PcmKind::Float32;
    }
}

} // namespace

OpenResult MediaDecoder::Open(std::unique_ptr<MediaSource> source)
{
    Close();
    if (!source)
        return OpenResult::NoFile;
    if (!Ready())
        return OpenResult::NotMedia;
    std::vector<uint8_t> head;
    try {
        head.resize(kProbeBytes + AVPROBE_PADDING_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return OpenResult::NotMedia;
    }
    const int got = source->ReadAt(head.data(), static_cast<int>(kProbeBytes), 0);
    if (got <= 0)
        return OpenResult::NotMedia;
    const std::string& name = source->Name();

    // The container is chosen here, from the file's own bytes and name: recognised with confidence, or by an
    // extension that container registers. A weaker guess is no media.
    AVProbeData probe{};
    probe.filename = name.c_str();
    probe.buf = head.data();
    probe.buf_size = got;
    int score = 0;
    const AVInputFormat* container = av_probe_input_format3(&probe, 1, &score);
    if (!container || RefusedContainer(container->name))
        return OpenResult::NotMedia;
    if (score < kMinimumProbeScore && !(container->extensions && av_match_ext(name.c_str(), container->extensions)))
        return OpenResult::NotMedia;
    head = std::vector<uint8_t>();

    state->source = std::move(source);
    state->io.source = state->source.get();
    state->io.position = 0;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return Close(), OpenResult::NotMedia;
    state->avio.reset(
        avio_alloc_context(buffer, kIoBufferBytes, 0, &state->io, SourceIo::Read, nullptr, SourceIo::Seek));
    if (!state->avio) {
        av_free(buffer);
        return Close(), OpenResult::NotMedia;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return Close(), OpenResult::NotMedia;
    opened->pb = state->avio.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Whatever a container names besides itself may only be a local file, and the refused containers (those that
    // name other files) never get this far.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + name;
    const int r = avformat_open_input(&opened, url.c_str(), container, &options);
    av_dict_free(&options);
    if (r < 0 || !opened)
        return Close(), OpenResult::NotMedia; // a failed open has freed the context
    state->format.reset(opened);
    if (avformat_find_stream_info(opened, nullptr) < 0)
        return Close(), OpenResult::NotMedia;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return Close(), OpenResult::NotMedia;
    const AVCodecParameters* parameters = opened->streams[stream]->codecpar;
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
        return Close(), OpenResult::NotMedia;
    state->codec.reset(avcodec_alloc_context3(decoder));
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->codec || !state->frame || !state->packet ||
        avcodec_parameters_to_context(state->codec.get(), parameters) < 0 ||
        avcodec_open2(state->codec.get(), decoder, nullptr) < 0)
        return Close(), OpenResult::CannotDecode;
    state->stream = stream;
    state->sourceChannels = parameters->ch_layout.nb_channels;
    state->channels = std::min(2, state->sourceChannels);
    state->rate = parameters->sample_rate;
    // A mix-down computes new values: those are best kept in float.
    state->native = state->sourceChannels > 2 ? PcmKind::Float32 : NativeKindOf(*state->codec);
    // Only the chosen stream's packets are read.
    for (unsigned i = 0; i < opened->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            opened->streams[i]->discard = AVDISCARD_ALL;
    return OpenResult::Ok;
}

int MediaDecoder::Channels() const
{
    return state->channels;
}

int MediaDecoder::Rate() const
{
    return state->rate;
}

int MediaDecoder::SourceChannels() const
{
    return state->sourceChannels;
}

bool MediaDecoder::Duration(int64_t& hundredNanoseconds) const
{
    if (!state->format)
        return false;
    const AVStream* s = state->format->streams[state->stream];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
        hundredNanoseconds = av_rescale_q(s->duration, s->time_base, AVRational{1, 10000000});
        return true;
    }
    if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0) {
        hundredNanoseconds = state->format->duration * 10;
        return true;
    }
    return false;
}

bool MediaDecoder::SetFormat(PcmKind kind)
{
    if (!IsOpen())
        return false;
    state->kind = kind;
    state->kindChosen = true;
    state->swr.reset();
    state->swrFormat = -1;
    return true;
}

PcmKind MediaDecoder::NativeKind() const
{
    return state->native;
}

PcmKind MediaDecoder::Format() const
{
    return state->kind;
}

int MediaDecoder::FrameBytes() const
{
    return state->FrameBytes();
}

int MediaDecoder::NextBuffer(const uint8_t*& data)
{
    State& s = *state;
    data = nullptr;
    if (!s.codec || !s.kindChosen)
        return kFileFailed;
    for (;;) {
        const int received = avcodec_receive_frame(s.codec.get(), s.frame.get());
        if (received == 0) {
            const bool ok = s.Convert(s.frame.get());
            av_frame_unref(s.frame.get());
            if (!ok)
                return kDecoderFailed;
            if (!s.out.empty()) {
                data = s.out.data();
                return static_cast<int>(s.out.size());
            }
            continue;
        }
        if (received == AVERROR_EOF)
            return 0;
        if (received != AVERROR(EAGAIN) && received != AVERROR_INVALIDDATA)
            return kDecoderFailed;
        if (s.endOfFile) {
            if (s.drained)
                return 0;
            s.drained = true;
            if (avcodec_send_packet(s.codec.get(), nullptr) < 0)
                return 0;
            continue;
        }
        const int r = av_read_frame(s.format.get(), s.packet.get());
        if (r == AVERROR_EOF) {
            s.endOfFile = true;
            continue;
        }
        if (r < 0)
            return kFileFailed; // the file fails midway: what was delivered stays
        if (s.packet->stream_index == s.stream) {
            const int sent = avcodec_send_packet(s.codec.get(), s.packet.get());
            // A packet the decoder refuses is skipped: the rest of a damaged file still plays.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                av_packet_unref(s.packet.get());
                return kDecoderFailed;
            }
        }
        av_packet_unref(s.packet.get());
    }
}

bool MediaDecoder::Seek(int64_t hundredNanoseconds)
{
    State& s = *state;
    if (!s.codec)
        return false;
    const AVRational base = s.format->streams[s.stream]->time_base;
    int64_t target = av_rescale_q(std::max<int64_t>(hundredNanoseconds, 0), AVRational{1, 10000000}, base);
    if (const int64_t start = s.format->streams[s.stream]->start_time; start != AV_NOPTS_VALUE)
        target += start;
    if (av_seek_frame(s.format.get(), s.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(s.codec.get());
    s.endOfFile = s.drained = false;
    s.skipUntil = target;
    s.out.clear();
    return true;
}

} // namespace SxMedia
