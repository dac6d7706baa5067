// The MPEG audio type: MPEG Layer-3 files ("mp3"), also behind an ID3v2 tag or inside a RIFF WAVE header. Frames
// are found by scanning their headers; the audio is decoded by the codec manager's MPEG Layer-3 decoder (where a
// LAME or Xing information frame says how many samples the encoder added at either end, those are left out, so a
// file ends where its encoder's input ended); it is encoded by the LAME library loaded at run time. File
// information travels as ID3 tags. The type has settings (rate, bit rates, channel mode, VBR, header flags) kept
// in presets and edited in its options page.
//
// Main thread, as every format operation; the encoder library is loaded for the time of one write.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/Codec.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---- frame headers ----

// The facts of one MPEG audio frame header.
struct MpegHeader {
    int version = 0;     // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int bitRate = 0;     // bits per second
    int rate = 0;        // samples per second
    int channelMode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool padding = false;
    bool crc = false;
    int Samples() const { return version == 1 ? 1152 : 576; } // per frame, Layer III
};

// The length in bytes of the Layer III frame whose four header bytes are given (144 x bit rate / rate for MPEG-1,
// 72 x for MPEG-2 and 2.5, plus the padding byte), with its facts in `header`; 0 for anything else (no sync,
// another layer, a free or bad bit rate, a reserved rate).
int ParseMpegHeader(const uint8_t* bytes, MpegHeader& header) noexcept;

class MpegFormat;

// What a scan of a file's first bytes found.
struct MpegScan {
    int frames = 0;          // the length of the run of frames found
    int64_t dataStart = 0;   // where the audio data begins: behind an ID3v2 tag or a RIFF header
    int64_t firstFrame = -1; // the file position of the run's first frame, -1 without one
};

// Looks for a run of Layer III frames of one rate and channel mode in `count` bytes that lie at file position
// `base`, from `offset` on. The run's first frame stores its rate, mode and bit rate into the format, a higher bit
// rate later its bit rate and maximum, and more than four changes of bit rate mark it as variable. Stops once
// `wanted` frames form a run (a negative count scans every byte). The run's length.
int ScanMpegBuffer(const uint8_t* bytes, int count, int offset, int64_t base, MpegFormat& format, int wanted,
                   int64_t* firstFrame) noexcept;
// The same over a file: its first `window` bytes (at least 128) behind an ID3v2 tag, or behind the "fmt " chunk of
// a RIFF WAVE header. A file of fewer than 128 bytes has no frames.
MpegScan ScanMpegFrames(const SourceFile& source, MpegFormat& format, int window, int wanted) noexcept;

// The samples an encoder added, from the LAME or Xing information frame an encoder writes as the first frame.
struct MpegInfoFrame {
    bool present = false; // the frame holds "Xing" or "Info": it is no audio
    int64_t frames = 0;   // the audio frames behind it, 0 when it does not say
    int leading = 0;      // samples to leave out at the start (the encoder's delay and the decoder's)
    int trailing = 0;     // samples the encoder padded the end with
};
// Reads the information frame from the bytes of the first frame (`size` bytes from its header on).
MpegInfoFrame ParseMpegInfoFrame(const uint8_t* frame, int size, const MpegHeader& header) noexcept;

// ---- the format ----

// The settings block, eight 32-bit integers in the order stored in presets, followed by the description.
class MpegFormat : public Sap::Format {
public:
    enum Field : int { Rate, BitRate, MaxBitRate, VbrQuality, Flags, ChannelMode, HeaderFlags, CodecIndex, Count };
    // Flags bit 0x02: variable bit rate.
    static constexpr uint32_t kVbr = Sap::FormatTypeSpecific;
    // Header flags.
    enum : int { HeaderPrivate = 1, HeaderCrc = 2, HeaderCopyright = 4, HeaderOriginal = 8 };

    MpegFormat() = default;
    // The settings block; the description starts empty and the module name is not copied.
    MpegFormat(const MpegFormat& other);
    MpegFormat& operator=(const MpegFormat& other);

    // 18 for a codec-driver format or a count other than 1 or 2; 1 sets mono; 2 on a mono format sets joint stereo
    // when the library setting asks for it, else stereo; 2 on a format of two channels changes nothing.
    int SetChannels(int channels) noexcept override;
    // 48000, 44100, 32000 and their halves and quarters; 18 for a codec-driver format or another rate.
    int SetRate(int hz) noexcept override;
    int SetBitRate(int bitsPerSecond) noexcept override { return 18; }
    uint32_t GetFlags() noexcept override { return static_cast<uint32_t>(settings[Flags]); }
    int GetChannels() noexcept override { return settings[ChannelMode] == 3 ? 1 : 2; }
    int GetRate() noexcept override { return settings[Rate]; }
    // The mean of the minimum and the maximum for a variable bit rate.
    int GetBitRate() noexcept override;
    // Rate, bit rate, maximum, VBR quality and channel mode.
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    // "Layer-3, 44100 Hz, 128 kbps, " and the channel-mode word, ", VBR" for a variable bit rate.
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override { return "mp3"; }

    bool Vbr() const { return (settings[Flags] & kVbr) != 0; }

    int32_t settings[Count] = {44100, 128000, 128000, 0, 0x38, 0, HeaderOriginal, 0};
    char description[96] = {};
};

class MpegFormatList : public Sap::FormatList {
public:
    Sap::Format* Get(int index) noexcept override;
    // Appends a copy.
    MpegFormat& Append(const MpegFormat& format);

    std::vector<std::unique_ptr<MpegFormat>> formats;
};

// The 14 Layer III bit rates in kbps, highest first, of the MPEG version a rate implies: MPEG-1 from 32000 Hz up,
// else MPEG-2 or 2.5 (which share their bit rates).
std::vector<int> MpegBitRates(int rate);

// The LAME formats of a list, in their order: for MPEG-1, MPEG-2 and MPEG-2.5, for each of the version's three
// rates from the highest, for each of its 14 bit rates from the highest, two entries (stereo or, with the library
// setting, joint stereo; then mono). 252 entries; 44100 Hz at 128 kbps is the default choice.
void AppendLameFormats(MpegFormatList& list);

// ---- the encoder library ----

// The LAME library's name as the system's loader finds it; tests point it elsewhere to see the missing-encoder
// road. Null restores the default.
void SetLameLibraryName(const char* name);
const char* LameLibraryName();
// Whether the library can be loaded now (it is released again at once).
bool LameAvailable();

class LameLibrary;

// The encoder's sink: the file being written, which also lets the encoder replace the first bytes of its stream
// once the stream is complete.
class MpegFileWriter : public CodecFileWriter {
public:
    using CodecFileWriter::CodecFileWriter;
    // Remembers where the stream starts (behind the tag written before it).
    void Open() override;
    // Writes the bytes over the stream's first bytes; the file's position is kept. Status 4 or 5 when the file
    // refuses.
    void WriteAtStart(const void* bytes, int count);
    // The bytes written since the stream started.
    int64_t StreamBytes();

private:
    int64_t start = 0;
};

// The Layer III encoder over the LAME library: 16-bit samples in chunks of at most 1152 frames. The stream starts
// with a LAME information frame (for constant bit rates too): closing flushes the stream and then writes the
// frame's final contents (frame count, the encoder's delay and padding) over its placeholder, so that decoders
// leave out exactly what the encoder added at either end. The library's own frame (which adds a seek table) is
// used where it makes one; where a frame of the stream's bit rate is too small to hold it, the encoder puts a
// frame of its own, of a larger bit rate, in front of the stream.
class MpegEncoder : public SequentialEncoder {
public:
    // Owns the writer.
    MpegEncoder(MpegFileWriter* writer, const MpegFormat& format);
    ~MpegEncoder() override;

    // Loads the library and configures a stream: status 12 when the library is missing, too old or refuses the
    // settings.
    void Open() override;
    void Close() override;

protected:
    void Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;

private:
    enum class Tag { None, Library, Own }; // who makes the information frame
    bool Variable() const;                 // a variable bit rate: VBR with a maximum above the minimum
    void Configure(LameLibrary& lame, void* stream, bool tagged) const;
    // Whether the library makes an information frame for these settings (tried on a stream of its own).
    bool LibraryTags(LameLibrary& lame) const;
    // The completed information frame; empty when none can be made.
    std::vector<uint8_t> InformationFrame() const;
    // The encoder's own frame, of the smallest bit rate that holds it (its contents final once the stream is).
    std::vector<uint8_t> OwnInformationFrame() const;

    MpegFormat format;
    MpegFileWriter* sink; // the writer, owned by the base
    std::unique_ptr<LameLibrary> library;
    Tag tag = Tag::None;
    int ownFrameBytes = 0; // the size of the encoder's own information frame
    int64_t encoded = 0;   // frames handed to the library
    bool opened = false;
    bool ended = false;       // the stream's last frames were written
    std::vector<float> chunk; // one chunk of samples, narrowed to 16 bits in place
};

// ---- the file type ----

class Mpeg : public SXAudio {
public:
    Mpeg() = default;
    ~Mpeg() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    // Version 2, then the eight settings.
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    // Versions 1 (seven settings) and 2; false for another version. A short stream raises Sbase::ConfigException.
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0x1C1;
    static constexpr const char* HelpTopic = "MP3Attributes.html";

    // The preset's settings and, once a file was opened, the format found in it.
    MpegFormat settings;
    // The format being written.
    MpegFormat writeFormat;

private:
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    void StartWriting(const char* path);

    int64_t lengthFrame = 0; // where the written tag's length frame lies, 0 without one
};

// The wave format record the codec manager decodes a Layer III stream of this format with (tag 85).
std::vector<uint8_t> MpegWaveFormat(const MpegFormat& format);

// The registration: "MPEG Audio", abilities 0x1C1, extension "mp3", the probe below and the factory.
const AudioRegister* MpegRegister();
// Extension ".mp3", two Layer III frames in the first 65536 bytes, and a decoder for them.
bool ProbeMpeg(const char* path, const uint8_t* bytes, int count, const char* extension);
