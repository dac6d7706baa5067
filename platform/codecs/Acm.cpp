/*
 * Converts between PCM (16-bit integer or 32-bit float) and the compressed formats of WAVE files
 * by means of FFmpeg. A table of format tags, built once from FFmpeg's codecs, answers the
 * enumerations and gives StreamOpen its decoder or encoder. A stream is opened, a header is
 * prepared for its buffers, StreamConvert is called repeatedly with the end flag on the last data,
 * and the stream is closed. Each conversion feeds the codec and gathers its output in the stream's
 * pending bytes, from which as much as fits goes to the destination. The tag tables are guarded
 * for use by several threads; a Stream has no lock, so its callers must take turns.
 */
#include "platform/codecs/Acm.h"

#include "platform/ffmpeg/FfmpegLibraries.h"

#include "platform/system/ByteOrder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SxAcm {

size_t FormatSize(const WaveFormatEx* format)
{
    // A PCM block may be the short form of 16 bytes that ends before extraSize, so that field is
    // not read for it. Other tags have the 18-byte header and their extra bytes: 32 of those make
    // 50.
    return format->formatTag == kTagPcm ? 16 : 18 + size_t{format->extraSize};
}

namespace {

// FFmpeg's messages would land on stderr of a desktop program; the results carry all we need.
void QuietLog(void*, int, const char*, va_list) {}

// FFmpeg loaded and quiet; false without it, and then no tag has a codec.
bool Ready()
{
    if (!SxFfmpeg::Available())
        return false;
    // The log callback is global to FFmpeg, so setting it once is enough. It has to come after
    // Available, because the call itself goes into the loaded library.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(QuietLog); });
    return true;
}

// ---- the tag table ----

// Codecs whose encoders write data the RIFF WAVE layout describes completely (fixed blocks or a plain bit
// stream), so that a saved file reads back anywhere.
bool EncodableInWave(AVCodecID id)
{
    // A codec missing here can still be decoded: MakeTagInfo just leaves its encoder null, so MP3
    // is read but not written.
    switch (id) {
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_ADPCM_YAMAHA:
    case AV_CODEC_ID_ADPCM_G726:
    case AV_CODEC_ID_ADPCM_G722:
    case AV_CODEC_ID_GSM_MS:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
        return true;
    default:
        return false;
    }
}

// Encoders whose block size is an option, given as the block align.
bool HasBlockSizeOption(AVCodecID id)
{
    return id == AV_CODEC_ID_ADPCM_MS || id == AV_CODEC_ID_ADPCM_IMA_WAV || id == AV_CODEC_ID_ADPCM_YAMAHA;
}

// Codecs whose data is a stream of self-delimiting frames of varying size: cut by their parser, not by blocks.
bool FramedStream(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_DTS:
    case AV_CODEC_ID_FLAC:
        return true;
    default:
        return false;
    }
}

bool IsPcmFamily(AVCodecID id)
{
    // Rests on the order of FFmpeg's enumeration, where the PCM ids run from the first audio id up
    // to the first ADPCM id. A-law and u-law lie inside that range but count as compressed here,
    // so they are taken out again.
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT && id != AV_CODEC_ID_PCM_ALAW &&
           id != AV_CODEC_ID_PCM_MULAW;
}

// The names users know these formats by.
const char* FamiliarName(unsigned tag)
{
    switch (tag) {
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0006:
        return "CCITT A-Law";
    case 0x0007:
        return "CCITT u-Law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0020:
        return "Yamaha ADPCM";
    case 0x0022:
        return "DSP Group TrueSpeech";
    case 0x0031:
        return "GSM 6.10";
    case 0x0045:
        return "G.726 ADPCM";
    case 0x0050:
        return "MPEG Layer-2";
    case 0x0055:
        return "MPEG Layer-3";
    case 0x028F:
        return "G.722 ADPCM";
    // Null makes MakeTagInfo fall back to FFmpeg's own name for the codec.
    default:
        return nullptr;
    }
}

// One format tag and what can be done with it. Open streams keep a pointer to their entry in
// Stream::info, so an entry must neither move nor be destroyed once it has been handed out.
struct TagInfo {
    unsigned tag = 0;
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* decoder = nullptr;
    const AVCodec* encoder = nullptr; // only where saving in a WAVE file is sound
    bool listed = false;              // the tag this codec is saved under, offered in enumerations
    std::string name;
    std::vector<std::vector<uint8_t>> formats; // standard formats (filled on first enumeration)
};

const AVCodecTag* const* WaveTags()
{
    // FFmpeg's lookups take a list of tag tables ended by null, not a single table.
    static const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
    return tags;
}

// Upper-cases the two bytes of a tag separately, as ASCII letters: 0x6D61 becomes 0x4D41, while
// bytes that are no lower-case letters stay as they are.
unsigned UpperTag(unsigned tag)
{
    unsigned lo = tag & 0xFF, hi = (tag >> 8) & 0xFF;
    if (lo >= 'a' && lo <= 'z')
        lo -= 32;
    if (hi >= 'a' && hi <= 'z')
        hi -= 32;
    return lo | (hi << 8);
}

// What the program knows of one tag, or nothing when FFmpeg decodes and encodes nothing under it that is not PCM.
std::optional<TagInfo> MakeTagInfo(unsigned tag)
{
    // Uncompressed sound is the other side of a conversion, never a codec, so PCM and float get no
    // entry of their own.
    if (tag < 2 || tag >= 0xFFFE || tag == kTagFloat)
        return std::nullopt;
    const AVCodecTag* const* tags = WaveTags();
    const AVCodecID id = av_codec_get_id(tags, tag);
    if (id == AV_CODEC_ID_NONE || IsPcmFamily(id))
        return std::nullopt;
    // The lookup also matches letters case-blind: a lower-case tag answering for its upper-case twin is not a tag of
    // its own.
    if (UpperTag(tag) != tag && av_codec_get_id(tags, UpperTag(tag)) == id)
        return std::nullopt;
    TagInfo info;
    info.tag = tag;
    info.id = id;
    info.decoder = avcodec_find_decoder(id);
    if (EncodableInWave(id)) {
        const AVCodec* e = avcodec_find_encoder(id);
        // avcodec_open2 refuses an experimental encoder unless the context is told to allow it, so
        // such an encoder is not offered.
        if (e && !(e->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            info.encoder = e;
    }
    if (!info.decoder && !info.encoder)
        return std::nullopt;
    // Several tags may lead to one codec, but the reverse lookup answers with a single tag, and
    // that one is listed. The others remain usable for decoding.
    info.listed = av_codec_get_tag(tags, id) == tag;
    if (!info.listed)
        info.encoder = nullptr; // a codec is saved under one tag only
    if (const char* familiar = FamiliarName(tag)) {
        info.name = familiar;
    } else {
        const AVCodecDescriptor* d = avcodec_descriptor_get(id);
        info.name = d && d->long_name ? d->long_name : avcodec_get_name(id);
    }
    return info;
}

// The listed tags, in ascending order: a listed tag is the one its codec is saved under, so they are found from the
// codecs (a few hundred lookups) rather than by trying every 16-bit tag (tens of thousands, a good part of a start
// that lists the save formats). Built once; only the standard formats are added later, once, under their own flag.
std::vector<TagInfo>& MutableTags()
{
    // The lambda runs in the initialiser of a static, which C++ carries out once even when several
    // threads arrive together. If FFmpeg cannot be loaded, the list stays empty for the rest of
    // the run.
    static std::vector<TagInfo> table = [] {
        std::vector<TagInfo> list;
        if (!Ready())
            return list;
        // The set drops tags met twice and sorts the rest, which gives the ascending order that
        // the index in FormatTagDetails counts along.
        std::set<unsigned> saved;
        for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d; d = avcodec_descriptor_next(d))
            if (const unsigned tag = av_codec_get_tag(WaveTags(), d->id))
                saved.insert(tag);
        // The scan above also gathers tags of PCM codecs and of codecs this FFmpeg cannot run;
        // MakeTagInfo turns those away here.
        for (const unsigned tag : saved)
            if (std::optional<TagInfo> info = MakeTagInfo(tag); info && info->listed)
                list.push_back(std::move(*info));
        return list;
    }();
    return table;
}

// The read-only view of the table. FillStandardFormats is the one function that changes entries
// after they are built.
const std::vector<TagInfo>& Tags()
{
    return MutableTags();
}

// The tags that are not listed (another tag a codec answers to, for decoding) as they are asked for; entries never
// move once made, and a tag that names nothing is remembered too.
const TagInfo* FindUnlistedTag(unsigned tag)
{
    if (!Ready())
        return nullptr;
    static std::mutex mutex;
    static std::map<unsigned, std::optional<TagInfo>> found;
    std::lock_guard<std::mutex> lock(mutex);
    auto entry = found.find(tag);
    if (entry == found.end())
        entry = found.emplace(tag, MakeTagInfo(tag)).first;
    // The caller uses the pointer after the lock is gone. That holds because nothing erases or
    // alters an entry once it is in the map.
    return entry->second ? &*entry->second : nullptr;
}

// Looks among the listed tags first, then among the others. What comes from the second table has
// no encoder and no standard formats, so it can be decoded but adds nothing to a format
// enumeration. Null means that the tag has no codec here.
const TagInfo* FindTag(unsigned tag)
{
    for (const TagInfo& t : Tags())
        if (t.tag == tag)
            return &t;
    return FindUnlistedTag(tag);
}

// ---- codec contexts ----

struct ContextDeleter {
    // FFmpeg's free functions take the address of the pointer and set it to null; the by-value
    // parameter gives them a copy to do that to.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Copies a format block into memory of its own that is at least the whole structure long. A
// 16-byte PCM block thereby gets an extraSize of zero instead of one read past its end.
std::vector<uint8_t> BlockBytes(const WaveFormatEx* format)
{
    std::vector<uint8_t> bytes(std::max<size_t>(FormatSize(format), sizeof(WaveFormatEx)), 0);
    std::memcpy(bytes.data(), format, FormatSize(format));
    return bytes;
}

const uint8_t* ExtraBytes(const WaveFormatEx* format)
{
    // FormatSize counts 18 bytes before the extra data and this counts sizeof, so the structure
    // must stay packed to 18 bytes; padding to 20 would shift the extra data.
    return reinterpret_cast<const uint8_t*>(format) + sizeof(WaveFormatEx);
}

int ExtraSize(const WaveFormatEx* format)
{
    return format->formatTag == kTagPcm ? 0 : format->extraSize;
}

// A decoder set up from the format block alone.
ContextPtr OpenDecoder(const TagInfo& info, const WaveFormatEx* format)
{
    ContextPtr c(avcodec_alloc_context3(info.decoder));
    if (!c)
        return nullptr;
    // The cast cannot overflow: StreamOpen has already refused rates above INT_MAX.
    c->sample_rate = static_cast<int>(format->samplesPerSec);
    av_channel_layout_default(&c->ch_layout, format->channels);
    c->block_align = format->blockAlign;
    c->bit_rate = int64_t{format->avgBytesPerSec} * 8;
    c->bits_per_coded_sample = format->bitsPerSample;
    c->codec_tag = format->formatTag;
    if (const int extra = ExtraSize(format); extra > 0) {
        // Decoders may read some bytes past the end of the extra data, hence the zeroed padding.
        // The memory must come from FFmpeg's allocator, since avcodec_free_context releases it
        // along with the context.
        c->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(extra) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata)
            return nullptr;
        std::memcpy(c->extradata, ExtraBytes(format), static_cast<size_t>(extra));
        c->extradata_size = extra;
    }
    if (avcodec_open2(c.get(), info.decoder, nullptr) < 0)
        return nullptr;
    return c;
}

AVSampleFormat PickEncoderFormat(const AVCodec* encoder)
{
    const AVSampleFormat* list = encoder->sample_fmts;
    if (!list)
        return AV_SAMPLE_FMT_S16;
    // The order of wishes decides, not the encoder's own order: an encoder listing planar float
    // before interleaved 16-bit still gets 16-bit. If it offers none of the four, its first format
    // is taken and the resampler converts to that.
    for (AVSampleFormat want : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP})
        for (const AVSampleFormat* f = list; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == want)
                return want;
    return list[0];
}

// An encoder asked for the format `request` describes.
ContextPtr OpenEncoder(const TagInfo& info, const WaveFormatEx* request)
{
    if (!info.encoder || request->channels < 1 || request->samplesPerSec < 1 || request->samplesPerSec > INT_MAX)
        return nullptr;
    ContextPtr c(avcodec_alloc_context3(info.encoder));
    if (!c)
        return nullptr;
    c->sample_rate = static_cast<int>(request->samplesPerSec);
    av_channel_layout_default(&c->ch_layout, request->channels);
    c->sample_fmt = PickEncoderFormat(info.encoder);
    // The G.726 encoder derives its code size from bit rate and sample rate: 4 bits at 8000 Hz ask
    // for 32000 bits per second. The requests made by FillStandardFormats carry bits but no
    // avgBytesPerSec, so the rate has to be computed from the bits.
    if (info.id == AV_CODEC_ID_ADPCM_G726)
        c->bit_rate = int64_t{request->bitsPerSample} * request->samplesPerSec;
    else
        c->bit_rate = int64_t{request->avgBytesPerSec} * 8;
    AVDictionary* options = nullptr;
    if (HasBlockSizeOption(info.id) && request->blockAlign > 0)
        av_dict_set_int(&options, "block_size", request->blockAlign, 0);
    // The call leaves in the dictionary the options it did not recognise, so the dictionary is
    // freed before the result is looked at, on success and failure alike.
    const int r = avcodec_open2(c.get(), info.encoder, &options);
    av_dict_free(&options);
    if (r < 0)
        return nullptr;
    return c;
}

// The block an opened encoder's output is described by in a WAVE file.
std::vector<uint8_t> BlockFromEncoder(const TagInfo& info, const AVCodecContext* c)
{
    // Reads the values back from the opened context, not from the request, because the encoder may
    // have settled on others. OpenEncodeSide relies on this to find out whether a wanted block can
    // really be produced.
    WaveFormatEx f{};
    f.formatTag = static_cast<uint16_t>(info.tag);
    f.channels = static_cast<uint16_t>(c->ch_layout.nb_channels);
    f.samplesPerSec = static_cast<uint32_t>(c->sample_rate);
    int bits = c->bits_per_coded_sample > 0 ? c->bits_per_coded_sample : av_get_bits_per_sample(info.id);
    // GSM has no whole number of bits per sample; zero also makes DescribeFormat give the bit rate
    // instead.
    if (info.id == AV_CODEC_ID_GSM_MS)
        bits = 0;
    f.bitsPerSample = static_cast<uint16_t>(bits);
    int align = c->block_align;
    // Without a block size from the encoder, the smallest run of whole bytes that ends on a sample
    // boundary is taken: 3-bit mono gives 3 * 1 / gcd(8, 3) = 3 bytes, 4-bit stereo 4 * 2 / 4 = 2,
    // and 8-bit mono 8 * 1 / 8 = 1.
    if (align <= 0)
        align = bits > 0 ? bits * f.channels / std::gcd(8, bits) : 1;
    f.blockAlign = static_cast<uint16_t>(align);
    // A codec of fixed blocks gets its byte rate from the block, header included: mono IMA ADPCM
    // at 8000 Hz with 505 samples in 256 bytes gives 8000 * 256 / 505 = 4055. The plain bit rate
    // would miss the block header.
    if (c->frame_size > 0 && c->block_align > 0)
        f.avgBytesPerSec = static_cast<uint32_t>(int64_t{c->sample_rate} * align / c->frame_size);
    else if (c->bit_rate > 0)
        f.avgBytesPerSec = static_cast<uint32_t>(c->bit_rate / 8);
    else
        f.avgBytesPerSec = static_cast<uint32_t>(int64_t{c->sample_rate} * f.channels * bits / 8);
    std::vector<uint8_t> extra;
    // These two get their extra bytes from the encoder's frame size, 505 in a 256-byte mono IMA
    // block. Other codecs pass on the encoder's extradata unchanged, as Microsoft ADPCM does with
    // its coefficient table.
    if (info.id == AV_CODEC_ID_GSM_MS || info.id == AV_CODEC_ID_ADPCM_IMA_WAV) {
        // Samples per block.
        extra.resize(2);
        SxSys::PutLe16(extra.data(), static_cast<uint16_t>(c->frame_size));
    } else if (c->extradata_size > 0) {
        extra.assign(c->extradata, c->extradata + c->extradata_size);
    }
    f.extraSize = static_cast<uint16_t>(extra.size());
    std::vector<uint8_t> block(sizeof f + extra.size());
    std::memcpy(block.data(), &f, sizeof f);
    if (!extra.empty())
        std::memcpy(block.data() + sizeof f, extra.data(), extra.size());
    return block;
}

// The pointer is good only while the vector lives and is not resized.
const WaveFormatEx* AsFormat(const std::vector<uint8_t>& block)
{
    return reinterpret_cast<const WaveFormatEx*>(block.data());
}

// Windows-like block sizes: larger blocks for higher rates.
uint16_t StandardBlock(unsigned rate, unsigned channels)
{
    // At 22050 Hz stereo this gives 512 * 2 = 1024 bytes.
    const unsigned base = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
    return static_cast<uint16_t>(base * channels);
}

// Finds the standard formats by trying: each combination of rate, bits and channels is opened as
// an encoder, and the block of each one that opens is recorded. It must run before anything reads
// a tag's formats or calls LargestBlock, which is why the enumeration functions call it first.
void FillStandardFormats()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (TagInfo& info : MutableTags()) {
            if (!info.encoder)
                continue;
            std::vector<unsigned> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000};
            // G.722 codes sound sampled at 16 kHz, so the other rates are not tried.
            if (info.id == AV_CODEC_ID_ADPCM_G722)
                rates = {16000};
            std::vector<int> bitsList{0};
            // G.726 has code sizes of 2 to 5 bits, each listed as a format of its own. For the
            // other codecs the single 0 leaves the bits to the encoder.
            if (info.id == AV_CODEC_ID_ADPCM_G726)
                bitsList = {2, 3, 4, 5};
            for (unsigned rate : rates)
                for (int bits : bitsList)
                    for (unsigned channels : {1u, 2u}) {
                        WaveFormatEx request{};
                        request.formatTag = static_cast<uint16_t>(info.tag);
                        request.channels = static_cast<uint16_t>(channels);
                        request.samplesPerSec = rate;
                        request.bitsPerSample = static_cast<uint16_t>(bits);
                        if (HasBlockSizeOption(info.id))
                            request.blockAlign = StandardBlock(rate, channels);
                        // A combination that the encoder refuses is left out of the list without
                        // an error.
                        if (ContextPtr c = OpenEncoder(info, &request))
                            info.formats.push_back(BlockFromEncoder(info, c.get()));
                    }
        }
    });
}

// The room a caller needs for whichever standard format of the tag. A tag without formats still
// answers with the bare structure. Called before FillStandardFormats it would answer too little,
// and FormatEnum depends on it before copying into the caller's buffer.
uint32_t LargestBlock(const TagInfo& info)
{
    size_t largest = sizeof(WaveFormatEx);
    for (const auto& block : info.formats)
        largest = std::max(largest, block.size());
    return static_cast<uint32_t>(largest);
}

void CopyText(char* target, size_t size, const std::string& text)
{
    // Longer text is cut to size - 1 bytes so that the closing zero always fits. A size of 0 would
    // wrap around, so the target needs at least one byte.
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(target, text.data(), n);
    target[n] = 0;
}

std::string DescribeFormat(const WaveFormatEx* f)
{
    char text[128];
    const char* layout = f->channels == 1 ? "Mono" : f->channels == 2 ? "Stereo" : nullptr;
    char channels[24];
    if (layout)
        std::snprintf(channels, sizeof channels, "%s", layout);
    else
        std::snprintf(channels, sizeof channels, "%u channels", unsigned{f->channels});
    // Formats without bits per sample are told apart by bit rate: GSM at 8000 Hz has 1625 bytes
    // per second, shown as 1625 * 8 / 1000 = 13 kbps.
    if (f->bitsPerSample > 0)
        std::snprintf(text, sizeof text, "%u Hz, %u Bit, %s", f->samplesPerSec, unsigned{f->bitsPerSample}, channels);
    else
        std::snprintf(text, sizeof text, "%u Hz, %u kbps, %s", f->samplesPerSec, f->avgBytesPerSec * 8 / 1000,
                      channels);
    return text;
}

// The two kinds of PCM a stream can read or write. PCM of 8 or 24 bits is neither: StreamOpen then
// takes it for the compressed side, finds no codec under its tag and refuses.
bool IsPcmSide(const WaveFormatEx* f)
{
    return (f->formatTag == kTagPcm && f->bitsPerSample == 16) || (f->formatTag == kTagFloat && f->bitsPerSample == 32);
}

} // namespace

// ---- streams ----

struct Stream {
    bool decoding = true;
    const TagInfo* info = nullptr;
    std::vector<uint8_t> block; // the compressed side
    int channels = 0;
    int rate = 0;
    AVSampleFormat pcmFormat = AV_SAMPLE_FMT_S16; // interleaved s16 or flt
    // The bytes of one sample of all channels: 4 for 16-bit stereo, 8 for float stereo.
    int pcmFrameBytes = 0;
    // Kept at 1 or more, since the conversions and StreamSize divide by it.
    int blockAlign = 1;
    int64_t bitRate = 0;

    ContextPtr codec;
    std::unique_ptr<AVCodecParserContext, ParserDeleter> parser;
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    // Set once the codec has been told that its input is over. Until StreamReset, a decoding
    // stream then passes over further data and an encoding stream takes no more sample frames.
    bool drained = false;

    // Decoding: the padded copy a parser reads from, samples per compressed block (0 = varies), bytes fed to the
    // decoder per packet.
    std::vector<uint8_t> parseBuffer;
    int samplesPerBlock = 0;
    int packetBytes = 0;
    // The layout the resampler was set up for (decoding converts whatever the frames carry).
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};

    // Encoding: PCM frames collected for the next encoder frame.
    int frameSize = 0;
    bool variableFrames = false;
    bool smallLastFrame = false;
    int framesPerBlock = 1;
    std::vector<uint8_t> collected;
    int collectedFrames = 0;
    int64_t pts = 0;

    // Converted bytes that did not fit the destination yet.
    std::vector<uint8_t> pending;
    size_t pendingStart = 0;

    // A channel layout may own an allocated channel map and has no destructor, so it is released
    // by hand; the smart pointers see to the rest.
    ~Stream() { av_channel_layout_uninit(&swrLayout); }

    size_t PendingBytes() const { return pending.size() - pendingStart; }
    // Hands out up to `room` pending bytes and returns how many. Bytes taken are first only
    // skipped by pendingStart and are erased once they exceed half the buffer, so many small reads
    // do not shift the remainder each time. With 10000 bytes and reads of 4000, the first read
    // erases nothing; the second brings the start to 8000, past 5000, and the last 2000 bytes move
    // to the front.
    uint32_t TakePending(uint8_t* to, uint32_t room)
    {
        const size_t n = std::min<size_t>(room, PendingBytes());
        // With no room the target may be null, which must not reach memcpy.
        if (n) {
            std::memcpy(to, pending.data() + pendingStart, n);
            pendingStart += n;
        }
        if (pendingStart == pending.size()) {
            pending.clear();
            pendingStart = 0;
        } else if (pendingStart > pending.size() / 2) {
            pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(pendingStart));
            pendingStart = 0;
        }
        return static_cast<uint32_t>(n);
    }
};

namespace {

// The most a parser is given in one pass, and the least source StreamSize grants for data of
// varying block length.
constexpr uint32_t kParseChunk = 16384;

bool OpenDecodeSide(Stream& s)
{
    const WaveFormatEx* f = AsFormat(s.block);
    s.codec = OpenDecoder(*s.info, f);
    if (!s.codec)
        return false;
    s.parser.reset();
    // A block align of 0 or 1 tells nothing of where frames begin, so a parser is tried there too.
    // FFmpeg gives null for a codec without one, and the data is then cut by packetBytes.
    if (FramedStream(s.info->id) || s.blockAlign <= 1)
        s.parser.reset(av_parser_init(s.info->id));
    if (s.parser)
        s.parseBuffer.assign(kParseChunk + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // Stays 0 when a parser is in use or FFmpeg cannot tell the duration of a block; StreamSize
    // then estimates from the bit rate.
    s.samplesPerBlock = 0;
    if (AVCodecParameters* par = avcodec_parameters_alloc()) {
        if (avcodec_parameters_from_context(par, s.codec.get()) >= 0 && !s.parser)
            s.samplesPerBlock = av_get_audio_frame_duration2(par, s.blockAlign);
        avcodec_parameters_free(&par);
    }
    // One block per packet for large blocks; small ones are bunched so a packet is worth the call.
    s.packetBytes = s.blockAlign >= 64 ? s.blockAlign : s.blockAlign * std::max(1, 256 / s.blockAlign);
    s.drained = false;
    return true;
}

// Opens the encoder and sets up the buffer and resampler that feed it. StreamReset calls it again
// on the same stream, without the check because the block passed it at opening, so whatever
// encoding changes has to be set anew here.
bool OpenEncodeSide(Stream& s, bool checkBlock)
{
    const WaveFormatEx* f = AsFormat(s.block);
    s.codec = OpenEncoder(*s.info, f);
    if (!s.codec)
        return false;
    if (checkBlock) {
        // The file describes its data with this block: the encoder must write exactly that.
        const std::vector<uint8_t> actual = BlockFromEncoder(*s.info, s.codec.get());
        const WaveFormatEx* a = AsFormat(actual);
        // A zero bitsPerSample in the wanted block counts as not stated and is accepted. The
        // average byte rate is not compared, as it is a rounded figure.
        if (a->channels != f->channels || a->samplesPerSec != f->samplesPerSec || a->blockAlign != f->blockAlign ||
            (f->bitsPerSample != 0 && a->bitsPerSample != f->bitsPerSample))
            return false;
        if (f->extraSize > 0 &&
            (a->extraSize != f->extraSize || std::memcmp(ExtraBytes(a), ExtraBytes(f), f->extraSize) != 0))
            return false;
    }
    s.frameSize = s.codec->frame_size;
    // An encoder without a frame size takes any number of samples. The 1024 below then only sets
    // how many are collected before each call.
    s.variableFrames = s.frameSize <= 0 || (s.info->encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    if (s.frameSize <= 0)
        s.frameSize = 1024;
    s.smallLastFrame = (s.info->encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    // The frames one block of the data holds, where the bits per sample tell (G.726 packs 8 samples of 3 bits
    // into 3 bytes).
    s.framesPerBlock = 1;
    // 4-bit stereo in blocks of 2 bytes gives 2 * 8 / (4 * 2) = 2 frames. A block header is
    // counted as if it held samples, which ConvertEncode allows for when it rounds.
    if (f->bitsPerSample > 0 && f->blockAlign > 0)
        s.framesPerBlock = std::max(1, f->blockAlign * 8 / (f->bitsPerSample * s.channels));
    s.collected.assign(static_cast<size_t>(s.frameSize) * s.pcmFrameBytes, 0);
    s.collectedFrames = 0;
    s.pts = 0;
    s.drained = false;
    // Rate and layout are the same on both sides: this resampler only changes the sample format,
    // such as interleaved to planar. EncodeCollected relies on that when it expects as many frames
    // out as it put in.
    SwrContext* swr = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, s.channels);
    const int r =
        swr_alloc_set_opts2(&swr, &layout, s.codec->sample_fmt, s.rate, &layout, s.pcmFormat, s.rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    s.swr.reset(swr);
    return r >= 0 && swr && swr_init(swr) >= 0;
}

// Appends a decoded frame to the pending bytes as interleaved PCM of the stream's kind.
bool AppendFrame(Stream& s, const AVFrame* frame)
{
    if (frame->nb_samples <= 0)
        return true;
    // Frames whose own rate differs from the block's are resampled to it. The block's rate comes from the file: one
    // far from what the data holds would multiply every frame into gigabytes, so such a stream is an error.
    constexpr int64_t kMostResampling = 8;
    // A stream of 8000 Hz thus accepts frames from 1000 to 64000 Hz. Zero or negative frame rates
    // are refused first.
    if (frame->sample_rate <= 0 || int64_t{s.rate} > kMostResampling * frame->sample_rate ||
        int64_t{frame->sample_rate} > kMostResampling * s.rate)
        return false;
    // The resampler is set up from the first frame, not at opening, because a decoder may show its
    // real output format only then. It is built again if format, rate or layout changes in
    // mid-stream.
    if (!s.swr || s.swrFormat != frame->format || s.swrRate != frame->sample_rate ||
        av_channel_layout_compare(&s.swrLayout, &frame->ch_layout) != 0) {
        SwrContext* swr = nullptr;
        AVChannelLayout out{};
        av_channel_layout_default(&out, s.channels);
        const int r =
            swr_alloc_set_opts2(&swr, &out, s.pcmFormat, s.rate, const_cast<AVChannelLayout*>(&frame->ch_layout),
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        // The stream takes ownership before the result is tested, so a context that failed
        // half-way is still freed.
        s.swr.reset(swr);
        if (r < 0 || !swr || swr_init(swr) < 0)
            return false;
        s.swrFormat = frame->format;
        s.swrRate = frame->sample_rate;
        av_channel_layout_uninit(&s.swrLayout);
        if (av_channel_layout_copy(&s.swrLayout, &frame->ch_layout) < 0)
            return false;
    }
    // FFmpeg answers with an upper bound, as the resampler may hold samples back. The pending
    // buffer grows by that bound and is cut to the real count afterwards, or back to its old
    // length on failure.
    const int room = swr_get_out_samples(s.swr.get(), frame->nb_samples);
    if (room < 0)
        return false;
    const size_t at = s.pending.size();
    s.pending.resize(at + static_cast<size_t>(room) * s.pcmFrameBytes);
    uint8_t* out = s.pending.data() + at;
    const int got =
        swr_convert(s.swr.get(), &out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) {
        s.pending.resize(at);
        return false;
    }
    s.pending.resize(at + static_cast<size_t>(got) * s.pcmFrameBytes);
    return true;
}

// Receives every frame the decoder has ready.
bool ReceiveFrames(Stream& s)
{
    for (;;) {
        const int r = avcodec_receive_frame(s.codec.get(), s.frame.get());
        // Both are normal ends: the decoder wants more input, or it has been drained.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r == AVERROR_INVALIDDATA)
            continue; // a damaged frame is left out, as a player would
        if (r < 0)
            return false;
        const bool ok = AppendFrame(s, s.frame.get());
        av_frame_unref(s.frame.get());
        if (!ok)
            return false;
    }
}

bool DecodePacket(Stream& s, const uint8_t* data, int size)
{
    if (s.drained)
        return true;
    av_packet_unref(s.packet.get());
    // The new packet carries the zeroed padding that decoders may read beyond the data; the
    // caller's buffer promises none, which is why the bytes are copied.
    if (av_new_packet(s.packet.get(), size) < 0)
        return false;
    std::memcpy(s.packet->data, data, static_cast<size_t>(size));
    const int r = avcodec_send_packet(s.codec.get(), s.packet.get());
    av_packet_unref(s.packet.get());
    // A block the decoder refuses is skipped: the rest of a damaged file still plays.
    if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR(EAGAIN))
        return false;
    return ReceiveFrames(s);
}

bool Drain(Stream& s)
{
    if (s.drained)
        return true;
    // Set before the flush, so that a further call with the end flag does not send it twice.
    s.drained = true;
    // A null packet asks the decoder for the frames it still holds back. If it refuses, what has
    // been converted so far stands and the stream does not fail.
    const int r = avcodec_send_packet(s.codec.get(), nullptr);
    if (r < 0 && r != AVERROR_EOF)
        return true;
    return ReceiveFrames(s);
}

// Decodes until the source is used up or the destination is full. Bytes left over from the last
// call go out first, which keeps the sound in order. Both counts are reported: the caller must
// hand in unused source bytes again, while output that did not fit waits in the stream.
Result ConvertDecode(Stream& s, StreamHeader& h, bool end)
{
    uint32_t used = 0;
    uint32_t out = s.TakePending(h.destination, h.destinationLength);
    const uint8_t* src = h.source;
    const uint32_t length = h.sourceLength;
    while (used < length && out < h.destinationLength) {
        const uint32_t left = length - used;
        if (s.parser) {
            uint8_t* data = nullptr;
            int size = 0;
            // Parsers read a little past the bytes they are given: they get a copy with zeroed padding.
            const uint32_t chunk = std::min<uint32_t>(left, kParseChunk);
            std::memcpy(s.parseBuffer.data(), src + used, chunk);
            std::memset(s.parseBuffer.data() + chunk, 0, AV_INPUT_BUFFER_PADDING_SIZE);
            const int n = av_parser_parse2(s.parser.get(), s.codec.get(), &data, &size, s.parseBuffer.data(),
                                           static_cast<int>(chunk), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (n < 0)
                return kError;
            used += static_cast<uint32_t>(n);
            if (size > 0 && !DecodePacket(s, data, size))
                return kError;
            // A parser may take bytes without completing a frame, or complete a frame without
            // taking bytes, and both are progress. Neither of them would repeat forever, so the
            // loop ends.
            if (n == 0 && size == 0)
                break;
        } else {
            uint32_t take;
            // Only whole blocks are sent: with blocks of 36 bytes, packets of 252 and 100 bytes
            // left, 100 / 36 * 36 = 72 go now. The 28 that remain are decoded as they are at the
            // end, or else left unused for the caller to pass again with more data.
            if (left >= static_cast<uint32_t>(s.blockAlign))
                take = std::min<uint32_t>(left, static_cast<uint32_t>(s.packetBytes)) / s.blockAlign * s.blockAlign;
            else if (end)
                take = left; // the partial last block
            else
                break;
            if (!DecodePacket(s, src + used, static_cast<int>(take)))
                return kError;
            used += take;
        }
        out += s.TakePending(h.destination + out, h.destinationLength - out);
    }
    // The codec is drained only after the whole source has been used. A destination that fills up
    // earlier postpones this to a later call with the end flag.
    if (end && used == length) {
        if (s.parser && !s.drained) {
            uint8_t* data = nullptr;
            int size = 0;
            // A parser often recognises the end of a frame by the start of the next, so it still
            // holds the last one. An empty input makes it give that up, and it must be decoded
            // before the decoder is drained.
            av_parser_parse2(s.parser.get(), s.codec.get(), &data, &size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                             0);
            if (size > 0 && !DecodePacket(s, data, size))
                return kError;
        }
        if (!Drain(s))
            return kError;
        // What still does not fit is fetched by further calls with the end flag and an empty
        // source: length and used are then both 0, and the drained codec is not touched again.
        out += s.TakePending(h.destination + out, h.destinationLength - out);
    }
    h.sourceLengthUsed = used;
    h.destinationLengthUsed = out;
    return kOk;
}

bool ReceivePackets(Stream& s)
{
    for (;;) {
        const int r = avcodec_receive_packet(s.codec.get(), s.packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // Packets are joined without anything between them, since the codecs offered for encoding
        // write fixed blocks or a plain bit stream.
        s.pending.insert(s.pending.end(), s.packet->data, s.packet->data + s.packet->size);
        av_packet_unref(s.packet.get());
    }
}

// Encodes the first `frames` collected frames.
bool EncodeCollected(Stream& s, int frames)
{
    AVFrame* f = s.frame.get();
    av_frame_unref(f);
    // Sample count, format and layout must be set before av_frame_get_buffer, which works out the
    // size of the buffer from them.
    f->nb_samples = frames;
    f->format = s.codec->sample_fmt;
    f->sample_rate = s.rate;
    if (av_channel_layout_copy(&f->ch_layout, &s.codec->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0)
        return false;
    const uint8_t* in = s.collected.data();
    if (swr_convert(s.swr.get(), f->data, frames, &in, frames) != frames)
        return false;
    // The time stamp counts sample frames, so each frame begins where the last one ended.
    f->pts = s.pts;
    s.pts += frames;
    const int r = avcodec_send_frame(s.codec.get(), f);
    // The encoder keeps its own reference or copy of the data, so this one can go at once.
    av_frame_unref(f);
    if (r < 0)
        return false;
    s.collectedFrames = 0;
    return ReceivePackets(s);
}

// Collects PCM into frames of the size the encoder wants and encodes each as it fills. A frame
// left unfinished stays in `collected` and is continued by the next call, so the caller may cut
// the sound anywhere between sample frames.
Result ConvertEncode(Stream& s, StreamHeader& h, bool end)
{
    uint32_t used = 0;
    uint32_t out = s.TakePending(h.destination, h.destinationLength);
    const uint32_t fb = static_cast<uint32_t>(s.pcmFrameBytes);
    while (!s.drained && h.sourceLength - used >= fb && out < h.destinationLength) {
        // Takes what the source has or the current frame still lacks, whichever is less. With
        // frames of 505, 300 collected and 1000 offered, the passes take 205, 505 and 290, the
        // last staying collected.
        const int k = static_cast<int>(
            std::min<uint32_t>((h.sourceLength - used) / fb, static_cast<uint32_t>(s.frameSize - s.collectedFrames)));
        std::memcpy(s.collected.data() + static_cast<size_t>(s.collectedFrames) * fb, h.source + used,
                    static_cast<size_t>(k) * fb);
        s.collectedFrames += k;
        used += static_cast<uint32_t>(k) * fb;
        if (s.collectedFrames == s.frameSize && !EncodeCollected(s, s.frameSize))
            return kError;
        out += s.TakePending(h.destination + out, h.destinationLength - out);
    }
    // Reached with less than one frame of source left, so not when a full destination stopped the
    // loop early; the caller then comes back with the rest.
    if (end && h.sourceLength - used < fb) {
        used = h.sourceLength; // less than a frame is no sample
        if (!s.drained) {
            if (s.collectedFrames > 0) {
                // The last frame is completed with silence: to the full frame for codecs of fixed frames, else to
                // whole blocks, so that the data ends on a block boundary.
                int frames = s.collectedFrames;
                const int granule = !s.variableFrames && !s.smallLastFrame ? s.frameSize : s.framesPerBlock;
                // Rounds up to whole blocks: 13 frames at 8 per block become (13 + 7) / 8 * 8 =
                // 16. The cap at frameSize keeps this inside the collecting buffer: 256 bytes of
                // 4-bit mono count as 512 frames by their bits, but an IMA block holds 505 because
                // of its header.
                frames = std::min(s.frameSize, (frames + granule - 1) / granule * granule);
                std::memset(s.collected.data() + static_cast<size_t>(s.collectedFrames) * fb, 0,
                            static_cast<size_t>(frames - s.collectedFrames) * fb);
                if (!EncodeCollected(s, frames))
                    return kError;
            }
            s.drained = true;
            // A null frame makes the encoder give out what it has held back; it accepts no more
            // input after that.
            if (avcodec_send_frame(s.codec.get(), nullptr) >= 0 && !ReceivePackets(s))
                return kError;
        }
        out += s.TakePending(h.destination + out, h.destinationLength - out);
    }
    h.sourceLengthUsed = used;
    h.destinationLengthUsed = out;
    return kOk;
}

bool KnownDriver(Driver* driver)
{
    // There are no separate drivers to open, so null is the one handle accepted.
    return driver == nullptr;
}

} // namespace

// The bytes that hold the block of whichever listed format, for a caller that allocates one buffer
// for an enumeration.
uint32_t MaxFormatSize()
{
    FillStandardFormats();
    uint32_t largest = sizeof(WaveFormatEx);
    for (const TagInfo& t : Tags())
        largest = std::max(largest, LargestBlock(t));
    return largest;
}

namespace {
// Reads the standard formats, so FillStandardFormats must have run. A tag found outside the list
// reports zero formats and the size of the bare structure.
void FillTagDetails(const TagInfo& t, uint32_t index, FormatTagDetails& details)
{
    details.formatTagIndex = index;
    details.formatTag = t.tag;
    details.formatSize = LargestBlock(t);
    details.support = kSupportCodec;
    details.standardFormats = static_cast<uint32_t>(t.formats.size());
    CopyText(details.name, sizeof details.name, t.name);
}
} // namespace

// Offers the listed tags one by one in ascending order. The same details object is filled again
// for each, so a callback must copy what it wants to keep. A callback that returns false ends the
// enumeration, which still counts as success.
Result FormatTagEnum(Driver* driver, FormatTagDetails& details,
                     const std::function<bool(const FormatTagDetails&)>& callback, uint32_t flags)
{
    if (!KnownDriver(driver))
        return kBadHandle;
    if (flags != 0)
        return kInvalidFlag;
    FillStandardFormats();
    uint32_t index = 0;
    for (const TagInfo& t : Tags()) {
        FillTagDetails(t, index++, details);
        if (!callback(details))
            break;
    }
    return kOk;
}

Result GetFormatTagDetails(Driver* driver, FormatTagDetails& details, uint32_t flags)
{
    if (!KnownDriver(driver))
        return kBadHandle;
    FillStandardFormats();
    if (flags == kDetailsFormatTag) {
        const TagInfo* t = FindTag(details.formatTag);
        if (!t)
            return kNotSupported;
        // Found by tag, the entry always reports index 0, not its place in the list.
        FillTagDetails(*t, 0, details);
        return kOk;
    }
    // Flags other than kDetailsFormatTag lead to a search by index, which counts the listed tags
    // only. An index past the end is answered with kNotSupported.
    if (details.formatTagIndex >= Tags().size())
        return kNotSupported;
    FillTagDetails(Tags()[details.formatTagIndex], details.formatTagIndex, details);
    return kOk;
}

Result FormatEnum(Driver* driver, FormatDetails& details, const std::function<bool(const FormatDetails&)>& callback,
                  uint32_t flags)
{
    if (!KnownDriver(driver))
        return kBadHandle;
    if (flags != kEnumFormatTag)
        return kInvalidFlag;
    if (!details.format)
        return kInvalidParam;
    FillStandardFormats();
    const TagInfo* t = FindTag(details.formatTag);
    // An unknown tag is an enumeration of nothing: success, with no callback made.
    if (!t)
        return kOk;
    // Tested against the largest block before the first copy, so a buffer that is too short is
    // refused before any callback has run.
    if (details.formatSize < LargestBlock(*t))
        return kInvalidParam;
    uint32_t index = 0;
    // Each block is copied into the caller's own buffer over the one before it.
    for (const auto& block : t->formats) {
        std::memcpy(details.format, block.data(), block.size());
        details.formatIndex = index++;
        details.support = kSupportCodec;
        CopyText(details.text, sizeof details.text, DescribeFormat(AsFormat(block)));
        if (!callback(details))
            break;
    }
    return kOk;
}

Result GetFormatDetails(Driver* driver, FormatDetails& details, uint32_t flags)
{
    if (!KnownDriver(driver))
        return kBadHandle;
    if (flags != kDetailsFormat)
        return kInvalidFlag;
    // The tag and the fields DescribeFormat reads all lie in the first 16 bytes, so the short
    // PCM-style block is enough.
    if (!details.format || details.formatSize < 16)
        return kInvalidParam;
    // The tag alone decides: rate, channels and block size are described as given, without asking
    // whether a codec would accept them.
    const TagInfo* t = FindTag(details.format->formatTag);
    if (!t)
        return kNotSupported;
    details.formatTag = t->tag;
    details.support = kSupportCodec;
    CopyText(details.text, sizeof details.text, DescribeFormat(details.format));
    return kOk;
}

Result StreamOpen(Stream** stream, Driver* driver, const WaveFormatEx* source, const WaveFormatEx* destination,
                  uint32_t flags)
{
    // Cleared before the checks, so the caller holds null after each kind of failure.
    if (stream)
        *stream = nullptr;
    if (!KnownDriver(driver))
        return kBadHandle;
    // Only a query may come without a place for the stream.
    if (!source || !destination || (!stream && !(flags & kOpenQuery)))
        return kInvalidParam;
    if (!Ready())
        return kNotPossible;
    // Exactly one side must be PCM of an accepted kind. PCM to PCM and compressed to compressed
    // both leave the two flags false and are refused.
    const bool decoding = IsPcmSide(destination) && !IsPcmSide(source);
    const bool encoding = IsPcmSide(source) && !IsPcmSide(destination);
    if (!decoding && !encoding)
        return kNotPossible;
    const WaveFormatEx* packed = decoding ? source : destination;
    const WaveFormatEx* pcm = decoding ? destination : source;
    // A stream changes neither rate nor channel count between its two sides. Zero values are
    // refused because later steps divide by them.
    if (packed->channels < 1 || packed->samplesPerSec < 1 || packed->samplesPerSec > INT_MAX ||
        pcm->channels != packed->channels || pcm->samplesPerSec != packed->samplesPerSec)
        return kNotPossible;
    const int sampleBytes = pcm->formatTag == kTagFloat ? 4 : 2;
    // The PCM side must be tightly packed, since the code steps through it by pcmFrameBytes:
    // 16-bit stereo has to state 4.
    if (pcm->blockAlign != pcm->channels * sampleBytes)
        return kNotPossible;
    const TagInfo* info = FindTag(packed->formatTag);
    if (!info || (decoding ? !info->decoder : !info->encoder))
        return kNotPossible;
    try {
        auto s = std::make_unique<Stream>();
        s->decoding = decoding;
        s->info = info;
        s->block = BlockBytes(packed);
        s->channels = packed->channels;
        s->rate = static_cast<int>(packed->samplesPerSec);
        s->pcmFormat = sampleBytes == 4 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
        s->pcmFrameBytes = sampleBytes * s->channels;
        s->blockAlign = std::max<int>(1, packed->blockAlign);
        s->bitRate = int64_t{packed->avgBytesPerSec} * 8;
        s->frame.reset(av_frame_alloc());
        s->packet.reset(av_packet_alloc());
        if (!s->frame || !s->packet)
            return kNoMemory;
        // A query goes this far too, so its answer comes from the opened codec and not from the
        // tag table alone.
        if (!(decoding ? OpenDecodeSide(*s) : OpenEncodeSide(*s, true)))
            return kNotPossible;
        // Ownership passes to the caller, who gives the stream back through StreamClose. After a
        // query the stream is destroyed here.
        if (!(flags & kOpenQuery) && stream)
            *stream = s.release();
        return kOk;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

Result StreamClose(Stream* stream, uint32_t flags)
{
    if (!stream)
        return kBadHandle;
    // Output still waiting in the stream is lost, so the caller fetches it with the end flag
    // first.
    delete stream;
    return kOk;
}

Result StreamReset(Stream* stream, uint32_t flags)
{
    if (!stream)
        return kBadHandle;
    Stream& s = *stream;
    s.pending.clear();
    s.pendingStart = 0;
    if (s.decoding) {
        // Flushing lets a drained decoder take data again without being reopened. A parser has no
        // such call and is made anew.
        avcodec_flush_buffers(s.codec.get());
        if (s.parser)
            s.parser.reset(av_parser_init(s.info->id));
        s.drained = false;
        return kOk;
    }
    // Encoders keep no state worth resuming: a fresh one starts the next block.
    return OpenEncodeSide(s, false) ? kOk : kError;
}

// Sizes one buffer from the other: kSizeSource tells the room needed for the output of `bytes` of
// input, kSizeDestination how much input suits `bytes` of room. The answers are guides, as output
// that does not fit waits in the stream. Results beyond 32 bits are capped.
Result StreamSize(Stream* stream, uint32_t bytes, uint32_t* outBytes, uint32_t flags)
{
    if (!stream)
        return kBadHandle;
    if (!outBytes)
        return kInvalidParam;
    const Stream& s = *stream;
    const uint64_t fb = static_cast<uint64_t>(s.pcmFrameBytes);
    const uint64_t align = static_cast<uint64_t>(s.blockAlign);
    uint64_t result = 0;
    if (s.decoding) {
        const bool fixed = s.samplesPerBlock > 0;
        // Without samples per block or a bit rate there is nothing to estimate from, and the
        // divisions below would be by zero.
        if (!fixed && s.bitRate <= 0)
            return kNotPossible;
        if (flags == kSizeSource) {
            // Whole blocks only: 1000 bytes in blocks of 256 holding 505 samples give 3 * 505 * 2
            // = 3030 bytes of 16-bit mono. By bit rate, 16000 bytes at 128000 bits per second are
            // one second, 176400 bytes of 16-bit stereo at 44100 Hz.
            if (fixed)
                result = bytes / align * static_cast<uint64_t>(s.samplesPerBlock) * fb;
            else
                result = static_cast<uint64_t>(bytes) * 8 * static_cast<uint64_t>(s.rate) /
                         static_cast<uint64_t>(s.bitRate) * fb;
        } else if (flags == kSizeDestination) {
            // Rounded down to blocks that fit whole: 4000 bytes of 16-bit mono at 1010 per block
            // take 3 blocks, 768 bytes. At least one block is granted even if its sound does not
            // fit at once; zero would leave the caller unable to go on.
            if (fixed)
                result = std::max<uint64_t>(1, bytes / (static_cast<uint64_t>(s.samplesPerBlock) * fb)) * align;
            else
                // The bit rate comes from the file and only estimates; a damaged one of a byte or two per second
                // must not hand out a byte per call. The conversion never writes past the destination anyway (what
                // does not fit waits), so one parser pass is always granted.
                result = std::max<uint64_t>(std::max<uint64_t>(align, kParseChunk),
                                            bytes / fb * static_cast<uint64_t>(s.bitRate) / 8 /
                                                static_cast<uint64_t>(s.rate));
        } else {
            return kInvalidFlag;
        }
    } else {
        const WaveFormatEx* f = AsFormat(s.block);
        // A block that states no byte rate counts as 1 per second, which keeps the division for
        // kSizeDestination from being by zero.
        const uint64_t perSecond = std::max<uint64_t>(1, f->avgBytesPerSec);
        const uint64_t frameSize = static_cast<uint64_t>(s.frameSize);
        if (flags == kSizeSource) {
            // Rounds up to whole encoder frames and adds one block of reserve. At 8000 Hz, 4055
            // bytes per second and 505 frames in 256 bytes, 1000 bytes of 16-bit mono are 500
            // frames, rounded to 505; those come to 256 bytes, and the answer is 512.
            const uint64_t frames = (bytes / fb + frameSize - 1) / frameSize * frameSize;
            result = (frames * perSecond + static_cast<uint64_t>(s.rate) - 1) / static_cast<uint64_t>(s.rate) + align;
        } else if (flags == kSizeDestination) {
            // The reverse, rounded down to whole encoder frames but never below one: in the same
            // format 512 bytes last 1010 frames, which is two encoder frames or 2020 bytes of PCM.
            const uint64_t frames = static_cast<uint64_t>(bytes) * static_cast<uint64_t>(s.rate) / perSecond;
            result = std::max<uint64_t>(1, frames / frameSize) * frameSize * fb;
        } else {
            return kInvalidFlag;
        }
    }
    *outBytes = static_cast<uint32_t>(std::min<uint64_t>(result, UINT32_MAX));
    return kOk;
}

Result StreamPrepareHeader(Stream* stream, StreamHeader* header, uint32_t flags)
{
    if (!stream)
        return kBadHandle;
    if (!header || header->size < sizeof(StreamHeader))
        return kInvalidParam;
    // The caller has to clear the status of a new header: a stray prepared bit in it would be
    // answered with kBusy.
    if (header->status & kHeaderPrepared)
        return kBusy;
    // Nothing is copied or locked. The pointers and lengths are noted so that StreamConvert can
    // tell whether the header still describes the buffers it was prepared with.
    header->preparedSource = header->source;
    header->preparedSourceLength = header->sourceLength;
    header->preparedDestination = header->destination;
    header->preparedDestinationLength = header->destinationLength;
    header->status = kHeaderPrepared;
    return kOk;
}

Result StreamUnprepareHeader(Stream* stream, StreamHeader* header, uint32_t flags)
{
    if (!stream)
        return kBadHandle;
    if (!header || header->size < sizeof(StreamHeader))
        return kInvalidParam;
    if (!(header->status & kHeaderPrepared))
        return kUnprepared;
    // Only the prepared bit goes; a done bit from the last conversion stays readable.
    header->status &= ~kHeaderPrepared;
    header->preparedSource = header->preparedDestination = nullptr;
    header->preparedSourceLength = header->preparedDestinationLength = 0;
    return kOk;
}

Result StreamConvert(Stream* stream, StreamHeader* header, uint32_t flags)
{
    if (!stream)
        return kBadHandle;
    if (!header || header->size < sizeof(StreamHeader))
        return kInvalidParam;
    if (!(header->status & kHeaderPrepared))
        return kUnprepared;
    // Between conversions the lengths may shrink but not grow past the prepared ones, and the
    // buffers must stay the same. A caller with unused source bytes therefore moves them to the
    // front of its buffer instead of advancing the pointer.
    if (header->source != header->preparedSource || header->destination != header->preparedDestination ||
        header->sourceLength > header->preparedSourceLength ||
        header->destinationLength > header->preparedDestinationLength)
        return kUnprepared;
    if ((header->sourceLength && !header->source) || (header->destinationLength && !header->destination))
        return kInvalidParam;
    header->status &= ~kHeaderDone;
    // The conversions write these counts only when they succeed, so after a failure both read
    // zero.
    header->sourceLengthUsed = header->destinationLengthUsed = 0;
    Result r;
    try {
        const bool end = (flags & kConvertEnd) != 0;
        r = stream->decoding ? ConvertDecode(*stream, *header, end) : ConvertEncode(*stream, *header, end);
    } catch (const std::bad_alloc&) {
        r = kNoMemory;
    }
    // The conversion is complete when this function returns, and the bit is set after a failure
    // too; the result, not the bit, tells whether it worked.
    header->status |= kHeaderDone;
    return r;
}

} // namespace SxAcm
