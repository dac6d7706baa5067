#include "formats/Mpeg.h"

#include "engine/Serr.h"
#include "formats/AcmCodec.h"
#include "formats/AudioPage.h"
#include "formats/FormatTexts.h"
#include "formats/Id3.h"
#include "formats/LibrarySettings.h"
#include "platform/system/ByteOrder.h"
#include "plugins/ConfigStream.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Layer III bit rates in kbps by index 1..14: MPEG-1, then MPEG-2 and 2.5.
constexpr int kBitRates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kRates[3] = {44100, 48000, 32000};

constexpr int kFirstWindow = 65536;
constexpr int kSecondWindow = 262144;
constexpr int kTagMpegLayer3 = 0x55;
// The decoder's own delay, which the information frame's encoder delay does not count.
constexpr int kDecoderDelay = 529;

// The channel-mode words by mode.
constexpr FormatText kModeWords[4] = {FormatText::ModeStereo, FormatText::ModeJointStereo, FormatText::ModeDualChannel,
                                      FormatText::ModeMono};

bool Sync(const uint8_t* p)
{
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0;
}

} // namespace

// ---- frame headers ----

int ParseMpegHeader(const uint8_t* b, MpegHeader& header) noexcept
{
    if (!Sync(b))
        return 0;
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitRateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    if (layerBits != 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return 0;
    // Version bits 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; the reserved 1 is taken as MPEG-2.
    header.version = versionBits == 3 ? 1 : versionBits == 0 ? 25 : 2;
    const bool mpeg1 = header.version == 1;
    header.bitRate = kBitRates[mpeg1 ? 0 : 1][bitRateIndex] * 1000;
    header.rate = kRates[rateIndex] / (mpeg1 ? 1 : header.version == 2 ? 2 : 4);
    header.channelMode = b[3] >> 6;
    header.padding = (b[2] & 0x02) != 0;
    header.crc = (b[1] & 0x01) == 0;
    // A Layer III frame holds 1152 samples in MPEG-1 and 576 in MPEG-2 and 2.5: 144 or 72 bytes per bit per sample.
    const int perBit = mpeg1 ? 144 : 72;
    return perBit * header.bitRate / header.rate + (header.padding ? 1 : 0);
}

int ScanMpegBuffer(const uint8_t* bytes, int count, int offset, int64_t base, MpegFormat& format, int wanted,
                   int64_t* firstFrame) noexcept
{
    int run = 0;
    int changes = 0;
    int previousBitRate = 0;
    int64_t runStart = -1;
    int at = std::max(offset, 0);
    while (at <= count - 4) {
        if (!Sync(bytes + at)) {
            ++at;
            continue;
        }
        MpegHeader h;
        const int length = ParseMpegHeader(bytes + at, h);
        if (length == 0) {
            // Not a frame where one should have followed: whatever run there was is broken.
            run = 0;
            ++at;
            continue;
        }
        if (run == 0 || h.rate != format.settings[MpegFormat::Rate] ||
            h.channelMode != format.settings[MpegFormat::ChannelMode]) {
            if (run < 4)
                changes = 0;
            run = 1;
            runStart = base + at;
            format.settings[MpegFormat::Rate] = h.rate;
            format.settings[MpegFormat::ChannelMode] = h.channelMode;
            format.settings[MpegFormat::BitRate] = format.settings[MpegFormat::MaxBitRate] = h.bitRate;
            format.settings[MpegFormat::Flags] &= ~static_cast<int32_t>(MpegFormat::kVbr);
        } else {
            ++run;
            if (h.bitRate > format.settings[MpegFormat::BitRate])
                format.settings[MpegFormat::BitRate] = format.settings[MpegFormat::MaxBitRate] = h.bitRate;
            if (h.bitRate != previousBitRate && ++changes > 4)
                format.settings[MpegFormat::Flags] |= MpegFormat::kVbr;
        }
        previousBitRate = h.bitRate;
        if (wanted > 0 && run >= wanted)
            break;
        // Some writers count the padding byte where there is none: the next frame then starts a byte earlier.
        int next = at + length;
        if (h.padding && next - 1 <= count - 4 && (next > count - 4 || !Sync(bytes + next)) && Sync(bytes + next - 1))
            --next;
        at = next;
    }
    if (firstFrame)
        *firstFrame = run > 0 ? runStart : -1;
    return run;
}

MpegScan ScanMpegFrames(const SourceFile& source, MpegFormat& format, int window, int wanted) noexcept
{
    MpegScan scan;
    try {
        if (source.Size() < 128)
            return scan;
        int64_t start = 0;
        ReadId3Tags(source, nullptr, start);
        window = std::max(window, 128);
        std::vector<uint8_t> buffer(static_cast<size_t>(window));
        const int got = source.ReadAt(buffer.data(), window, start);
        if (got < 128)
            return scan;
        int offset = 0;
        if (std::memcmp(buffer.data(), "RIFF", 4) == 0 && std::memcmp(buffer.data() + 8, "WAVE", 4) == 0 &&
            std::memcmp(buffer.data() + 12, "fmt ", 4) == 0) {
            const uint64_t behind = 20 + uint64_t{SxSys::GetLe32(buffer.data() + 16)};
            if (behind >= static_cast<uint64_t>(got))
                return scan;
            offset = static_cast<int>(behind);
        }
        scan.dataStart = start + offset;
        scan.frames = ScanMpegBuffer(buffer.data(), got, offset, start, format, wanted, &scan.firstFrame);
    } catch (...) {
        scan.frames = 0;
    }
    return scan;
}

MpegInfoFrame ParseMpegInfoFrame(const uint8_t* frame, int size, const MpegHeader& header) noexcept
{
    MpegInfoFrame info;
    // The information follows the side information, whose size depends on the version and the channels.
    const bool mono = header.channelMode == 3;
    const int at = 4 + (header.version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (size >= at + 8 && (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0)) {
        const uint32_t fields = SxSys::GetBe32(frame + at + 4);
        int p = at + 8;
        bool counted = false;
        if ((fields & 1) && size >= p + 4) {
            info.frames = SxSys::GetBe32(frame + p);
            p += 4;
            counted = true;
        }
        if (fields & 2) {
            p += 4;
            counted = true;
        }
        if (fields & 4)
            p += 100;
        if (fields & 8)
            p += 4;
        // A frame that counts nothing is taken for audio, as other players take it.
        info.present = counted;
        // The encoder's version, then 12 bytes of levels and flags, then the delay and the padding (12 bits each).
        if (info.present && size >= p + 24) {
            const uint8_t* version = frame + p;
            if (std::memcmp(version, "LAME", 4) == 0 || std::memcmp(version, "Lavf", 4) == 0 ||
                std::memcmp(version, "Lavc", 4) == 0) {
                const uint32_t delays = SxSys::GetBe24(frame + p + 21);
                info.leading = static_cast<int>(delays >> 12) + kDecoderDelay;
                info.trailing = static_cast<int>(delays & 0xFFF);
            }
        }
        return info;
    }
    // The Fraunhofer form sits at a fixed place.
    const int vbri = 4 + 32;
    if (size >= vbri + 18 && std::memcmp(frame + vbri, "VBRI", 4) == 0) {
        info.present = true;
        if (SxSys::GetBe16(frame + vbri + 4) == 1)
            info.frames = SxSys::GetBe32(frame + vbri + 14);
    }
    return info;
}

// ---- the format ----

MpegFormat::MpegFormat(const MpegFormat& other) : Sap::Format()
{
    std::copy(std::begin(other.settings), std::end(other.settings), settings);
}

MpegFormat& MpegFormat::operator=(const MpegFormat& other)
{
    if (this != &other) {
        std::copy(std::begin(other.settings), std::end(other.settings), settings);
        description[0] = '\0';
    }
    return *this;
}

int MpegFormat::SetChannels(int channels) noexcept
{
    if (settings[CodecIndex] > 0 || channels < 1 || channels > 2)
        return Serr::StatusNotSupported;
    if (channels == 1)
        settings[ChannelMode] = 3;
    else if (settings[ChannelMode] == 3)
        settings[ChannelMode] = LibrarySettingsNow().mp3JointStereo ? 1 : 0;
    return Serr::StatusOk;
}

int MpegFormat::SetRate(int hz) noexcept
{
    if (settings[CodecIndex] > 0)
        return Serr::StatusNotSupported;
    for (int base : {48000, 44100, 32000})
        for (int divisor : {1, 2, 4})
            if (hz == base / divisor) {
                settings[Rate] = hz;
                return Serr::StatusOk;
            }
    return Serr::StatusNotSupported;
}

int MpegFormat::GetBitRate() noexcept
{
    if (Vbr())
        return static_cast<int>((int64_t{settings[BitRate]} + settings[MaxBitRate]) / 2);
    return settings[BitRate];
}

bool MpegFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const MpegFormat*>(other);
    if (them == nullptr || std::strcmp(const_cast<MpegFormat*>(them)->GetTypeName(), GetTypeName()) != 0)
        return false;
    for (Field f : {Rate, BitRate, MaxBitRate, VbrQuality, ChannelMode})
        if (settings[f] != them->settings[f])
            return false;
    return true;
}

Sap::Format* MpegFormat::Clone() noexcept
{
    return new (std::nothrow) MpegFormat(*this);
}

const char* MpegFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeMpegAudio);
}

const char* MpegFormat::GetDescription() noexcept
{
    const int mode = settings[ChannelMode];
    const char* word = mode >= 0 && mode <= 3 ? GetFormatText(kModeWords[mode]) : "";
    std::snprintf(description, sizeof description, "%s%s, %d Hz, %d kbps, %s%s", GetFormatText(FormatText::Layer3),
                  settings[CodecIndex] > 0 ? " ACM" : "", settings[Rate], GetBitRate() / 1000, word,
                  Vbr() ? ", VBR" : "");
    return description;
}

Sap::Format* MpegFormatList::Get(int index) noexcept
{
    return index >= 0 && index < count ? formats[static_cast<size_t>(index)].get() : nullptr;
}

MpegFormat& MpegFormatList::Append(const MpegFormat& format)
{
    formats.push_back(std::make_unique<MpegFormat>(format));
    count = static_cast<int>(formats.size());
    return *formats.back();
}

std::vector<int> MpegBitRates(int rate)
{
    const int* table = kBitRates[rate >= 32000 ? 0 : 1];
    std::vector<int> kbps;
    for (int index = 14; index >= 1; --index)
        kbps.push_back(table[index]);
    return kbps;
}

void AppendLameFormats(MpegFormatList& list)
{
    const bool joint = LibrarySettingsNow().mp3JointStereo;
    for (int version : {1, 2, 25}) {
        const int divisor = version == 1 ? 1 : version == 2 ? 2 : 4;
        for (int base : {48000, 44100, 32000}) {
            const int rate = base / divisor;
            for (int index = 14; index >= 1; --index) {
                const int bitRate = kBitRates[version == 1 ? 0 : 1][index] * 1000;
                for (int mode : {joint ? 1 : 0, 3}) {
                    MpegFormat format;
                    format.settings[MpegFormat::Rate] = rate;
                    format.settings[MpegFormat::BitRate] = format.settings[MpegFormat::MaxBitRate] = bitRate;
                    format.settings[MpegFormat::ChannelMode] = mode;
                    if (rate == 44100 && bitRate == 128000)
                        format.settings[MpegFormat::Flags] |= Sap::FormatDefault;
                    list.Append(format);
                }
            }
        }
    }
}

// ---- the encoder library ----

namespace {

std::string& LameName()
{
    static std::string name = "libmp3lame.so.0";
    return name;
}

} // namespace

void SetLameLibraryName(const char* name)
{
    LameName() = name ? name : "libmp3lame.so.0";
}

const char* LameLibraryName()
{
    return LameName().c_str();
}

// The LAME library loaded for one stream: the operations this encoder stands on, looked up by name. The library's
// C interface, as its documentation describes it.
class LameLibrary {
public:
    struct Version {
        int major, minor, alpha, beta, psyMajor, psyMinor, psyAlpha, psyBeta;
        const char* features;
    };
    using Flags = void*;
    using Report = void (*)(const char*, va_list);

    ~LameLibrary()
    {
        if (handle)
            dlclose(handle);
    }

    // Loads the library and every operation it must have; false when either is missing.
    bool Load()
    {
        handle = dlopen(LameLibraryName(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        return Find(init, "lame_init") && Find(initParams, "lame_init_params") && Find(close, "lame_close") &&
               Find(setInRate, "lame_set_in_samplerate") && Find(setOutRate, "lame_set_out_samplerate") &&
               Find(setChannels, "lame_set_num_channels") && Find(setMode, "lame_set_mode") &&
               Find(setBitRate, "lame_set_brate") && Find(setVbr, "lame_set_VBR") &&
               Find(setVbrQuality, "lame_set_VBR_q") && Find(setVbrMin, "lame_set_VBR_min_bitrate_kbps") &&
               Find(setVbrMax, "lame_set_VBR_max_bitrate_kbps") && Find(setCopyright, "lame_set_copyright") &&
               Find(setOriginal, "lame_set_original") && Find(setCrc, "lame_set_error_protection") &&
               Find(setPrivate, "lame_set_extension") && Find(setVbrTag, "lame_set_bWriteVbrTag") &&
               Find(setQuality, "lame_set_quality") && Find(encodeMono, "lame_encode_buffer") &&
               Find(encodeInterleaved, "lame_encode_buffer_interleaved") && Find(flush, "lame_encode_flush") &&
               Find(version, "get_lame_version_numerical");
    }
    // The information frame's contents and the message hooks are optional.
    void FindOptional()
    {
        tagFrame = reinterpret_cast<decltype(tagFrame)>(dlsym(handle, "lame_get_lametag_frame"));
        frameCount = reinterpret_cast<decltype(frameCount)>(dlsym(handle, "lame_get_frameNum"));
        encoderDelay = reinterpret_cast<decltype(encoderDelay)>(dlsym(handle, "lame_get_encoder_delay"));
        setErrorReport = reinterpret_cast<decltype(setErrorReport)>(dlsym(handle, "lame_set_errorf"));
        setDebugReport = reinterpret_cast<decltype(setDebugReport)>(dlsym(handle, "lame_set_debugf"));
        setMessageReport = reinterpret_cast<decltype(setMessageReport)>(dlsym(handle, "lame_set_msgf"));
    }

    void* handle = nullptr;
    Flags (*init)() = nullptr;
    int (*initParams)(Flags) = nullptr;
    int (*close)(Flags) = nullptr;
    int (*setInRate)(Flags, int) = nullptr;
    int (*setOutRate)(Flags, int) = nullptr;
    int (*setChannels)(Flags, int) = nullptr;
    int (*setMode)(Flags, int) = nullptr;
    int (*setBitRate)(Flags, int) = nullptr;
    int (*setVbr)(Flags, int) = nullptr;
    int (*setVbrQuality)(Flags, int) = nullptr;
    int (*setVbrMin)(Flags, int) = nullptr;
    int (*setVbrMax)(Flags, int) = nullptr;
    int (*setCopyright)(Flags, int) = nullptr;
    int (*setOriginal)(Flags, int) = nullptr;
    int (*setCrc)(Flags, int) = nullptr;
    int (*setPrivate)(Flags, int) = nullptr;
    int (*setVbrTag)(Flags, int) = nullptr;
    int (*setQuality)(Flags, int) = nullptr;
    int (*encodeMono)(Flags, const short*, const short*, int, unsigned char*, int) = nullptr;
    int (*encodeInterleaved)(Flags, short*, int, unsigned char*, int) = nullptr;
    int (*flush)(Flags, unsigned char*, int) = nullptr;
    void (*version)(Version*) = nullptr;
    size_t (*tagFrame)(Flags, unsigned char*, size_t) = nullptr;
    int (*frameCount)(Flags) = nullptr;
    int (*encoderDelay)(Flags) = nullptr;
    int (*setErrorReport)(Flags, Report) = nullptr;
    int (*setDebugReport)(Flags, Report) = nullptr;
    int (*setMessageReport)(Flags, Report) = nullptr;

    Flags stream = nullptr;

private:
    template <class F> bool Find(F& entry, const char* name)
    {
        entry = reinterpret_cast<F>(dlsym(handle, name));
        return entry != nullptr;
    }
};

bool LameAvailable()
{
    LameLibrary library;
    return library.Load();
}

namespace {

// Frames per encoding call, and the most bytes the library writes for them (its documented worst case).
constexpr int kChunkFrames = 1152;
constexpr int kChunkBytes = kChunkFrames * 5 / 4 + 7200;
// The stream's last frames.
constexpr int kFlushBytes = 7200;
// The largest Layer III frame (320 kbps at 32000 Hz, or 160 kbps at 8000 Hz, with its padding byte) and then some.
constexpr size_t kMostFrameBytes = 2048;
// The LAME modes of the variable bit rate: none, and its default method.
constexpr int kVbrOff = 0;
constexpr int kVbrDefault = 4;
// The oldest encoding engine whose interface this encoder relies on.
constexpr double kOldestEngine = 0.82;

void Quiet(const char*, va_list) {}

[[noreturn]] void NoCodec()
{
    throw Serr::Exception(Serr::StatusNoCodec);
}

} // namespace

void MpegFileWriter::Open()
{
    start = file->Seek(0, File::Current);
    if (start < 0)
        throw Serr::Exception(Serr::StatusCannotSeek);
}

int64_t MpegFileWriter::StreamBytes()
{
    const int64_t end = file->Seek(0, File::Current);
    if (end < 0)
        throw Serr::Exception(Serr::StatusCannotSeek);
    return end - start;
}

void MpegFileWriter::WriteAtStart(const void* bytes, int count)
{
    const int64_t end = file->Seek(0, File::Current);
    if (end < 0 || file->Seek(start, File::Begin) != start)
        throw Serr::Exception(Serr::StatusCannotSeek);
    Write(bytes, count);
    if (file->Seek(end, File::Begin) != end)
        throw Serr::Exception(Serr::StatusCannotSeek);
}

MpegEncoder::MpegEncoder(MpegFileWriter* writer, const MpegFormat& settings)
    : SequentialEncoder(writer, settings.settings[MpegFormat::ChannelMode] == 3 ? 1 : 2), format(settings), sink(writer)
{
}

MpegEncoder::~MpegEncoder()
{
    if (library && library->stream)
        library->close(library->stream);
}

void MpegEncoder::Open()
{
    if (opened)
        throw Serr::Exception(Serr::StatusNotAvailable);
    auto lame = std::make_unique<LameLibrary>();
    if (!lame->Load())
        NoCodec();
    lame->FindOptional();
    LameLibrary::Version version{};
    lame->version(&version);
    if (version.major + version.minor / 100.0 < kOldestEngine - 0.001)
        NoCodec();

    const int32_t* s = format.settings;
    // The encoder would resample any other rate to one of these, and the file would not be what was asked for.
    MpegFormat rateCheck;
    if (rateCheck.SetRate(s[MpegFormat::Rate]) != 0)
        NoCodec();
    // Without the information frame decoders cannot know the encoder's delay and padding, and a file reads back
    // longer than the sound saved.
    tag = LibraryTags(*lame) ? Tag::Library : lame->frameCount && lame->encoderDelay ? Tag::Own : Tag::None;
    LameLibrary::Flags stream = lame->init();
    if (!stream)
        NoCodec();
    lame->stream = stream;
    Configure(*lame, stream, tag == Tag::Library);
    if (lame->initParams(stream) < 0)
        NoCodec();
    chunk.assign(static_cast<size_t>(kChunkFrames) * channels, 0.0f);
    SequentialEncoder::Open();
    library = std::move(lame);
    ended = false;
    opened = true;
    encoded = 0;
    if (tag == Tag::Own) {
        // Its place, filled when the stream is complete.
        ownFrameBytes = static_cast<int>(OwnInformationFrame().size());
        const std::vector<uint8_t> placeholder(static_cast<size_t>(ownFrameBytes), 0);
        WriteBytes(placeholder.data(), ownFrameBytes);
    }
}

bool MpegEncoder::Variable() const
{
    return format.Vbr() && format.settings[MpegFormat::BitRate] != format.settings[MpegFormat::MaxBitRate];
}

void MpegEncoder::Configure(LameLibrary& lame, void* stream, bool tagged) const
{
    const int32_t* s = format.settings;
    for (auto hook : {lame.setErrorReport, lame.setDebugReport, lame.setMessageReport})
        if (hook)
            hook(stream, Quiet);
    lame.setInRate(stream, s[MpegFormat::Rate]);
    lame.setOutRate(stream, s[MpegFormat::Rate]);
    lame.setChannels(stream, channels);
    lame.setMode(stream, s[MpegFormat::ChannelMode]);
    lame.setQuality(stream, 2);
    lame.setPrivate(stream, (s[MpegFormat::HeaderFlags] & MpegFormat::HeaderPrivate) != 0);
    lame.setCrc(stream, (s[MpegFormat::HeaderFlags] & MpegFormat::HeaderCrc) != 0);
    lame.setCopyright(stream, (s[MpegFormat::HeaderFlags] & MpegFormat::HeaderCopyright) != 0);
    lame.setOriginal(stream, (s[MpegFormat::HeaderFlags] & MpegFormat::HeaderOriginal) != 0);
    lame.setVbrTag(stream, tagged);
    if (Variable()) {
        lame.setVbr(stream, kVbrDefault);
        lame.setVbrQuality(stream, std::clamp(s[MpegFormat::VbrQuality], 0, 9));
        lame.setVbrMin(stream, s[MpegFormat::BitRate] / 1000);
        lame.setVbrMax(stream, s[MpegFormat::MaxBitRate] / 1000);
    } else {
        lame.setVbr(stream, kVbrOff);
        lame.setBitRate(stream, s[MpegFormat::BitRate] / 1000);
    }
}

// The library leaves its frame out where a frame of the stream's bit rate cannot hold it; one silent chunk on a
// stream of the same settings shows whether it does.
bool MpegEncoder::LibraryTags(LameLibrary& lame) const
{
    if (!lame.tagFrame)
        return false;
    LameLibrary::Flags probe = lame.init();
    if (!probe)
        return false;
    Configure(lame, probe, true);
    bool tags = false;
    if (lame.initParams(probe) >= 0) {
        std::vector<short> silence(static_cast<size_t>(kChunkFrames) * channels, 0);
        std::vector<unsigned char> out(static_cast<size_t>(kChunkBytes + kFlushBytes));
        const int room = static_cast<int>(out.size());
        const int wrote = channels == 1
                              ? lame.encodeMono(probe, silence.data(), silence.data(), kChunkFrames, out.data(), room)
                              : lame.encodeInterleaved(probe, silence.data(), kChunkFrames, out.data(), room);
        tags = wrote >= 0 && lame.flush(probe, out.data() + wrote, room - wrote) >= 0 &&
               lame.tagFrame(probe, nullptr, 0) > 0;
    }
    lame.close(probe);
    return tags;
}

void MpegEncoder::Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last)
{
    if (!opened)
        throw Serr::Exception(Serr::StatusNotAvailable);
    const int frameBytes = 4 * channels;
    const int room = *outBytes;
    int frames = *inBytes / frameBytes;
    int used = 0;
    int produced = 0;
    while (frames > 0 && room - produced >= kChunkBytes + 2) {
        const int n = std::min(frames, kChunkFrames);
        // Narrowed in place: the 16-bit samples end up at the start of the scratch buffer.
        float* samples = chunk.data();
        std::memcpy(samples, input + used, static_cast<size_t>(n) * frameBytes);
        FloatToInt16(samples, n * channels);
        short* pcm = reinterpret_cast<short*>(samples);
        int wrote;
        if (channels == 1)
            wrote = library->encodeMono(library->stream, pcm, pcm, n, output + produced, room - produced);
        else
            wrote = library->encodeInterleaved(library->stream, pcm, n, output + produced, room - produced);
        if (wrote < 0)
            NoCodec();
        produced += wrote;
        used += n * frameBytes;
        frames -= n;
        encoded += n;
    }
    if (last && used == 0 && *inBytes < frameBytes && !ended && room - produced >= kFlushBytes) {
        const int wrote = library->flush(library->stream, output + produced, room - produced);
        if (wrote < 0)
            NoCodec();
        produced += wrote;
        ended = true;
    }
    *inBytes = used;
    *outBytes = produced;
}

void MpegEncoder::Close()
{
    if (!opened)
        return;
    try {
        SequentialEncoder::Close();
    } catch (const Serr::Exception&) {
        library->close(library->stream);
        library.reset();
        opened = false;
        NoCodec();
    }
    const std::vector<uint8_t> frame = InformationFrame();
    library->close(library->stream);
    library.reset();
    opened = false;
    if (!frame.empty())
        sink->WriteAtStart(frame.data(), static_cast<int>(frame.size()));
}

std::vector<uint8_t> MpegEncoder::InformationFrame() const
{
    if (tag == Tag::Own)
        return OwnInformationFrame();
    if (tag != Tag::Library)
        return {};
    std::vector<uint8_t> frame(kMostFrameBytes);
    const size_t size = library->tagFrame(library->stream, frame.data(), frame.size());
    // The library answers the size it needs, writing nothing, when the room is short.
    frame.resize(size <= kMostFrameBytes ? size : 0);
    return frame;
}

namespace {

// The check of a LAME information frame's extension: CRC-16 (polynomial 0x8005, bits taken least significant
// first, starting from 0) over the frame's bytes before it.
uint16_t TagCrc(const uint8_t* bytes, size_t count)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<uint16_t>(crc);
}

} // namespace

// Header, empty side information, "Info" ("Xing" for a variable bit rate) with the frame and byte counts, and the
// LAME extension with the encoder's delay and padding.
std::vector<uint8_t> MpegEncoder::OwnInformationFrame() const
{
    const int rate = format.settings[MpegFormat::Rate];
    const int version = rate >= 32000 ? 1 : rate >= 16000 ? 2 : 25;
    const bool mono = channels == 1;
    const int side = version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    constexpr int kExtension = 36;
    const int need = 4 + side + 16 + kExtension;
    const int* bitRates = kBitRates[version == 1 ? 0 : 1];
    const int perKbit = version == 1 ? 144000 : 72000;
    int index = 1;
    while (index < 14 && perKbit * bitRates[index] / rate < need)
        ++index;
    const int size = perKbit * bitRates[index] / rate;
    const int base = version == 1 ? rate : version == 2 ? rate * 2 : rate * 4;
    const int rateIndex = static_cast<int>(std::find(std::begin(kRates), std::end(kRates), base) - std::begin(kRates));
    const int versionBits = version == 1 ? 3 : version == 2 ? 2 : 0;

    std::vector<uint8_t> frame(static_cast<size_t>(size), 0);
    frame[0] = 0xFF;
    frame[1] = static_cast<uint8_t>(0xE0 | versionBits << 3 | 1 << 1 | 1); // Layer III, no CRC
    frame[2] = static_cast<uint8_t>(index << 4 | (rateIndex & 3) << 2);
    frame[3] = static_cast<uint8_t>((format.settings[MpegFormat::ChannelMode] & 3) << 6);

    const int64_t frames = library->frameCount(library->stream);
    const int delay = std::clamp(library->encoderDelay(library->stream), 0, 4095);
    const int64_t samplesPerFrame = version == 1 ? 1152 : 576;
    const int padding = static_cast<int>(std::clamp<int64_t>(frames * samplesPerFrame - delay - encoded, 0, 4095));
    const uint32_t bytes = static_cast<uint32_t>(std::min<int64_t>(sink->StreamBytes(), 0xFFFFFFFF));
    uint8_t* p = frame.data() + 4 + side;
    std::memcpy(p, Variable() ? "Xing" : "Info", 4);
    SxSys::PutBe32(p + 4, 3); // frames and bytes present
    SxSys::PutBe32(p + 8, static_cast<uint32_t>(frames));
    SxSys::PutBe32(p + 12, bytes);
    uint8_t* lame = p + 16;
    LameLibrary::Version v{};
    library->version(&v);
    char name[16];
    std::snprintf(name, sizeof name, "LAME%d.%-4d", v.major, v.minor);
    std::memcpy(lame, name, 9);
    lame[9] = Variable() ? 4 : 1; // the bit-rate method: variable or constant
    lame[20] = static_cast<uint8_t>(std::min(format.settings[MpegFormat::BitRate] / 1000, 255));
    SxSys::PutBe24(lame + 21, static_cast<uint32_t>(delay) << 12 | static_cast<uint32_t>(padding));
    SxSys::PutBe32(lame + 28, bytes);
    const size_t checked = static_cast<size_t>(lame + 34 - frame.data());
    SxSys::PutBe16(lame + 34, TagCrc(frame.data(), checked));
    return frame;
}

// ---- decoding ----

namespace {

// The codec manager's Layer III decoder, leaving out the samples the encoder added at either end: `leading` at the
// start (its delay and the decoder's), and everything after `kept` more when the file says how many it holds.
class MpegDecoder : public AcmDecoder {
public:
    MpegDecoder(CodecReader* reader, const SxAcm::WaveFormatEx* format, int64_t leadingFrames, int64_t keptFrames)
        : AcmDecoder(reader, format, std::make_unique<AcmDriver>()), leading(leadingFrames)
    {
        if (keptFrames > 0)
            SetTotal(leading + keptFrames);
    }

    void Open() override
    {
        AcmDecoder::Open();
        SkipLeading();
    }
    void Seek(int64_t frame) override
    {
        if (frame <= 0) {
            AcmDecoder::Seek(0);
            SkipLeading();
        } else {
            AcmDecoder::Seek(frame + leading);
        }
    }

private:
    void SkipLeading()
    {
        std::vector<float> scratch(static_cast<size_t>(1024) * channels);
        for (int64_t left = leading; left > 0;) {
            const int got = AcmDecoder::Read(scratch.data(), static_cast<int>(std::min<int64_t>(left, 1024)));
            if (got <= 0)
                break;
            left -= got;
        }
    }

    int64_t leading;
};

} // namespace

std::vector<uint8_t> MpegWaveFormat(const MpegFormat& format)
{
    // The record and the Layer III fields: id 1, flags 0, block size 1, frames per block 1, codec delay 0.
    std::vector<uint8_t> block(30, 0);
    uint8_t* p = block.data();
    SxSys::PutLe16(p, kTagMpegLayer3);
    SxSys::PutLe16(p + 2, static_cast<uint16_t>(format.settings[MpegFormat::ChannelMode] == 3 ? 1 : 2));
    SxSys::PutLe32(p + 4, static_cast<uint32_t>(format.settings[MpegFormat::Rate]));
    SxSys::PutLe32(p + 8, static_cast<uint32_t>(format.settings[MpegFormat::BitRate] / 8));
    SxSys::PutLe16(p + 12, 1);
    SxSys::PutLe16(p + 14, 0);
    SxSys::PutLe16(p + 16, 12);
    SxSys::PutLe16(p + 18, 1);
    SxSys::PutLe32(p + 20, 0);
    SxSys::PutLe16(p + 24, 1);
    SxSys::PutLe16(p + 26, 1);
    SxSys::PutLe16(p + 28, 0);
    return block;
}

// ---- the file type ----

Mpeg::~Mpeg()
{
    Mpeg::CloseRead();
    Mpeg::CloseWrite();
}

const char* Mpeg::GetName() noexcept
{
    return GetFormatText(FormatText::TypeMpegAudio);
}

bool Mpeg::WriteConfig(Sbase::ConfigWrite* stream)
{
    WriteConfigField(stream, int32_t{2});
    for (int32_t value : settings.settings)
        WriteConfigField(stream, value);
    return true;
}

bool Mpeg::ReadConfig(Sbase::ConfigRead* stream)
{
    int32_t version = 0;
    ReadConfigField(stream, version);
    if (version != 1 && version != 2)
        return false;
    int32_t values[MpegFormat::Count] = {};
    const int fields = version == 1 ? MpegFormat::Count - 1 : MpegFormat::Count;
    for (int i = 0; i < fields; ++i)
        ReadConfigField(stream, values[i]);
    // This system has no codec driver of its own for MP3: a preset that names one of its formats encodes with LAME.
    values[MpegFormat::CodecIndex] = 0;
    std::copy(std::begin(values), std::end(values), settings.settings);
    FillPage();
    return true;
}

// The phases of opening: the frames found in the first bytes, the format of the whole first window, the tags, and
// the decoder over the audio data with the samples the encoder added left out.
int Mpeg::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    MpegFormat found = settings;
    const MpegScan scan = ScanMpegFrames(*source, found, kFirstWindow, 2);
    if (scan.frames < 2)
        return Serr::StatusTypeNotSupported;
    int64_t dataLength = source->Size() - scan.dataStart;
    if (dataLength < 128)
        return Serr::StatusNoAudio;
    MpegFormat wider = found;
    if (ScanMpegFrames(*source, wider, kSecondWindow, -1).frames > 6 &&
        wider.settings[MpegFormat::BitRate] >= found.settings[MpegFormat::BitRate])
        found = wider;
    const int mode = found.settings[MpegFormat::ChannelMode];
    const int rate = found.settings[MpegFormat::Rate];
    if (mode < 0 || mode > 3 || rate < 8000 || rate > 48000)
        return Serr::StatusCorrupt;

    int64_t tagEnd = 0;
    ReadId3Tags(*source, info, tagEnd);
    // An ID3v1 tag at the end is no audio.
    uint8_t last[3];
    if (source->Size() - 128 >= scan.dataStart && source->ReadAt(last, 3, source->Size() - 128) == 3 &&
        std::memcmp(last, "TAG", 3) == 0)
        dataLength -= 128;

    // The information frame an encoder may have put first: the first frame behind the data start (it may declare
    // another channel mode than the audio frames, so it need not begin the run the scan found).
    int64_t audioStart = scan.dataStart;
    MpegInfoFrame infoFrame;
    MpegHeader header;
    std::vector<uint8_t> head(8192);
    const int got = source->ReadAt(head.data(), static_cast<int>(head.size()), scan.dataStart);
    for (int at = 0; at <= got - 4; ++at) {
        const int frameLength = ParseMpegHeader(head.data() + at, header);
        if (frameLength == 0)
            continue;
        infoFrame = ParseMpegInfoFrame(head.data() + at, std::min(got - at, frameLength), header);
        if (infoFrame.present) {
            audioStart = scan.dataStart + at + frameLength;
            dataLength -= audioStart - scan.dataStart;
        }
        break;
    }
    if (dataLength <= 0)
        return Serr::StatusNoAudio;

    const int64_t bitRate = found.settings[MpegFormat::BitRate];
    const int64_t frames = static_cast<int64_t>(static_cast<double>(dataLength) * 8 / bitRate * rate) + 2304;
    if (frames <= 0)
        return Serr::StatusNoAudio;
    found.settings[MpegFormat::Flags] |= Sap::FormatDecodeWhole | Sap::FormatLengthEstimate;
    settings = found;

    const std::vector<uint8_t> block = MpegWaveFormat(found);
    const auto* record = reinterpret_cast<const SxAcm::WaveFormatEx*>(block.data());
    const int64_t kept = infoFrame.frames > 0 ? infoFrame.frames * header.Samples() -
                                                    (infoFrame.leading - kDecoderDelay) - infoFrame.trailing
                                              : 0;
    auto reader = std::make_unique<CodecFileReader>(source, audioStart, dataLength);
    std::unique_ptr<AudioDecoder> fresh =
        std::make_unique<MpegDecoder>(reader.release(), record, infoFrame.leading, kept);
    StartDecoder(std::move(fresh), frames);
    return Serr::StatusOk;
}

int Mpeg::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* mpeg = dynamic_cast<MpegFormat*>(format);
    if (mpeg == nullptr || path == nullptr || std::strcmp(mpeg->GetTypeName(), GetName()) != 0 ||
        mpeg->settings[MpegFormat::Rate] < 100 || mpeg->settings[MpegFormat::BitRate] < 100)
        return Serr::StatusFormatNotSupported;
    const int status = Status([&] {
        writeFormat = *mpeg;
        StartWriting(path);
    });
    if (status != 0) {
        encoder.reset();
        output.Close();
        lengthFrame = 0;
    }
    return status;
}

// The phases of starting a write: the file, the tag with its length frame, and the encoder.
void Mpeg::StartWriting(const char* path)
{
    output.Close();
    output.throwing = 0;
    if (!output.Create(path))
        throw Serr::Exception(Serr::StatusCannotCreate);
    written = 0;
    lengthFrame = 0;
    if (info && WriteId3Tag(output, info, lengthFrame) < 0)
        throw Serr::Exception(Serr::StatusCannotWrite);
    output.throwing = 1;
    // Formats of a codec driver cannot be written here: no such driver exists on this system.
    if (writeFormat.settings[MpegFormat::CodecIndex] > 0)
        throw Serr::Exception(Serr::StatusNoCodec);
    StartEncoder(std::make_unique<MpegEncoder>(new MpegFileWriter(&output), writeFormat));
}

int Mpeg::CloseWrite() noexcept
{
    if (!encoder)
        return Serr::StatusNotAvailable;
    if (lengthFrame > 0 && writeFormat.settings[MpegFormat::Rate] > 0) {
        // The length frame gets the written duration; a failure there only leaves it at zero.
        Status([&] {
            const int64_t end = output.Seek(0, File::Current);
            if (output.Seek(lengthFrame, File::Begin) == lengthFrame)
                WriteId3Length(output, static_cast<double>(written) / writeFormat.settings[MpegFormat::Rate]);
            output.Seek(end, File::Begin);
        });
    }
    lengthFrame = 0;
    return AudioBase::CloseWrite();
}

Sap::FormatList* Mpeg::CreateFormatList() noexcept
{
    try {
        auto list = std::make_unique<MpegFormatList>();
        // No codec driver for MP3 stands beside the LAME library here, so the list is the LAME formats alone, in
        // their order: rates and then bit rates from the highest, stereo before mono.
        AppendLameFormats(*list);
        std::stable_sort(list->formats.begin(), list->formats.end(), [](const auto& a, const auto& b) {
            const int32_t* x = a->settings;
            const int32_t* y = b->settings;
            if (x[MpegFormat::Rate] != y[MpegFormat::Rate])
                return x[MpegFormat::Rate] > y[MpegFormat::Rate];
            if (x[MpegFormat::BitRate] != y[MpegFormat::BitRate])
                return x[MpegFormat::BitRate] > y[MpegFormat::BitRate];
            return a->GetChannels() > b->GetChannels();
        });
        return list.release();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Mpeg::GetFormat() noexcept
{
    return settings.Clone();
}

// ---- registration ----

bool ProbeMpeg(const char* path, const uint8_t*, int, const char* extension)
{
    if (std::strcmp(extension ? extension : "", ".mp3") != 0 || !path)
        return false;
    try {
        const SourceRef source = SourceFile::Open(path);
        if (!source)
            return false;
        MpegFormat format;
        if (ScanMpegFrames(*source, format, kFirstWindow, 2).frames < 2)
            return false;
        const std::vector<uint8_t> block = MpegWaveFormat(format);
        return AcmCanDecode(reinterpret_cast<const SxAcm::WaveFormatEx*>(block.data()));
    } catch (...) {
        return false;
    }
}

namespace {

Sap::AudioFile* MakeMpeg()
{
    return new Mpeg();
}

} // namespace

const AudioRegister* MpegRegister()
{
    static const AudioRegister record = {GetFormatText(FormatText::TypeMpegAudio), Mpeg::kAbilities, "mp3", ProbeMpeg,
                                         MakeMpeg};
    return &record;
}
