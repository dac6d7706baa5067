// The MPEG audio type: frame headers and the scan for a run of frames (behind ID3 tags and RIFF headers), the
// format with its settings, list and stored settings, encoding through the LAME library and decoding through the
// codec manager, the tags of a written file, the missing-encoder road, and detection among the built-in types.
#include "WaveFiles.h"

#include "engine/Holders.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "formats/FormatRegistry.h"
#include "formats/Id3.h"
#include "formats/LibrarySettings.h"
#include "formats/Mpeg.h"
#include "plugins/ConfigStream.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using WaveFiles::Bytes;

namespace {

// Headers: MPEG-1 128 kbps 44100 Hz joint stereo (417 bytes); MPEG-2 64 kbps 22050 Hz mono (208 bytes); MPEG-2.5
// 8 kbps 8000 Hz mono (72 bytes).
const Bytes kMpeg1 = {0xFF, 0xFB, 0x90, 0x44};
const Bytes kMpeg2 = {0xFF, 0xF3, 0x80, 0xC0};
const Bytes kMpeg25 = {0xFF, 0xE3, 0x18, 0xC0};

// `count` frames of a header, each filled with zeros to its length.
Bytes FramesOf(const Bytes& header, int count)
{
    MpegHeader h;
    const int length = ParseMpegHeader(header.data(), h);
    Bytes b;
    for (int i = 0; i < count; ++i) {
        b.insert(b.end(), header.begin(), header.end());
        b.resize(b.size() + static_cast<size_t>(length) - 4, 0);
    }
    return b;
}

using WaveFiles::operator+;

std::string Write(const std::string& name, const Bytes& bytes)
{
    const std::string path = SxTest::ScratchPath(name);
    WaveFiles::WriteFile(path, bytes);
    return path;
}

MpegScan Scan(const std::string& path, MpegFormat& format, int window = 65536, int wanted = 2)
{
    const SourceRef source = SourceFile::Open(path.c_str());
    EXPECT_TRUE(source);
    return source ? ScanMpegFrames(*source, format, window, wanted) : MpegScan();
}

std::vector<float> Sine(int frames, int channels, int rate, double hz = 440.0, double level = 0.5)
{
    std::vector<float> s(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i) * channels + c] =
                static_cast<float>(level * std::sin(2 * M_PI * hz * (c + 1) * i / rate));
    return s;
}

double Rms(const float* s, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double{s[i]} * s[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

MpegFormat FormatOf(int rate, int bitRate, int mode, bool vbr = false, int maximum = 0)
{
    MpegFormat f;
    f.settings[MpegFormat::Rate] = rate;
    f.settings[MpegFormat::BitRate] = bitRate;
    f.settings[MpegFormat::MaxBitRate] = maximum ? maximum : bitRate;
    f.settings[MpegFormat::ChannelMode] = mode;
    if (vbr)
        f.settings[MpegFormat::Flags] |= MpegFormat::kVbr;
    return f;
}

// Writes the samples through the type; the status of each step.
int Encode(const std::string& path, MpegFormat format, const std::vector<float>& samples, Sap::InfoList* info = nullptr)
{
    Mpeg writer;
    writer.Attach(nullptr, info, nullptr);
    const int channels = format.GetChannels();
    if (int status = writer.OpenWrite(path.c_str(), &format))
        return status;
    const int frames = static_cast<int>(samples.size() / channels);
    for (int at = 0; at < frames; at += 10000)
        if (int status =
                writer.Write(samples.data() + static_cast<size_t>(at) * channels, std::min(10000, frames - at)))
            return status;
    return writer.CloseWrite();
}

TEST(MpegHeader, LengthsOfEveryVersionAndRefusals)
{
    struct Case {
        Bytes header;
        int length;
        int rate;
        int bitRate;
        int mode;
    } cases[] = {
        {kMpeg1, 417, 44100, 128000, 1},
        {{0xFF, 0xFB, 0x92, 0x04}, 418, 44100, 128000, 0}, // padded
        {{0xFF, 0xFB, 0xE4, 0x80}, 960, 48000, 320000, 2},
        // MPEG-2 and 2.5 frames hold 576 samples: 72 bytes per bit per sample, not 144.
        {kMpeg2, 208, 22050, 64000, 3},
        {kMpeg25, 72, 8000, 8000, 3},
        {{0xFF, 0xEB, 0x90, 0x44}, 261, 22050, 80000, 1}, // the reserved version bits read as MPEG-2
        {{0xFF, 0xFD, 0x90, 0x44}, 0, 0, 0, 0},           // Layer II
        {{0xFF, 0xFB, 0xF0, 0x44}, 0, 0, 0, 0},           // bit-rate index 15
        {{0xFF, 0xFB, 0x00, 0x44}, 0, 0, 0, 0},           // free format
        {{0xFF, 0xFB, 0x9C, 0x44}, 0, 0, 0, 0},           // rate index 3
        {{0xFE, 0xFB, 0x90, 0x44}, 0, 0, 0, 0},           // no sync
    };
    for (const Case& c : cases) {
        MpegHeader h;
        EXPECT_EQ(ParseMpegHeader(c.header.data(), h), c.length) << int{c.header[1]} << " " << int{c.header[2]};
        if (c.length) {
            EXPECT_EQ(h.rate, c.rate);
            EXPECT_EQ(h.bitRate, c.bitRate);
            EXPECT_EQ(h.channelMode, c.mode);
        }
    }
}

TEST(MpegScan, RunsBehindTagsAndRiffHeaders)
{
    // A 1 KB ID3v2 tag: the data starts behind it and the tag's title is read.
    SXInfoList title;
    title.Set(Sap::InfoTitle, "Tagged");
    File tagFile;
    const std::string tagged = SxTest::ScratchPath("tagged.mp3");
    ASSERT_TRUE(tagFile.Create(tagged.c_str()));
    int64_t lengthFrame = 0;
    const int64_t tagSize = WriteId3Tag(tagFile, &title, lengthFrame);
    tagFile.Close();
    Bytes tag = WaveFiles::ReadFile(tagged);
    // Padding up to 1 KB, counted in the tag's size.
    tag.resize(1024, 0);
    const uint32_t size = 1024 - 10;
    for (int k = 0; k < 4; ++k)
        tag[6 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (7 * (3 - k)) & 0x7F);
    ASSERT_GT(tagSize, 0);
    const std::string taggedPath = Write("tagged.mp3", tag + FramesOf(kMpeg1, 20));

    // A RIFF WAVE header around the frames: scanning starts behind the fmt chunk.
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 30, 0, 0, 0};
    riff.resize(riff.size() + 30, 0);
    riff = riff + Bytes{'d', 'a', 't', 'a', 0, 0, 0, 0} + FramesOf(kMpeg2, 20);

    struct Case {
        const char* name;
        Bytes bytes;
        int frames;
        int64_t dataStart;
        int64_t firstFrame;
        int rate;
        int mode;
    } cases[] = {
        {"plain", FramesOf(kMpeg1, 10), 2, 0, 0, 44100, 1},
        {"junk first", Bytes(100, 0x13) + FramesOf(kMpeg25, 10), 2, 0, 100, 8000, 3},
        {"riff", riff, 2, 50, 58, 22050, 3},
        // A lone header in junk is no run.
        {"one frame", Bytes(200, 0) + FramesOf(kMpeg1, 1) + Bytes(200, 0x11), 1, 0, 200, 44100, 1},
        // A frame of another rate starts a new run.
        {"rate change", FramesOf(kMpeg1, 1) + FramesOf(kMpeg2, 3), 2, 0, 417, 22050, 3},
    };
    for (const Case& c : cases) {
        MpegFormat f;
        const MpegScan scan = Scan(Write("scan.mp3", c.bytes), f);
        EXPECT_EQ(scan.frames, c.frames) << c.name;
        EXPECT_EQ(scan.dataStart, c.dataStart) << c.name;
        EXPECT_EQ(scan.firstFrame, c.firstFrame) << c.name;
        EXPECT_EQ(f.settings[MpegFormat::Rate], c.rate) << c.name;
        EXPECT_EQ(f.settings[MpegFormat::ChannelMode], c.mode) << c.name;
    }
    MpegFormat f;
    const MpegScan scan = Scan(taggedPath, f);
    EXPECT_EQ(scan.frames, 2);
    EXPECT_EQ(scan.dataStart, 1024);

    // The whole window of a file whose frames change their bit rate more than four times: a variable bit rate
    // whose bit rate and maximum are the highest seen.
    Bytes vbr;
    for (int i = 0; i < 12; ++i)
        vbr = vbr + FramesOf(i % 2 ? Bytes{0xFF, 0xFB, 0xB0, 0x44} : kMpeg1, 1); // 192 and 128 kbps
    MpegFormat v;
    EXPECT_EQ(Scan(Write("vbr.mp3", vbr), v, 262144, -1).frames, 12);
    EXPECT_TRUE(v.Vbr());
    EXPECT_EQ(v.settings[MpegFormat::BitRate], 192000);
    EXPECT_EQ(v.settings[MpegFormat::MaxBitRate], 192000);

    // Files of fewer than 128 bytes have no frames.
    MpegFormat small;
    EXPECT_EQ(Scan(Write("small.mp3", Bytes(kMpeg25.begin(), kMpeg25.end()) + Bytes(100, 0)), small).frames, 0);
}

TEST(MpegFormatTest, SettingsDescriptionsAndEquality)
{
    MpegFormat f = FormatOf(44100, 128000, 0);
    EXPECT_EQ(f.SetRate(22050), 0);
    EXPECT_EQ(f.GetRate(), 22050);
    for (int bad : {96000, 44000, 0, -1})
        EXPECT_EQ(f.SetRate(bad), 18) << bad;
    EXPECT_EQ(f.SetBitRate(64000), 18);
    EXPECT_EQ(f.SetChannels(3), 18);
    EXPECT_EQ(f.SetChannels(1), 0);
    EXPECT_EQ(f.settings[MpegFormat::ChannelMode], 3);
    EXPECT_EQ(f.GetChannels(), 1);
    // Two channels on a mono format: stereo, or joint stereo when the library setting says so.
    EXPECT_EQ(f.SetChannels(2), 0);
    EXPECT_EQ(f.settings[MpegFormat::ChannelMode], 0);
    f.settings[MpegFormat::ChannelMode] = 3;
    CurrentLibrarySettings().mp3JointStereo = true;
    EXPECT_EQ(f.SetChannels(2), 0);
    EXPECT_EQ(f.settings[MpegFormat::ChannelMode], 1);
    f.settings[MpegFormat::ChannelMode] = 2;
    EXPECT_EQ(f.SetChannels(2), 0);
    EXPECT_EQ(f.settings[MpegFormat::ChannelMode], 2); // a stereo kind is kept
    CurrentLibrarySettings().mp3JointStereo = false;
    MpegFormat driver = f;
    driver.settings[MpegFormat::CodecIndex] = 3;
    EXPECT_EQ(driver.SetRate(44100), 18);
    EXPECT_EQ(driver.SetChannels(1), 18);

    EXPECT_STREQ(FormatOf(44100, 128000, 0).GetDescription(), "Layer-3, 44100 Hz, 128 kbps, 立体声");
    EXPECT_STREQ(FormatOf(22050, 64000, 3).GetDescription(), "Layer-3, 22050 Hz, 64 kbps, 单声");
    MpegFormat vbr = FormatOf(48000, 128000, 1, true, 320000);
    EXPECT_EQ(vbr.GetBitRate(), 224000);
    EXPECT_STREQ(vbr.GetDescription(), "Layer-3, 48000 Hz, 224 kbps, 联合立体声, VBR");
    EXPECT_STREQ(FormatOf(32000, 96000, 2).GetDescription(), "Layer-3, 32000 Hz, 96 kbps, 双声道");
    EXPECT_STREQ(vbr.GetTypeName(), "MPEG Audio");
    EXPECT_STREQ(vbr.GetExtension(), "mp3");

    // Equal in rate, bit rates, VBR quality and channel mode; the flags and header flags do not count.
    MpegFormat a = FormatOf(44100, 128000, 1);
    MpegFormat b = a;
    b.settings[MpegFormat::HeaderFlags] = 0;
    b.settings[MpegFormat::Flags] = 0x01;
    EXPECT_TRUE(a.Equals(&b));
    b.settings[MpegFormat::VbrQuality] = 4;
    EXPECT_FALSE(a.Equals(&b));
    WaveFormat wave;
    EXPECT_FALSE(a.Equals(&wave));
    PluginPtr<Sap::Format> clone(a.Clone());
    EXPECT_TRUE(a.Equals(clone.get()));
}

TEST(MpegFormatTest, TheListOfLameFormats)
{
    Mpeg mpeg;
    PluginPtr<Sap::FormatList> list(mpeg.CreateFormatList());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count, 252);
    int defaults = 0;
    for (int i = 0; i < list->count; ++i) {
        auto* f = dynamic_cast<MpegFormat*>(list->Get(i));
        ASSERT_NE(f, nullptr);
        if (f->GetFlags() & Sap::FormatDefault) {
            ++defaults;
            EXPECT_EQ(f->GetRate(), 44100);
            EXPECT_EQ(f->GetBitRate(), 128000);
        }
        if (i > 0) {
            auto* p = dynamic_cast<MpegFormat*>(list->Get(i - 1));
            // Rates from the highest, then bit rates from the highest, then stereo before mono.
            const bool ordered = p->GetRate() > f->GetRate() ||
                                 (p->GetRate() == f->GetRate() &&
                                  (p->GetBitRate() > f->GetBitRate() ||
                                   (p->GetBitRate() == f->GetBitRate() && p->GetChannels() >= f->GetChannels())));
            EXPECT_TRUE(ordered) << i;
        }
    }
    EXPECT_EQ(defaults, 2); // stereo and mono
    EXPECT_STREQ(list->Get(0)->GetDescription(), "Layer-3, 48000 Hz, 320 kbps, 立体声");
    EXPECT_STREQ(list->Get(251)->GetDescription(), "Layer-3, 8000 Hz, 8 kbps, 单声");
    EXPECT_EQ(list->Get(252), nullptr);

    CurrentLibrarySettings().mp3JointStereo = true;
    PluginPtr<Sap::FormatList> joint(mpeg.CreateFormatList());
    EXPECT_STREQ(joint->Get(0)->GetDescription(), "Layer-3, 48000 Hz, 320 kbps, 联合立体声");
    CurrentLibrarySettings().mp3JointStereo = false;
}

class Stored : public Sbase::ConfigRead {
public:
    explicit Stored(Bytes b) : bytes(std::move(b)) {}
    bool ReadString(char*, int) override { return false; }
    bool Read(void* data, int n) override
    {
        if (at + static_cast<size_t>(n) > bytes.size())
            return false;
        std::memcpy(data, bytes.data() + at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        return true;
    }
    Bytes bytes;
    size_t at = 0;
};

TEST(MpegConfig, VersionsOfTheStoredSettings)
{
    Mpeg mpeg;
    mpeg.settings = FormatOf(32000, 96000, 3, true, 160000);
    mpeg.settings.settings[MpegFormat::VbrQuality] = 4;
    SXWriteConfig out;
    ASSERT_TRUE(mpeg.WriteConfig(&out));
    ASSERT_EQ(out.Used(), 36);
    const Bytes written(out.Data(), out.Data() + out.Used());
    EXPECT_EQ(WaveFiles::Get32(written, 0), 2u);
    EXPECT_EQ(WaveFiles::Get32(written, 4), 32000u);
    EXPECT_EQ(WaveFiles::Get32(written, 8), 96000u);
    EXPECT_EQ(WaveFiles::Get32(written, 12), 160000u);
    EXPECT_EQ(WaveFiles::Get32(written, 16), 4u);
    EXPECT_EQ(WaveFiles::Get32(written, 20), 0x3Au);
    EXPECT_EQ(WaveFiles::Get32(written, 24), 3u);
    EXPECT_EQ(WaveFiles::Get32(written, 28), 8u);
    EXPECT_EQ(WaveFiles::Get32(written, 32), 0u);

    Mpeg back;
    Stored stored(written);
    ASSERT_TRUE(back.ReadConfig(&stored));
    EXPECT_TRUE(back.settings.Equals(&mpeg.settings));
    EXPECT_EQ(back.settings.settings[MpegFormat::Flags], 0x3A);

    // Version 1 holds seven settings; a stored codec-driver format falls back to the LAME encoder.
    Bytes v1 = written;
    WaveFiles::Put32(v1, 0); // room
    SxSys::PutLe32(v1.data(), 1);
    Bytes v1Short(v1.begin(), v1.begin() + 32);
    Stored first(v1Short);
    Mpeg one;
    ASSERT_TRUE(one.ReadConfig(&first));
    EXPECT_EQ(one.settings.settings[MpegFormat::HeaderFlags], 8);
    EXPECT_EQ(one.settings.settings[MpegFormat::CodecIndex], 0);
    Bytes driver = written;
    SxSys::PutLe32(driver.data() + 32, 5);
    Stored withDriver(driver);
    ASSERT_TRUE(one.ReadConfig(&withDriver));
    EXPECT_EQ(one.settings.settings[MpegFormat::CodecIndex], 0);

    // Another version is refused and changes nothing; a short block raises the stream's exception.
    Bytes v3 = written;
    SxSys::PutLe32(v3.data(), 3);
    Stored third(v3);
    Mpeg untouched;
    EXPECT_FALSE(untouched.ReadConfig(&third));
    EXPECT_EQ(untouched.settings.settings[MpegFormat::Rate], 44100);
    Stored shortBlock(Bytes(written.begin(), written.begin() + 20));
    EXPECT_THROW(untouched.ReadConfig(&shortBlock), Sbase::ConfigException);
}

TEST(MpegFile, EncodedThroughLameAndDecodedBack)
{
    ASSERT_TRUE(LameAvailable()) << "libmp3lame.so.0 is installed with the program's packages";
    struct Case {
        const char* name;
        MpegFormat format;
        int rate;
        int channels;
    } cases[] = {
        {"cbr stereo", FormatOf(44100, 128000, 0), 44100, 2},
        {"cbr mono mpeg-2", FormatOf(22050, 64000, 3), 22050, 1},
        {"vbr joint stereo", FormatOf(48000, 96000, 1, true, 256000), 48000, 2},
        {"cbr mpeg-2.5", FormatOf(11025, 32000, 3), 11025, 1},
    };
    for (Case& c : cases) {
        const std::vector<float> source = Sine(c.rate, c.channels, c.rate);
        const std::string path = SxTest::ScratchPath("encoded.mp3");
        ASSERT_EQ(Encode(path, c.format, source), 0) << c.name;

        Mpeg reader;
        ASSERT_EQ(reader.OpenRead(path.c_str(), nullptr), 0) << c.name;
        PluginPtr<Sap::Format> found(reader.GetFormat());
        EXPECT_EQ(found->GetRate(), c.rate) << c.name;
        EXPECT_EQ(found->GetChannels(), c.channels) << c.name;
        EXPECT_EQ(found->GetFlags() & 0x28u, 0x28u) << c.name;
        EXPECT_GT(reader.GetLength(), c.rate / 2) << c.name; // an estimate
        const std::vector<float> decoded = WaveFiles::ReadAll(reader, c.channels);
        const int64_t frames = static_cast<int64_t>(decoded.size()) / c.channels;
        // The information frame, written for every bit rate, says what the encoder added: the sound is exactly what
        // was encoded, in length and in time.
        EXPECT_EQ(frames, c.rate) << c.name;
        EXPECT_GT(SxTest::SnrDb(source, decoded, 1e-20), 15.0) << c.name;
        const double level = Rms(decoded.data() + decoded.size() / 4, decoded.size() / 2);
        EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.05) << c.name;
    }
}

TEST(MpegFile, TagsAndTheLengthFrameOfAWrittenFile)
{
    SXInfoList info;
    info.Set(Sap::InfoTitle, "标题");
    info.Set(Sap::InfoArtist, "Artist");
    const std::string path = SxTest::ScratchPath("tags.mp3");
    ASSERT_EQ(Encode(path, FormatOf(44100, 128000, 1), Sine(66150, 2, 44100), &info), 0);
    const Bytes bytes = WaveFiles::ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t tlen = text.find("TLEN");
    ASSERT_NE(tlen, std::string::npos);
    EXPECT_EQ(text.substr(tlen + 11, 12), "000000001500"); // 66150 frames at 44100 Hz

    Mpeg reader;
    SXInfoList back;
    reader.Attach(nullptr, &back, nullptr);
    ASSERT_EQ(reader.OpenRead(path.c_str(), nullptr), 0);
    EXPECT_STREQ(back.Get(Sap::InfoTitle), "标题");
    EXPECT_STREQ(back.Get(Sap::InfoArtist), "Artist");
    EXPECT_EQ(reader.GetFormat()->GetRate(), 44100);
}

TEST(MpegFile, RefusalsOfWriting)
{
    // Without the encoder library saving fails with 12, and the list still offers the LAME formats.
    SetLameLibraryName("libsx-no-such-encoder.so.0");
    EXPECT_FALSE(LameAvailable());
    const std::string path = SxTest::ScratchPath("nolame.mp3");
    EXPECT_EQ(Encode(path, FormatOf(44100, 128000, 0), Sine(1000, 2, 44100)), 12);
    Mpeg mpeg;
    PluginPtr<Sap::FormatList> list(mpeg.CreateFormatList());
    EXPECT_EQ(list->count, 252);
    SetLameLibraryName(nullptr);

    // Formats that are not MPEG, without a rate or a bit rate, or of a codec driver.
    Mpeg writer;
    WaveFormat wave;
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &wave), 16);
    EXPECT_EQ(writer.OpenWrite(path.c_str(), nullptr), 16);
    MpegFormat noRate = FormatOf(0, 128000, 0);
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &noRate), 16);
    MpegFormat driver = FormatOf(44100, 128000, 0);
    driver.settings[MpegFormat::CodecIndex] = 1;
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &driver), 12);
    EXPECT_EQ(writer.CloseWrite(), 19);
    MpegFormat good = FormatOf(44100, 128000, 0);
    EXPECT_EQ(writer.OpenWrite((SxTest::ScratchDir() + "/no/such/folder/x.mp3").c_str(), &good), 1);
    // A rate the encoder does not take.
    MpegFormat odd = FormatOf(12345, 128000, 0);
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &odd), 12);
    // Opened twice.
    ASSERT_EQ(writer.OpenWrite(path.c_str(), &good), 0);
    EXPECT_EQ(writer.OpenWrite(path.c_str(), &good), 19);
    EXPECT_EQ(writer.CloseWrite(), 0);
}

TEST(MpegFile, OpeningRefusals)
{
    Mpeg mpeg;
    EXPECT_EQ(mpeg.OpenRead(SxTest::ScratchPath("missing.mp3").c_str(), nullptr), 2);
    // Fewer than two frames in the first 64 KB: not MPEG audio.
    EXPECT_EQ(mpeg.OpenRead(Write("lone.mp3", Bytes(300, 0) + FramesOf(kMpeg1, 1) + Bytes(300, 0)).c_str(), nullptr),
              15);
    EXPECT_EQ(mpeg.OpenRead(Write("text.mp3", Bytes(100000, 'a')).c_str(), nullptr), 15);
    EXPECT_EQ(mpeg.Read(nullptr, 1), -19);
    EXPECT_EQ(mpeg.GetLength(), 0);
}

TEST(MpegDetect, AmongTheBuiltInTypes)
{
    const std::string path = SxTest::ScratchPath("detect.mp3");
    ASSERT_EQ(Encode(path, FormatOf(44100, 128000, 0), Sine(20000, 2, 44100)), 0);
    PluginPtr<Sap::AudioFile> found(DetectAudioFileType(path.c_str()));
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->GetName(), "MPEG Audio");
    // The same bytes under another extension are no MP3 file.
    const std::string other = Write("detect.bin", WaveFiles::ReadFile(path));
    PluginPtr<Sap::AudioFile> none(DetectAudioFileType(other.c_str()));
    EXPECT_FALSE(none && std::strcmp(none->GetName(), "MPEG Audio") == 0);
    // By name.
    PluginPtr<Sap::AudioFile> byName(CreateBuiltinAudioFile("MPEG Audio"));
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->GetAbilities(), 0x1C1u);
    const Sap::Interface* record = GetBuiltinAudioInterface();
    bool listed = false;
    for (int i = 0; i < record->count; ++i)
        listed = listed || (std::strcmp(record->entries[i].name, "MPEG Audio") == 0 &&
                            std::strcmp(record->entries[i].extensions, "mp3") == 0);
    EXPECT_TRUE(listed);
}

} // namespace
