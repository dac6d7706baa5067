// The Wave type against independent tools: files sox and ffmpeg write open here with their frame count and, for
// PCM and float, exactly their samples; files written here open in sox and ffmpeg with the same samples; cues and
// information travel both ways.
#include "WaveFiles.h"

#include "engine/Holders.h"
#include "engine/Options.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "formats/SampleConvert.h"
#include "formats/Wave.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace WaveFiles;

using SxTest::Output;
using SxTest::Quote;
using SxTest::Shell;

namespace {

struct Decoded {
    int status = -1;
    int channels = 0;
    int rate = 0;
    int64_t length = 0;
    std::vector<float> samples;
    SXCueList cues;
    SXInfoList info;
};

void Decode(const std::string& path, Decoded& d)
{
    Wave wave;
    wave.Attach(&d.cues, &d.info, nullptr);
    d.status = wave.OpenRead(path.c_str(), nullptr);
    if (d.status != Serr::StatusOk)
        return;
    PluginPtr<Sap::Format> format(wave.GetFormat());
    d.channels = format->GetChannels();
    d.rate = format->GetRate();
    d.length = wave.GetLength();
    d.samples = ReadAll(wave, d.channels);
}

// Deterministic test signal: a sweep with a little noise, within -0.8..0.8.
std::vector<float> WaveInteropSignal(int frames, int channels)
{
    std::vector<float> s(static_cast<size_t>(frames) * channels);
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = i / 8000.0;
            s[static_cast<size_t>(i) * channels + c] = static_cast<float>(
                0.7 * std::sin(2 * M_PI * (200 + 300 * c) * t * (1 + t)) + 0.05 * ((noise >> 8) / 16777216.0 - 0.5));
        }
    return s;
}

// The stored bytes of the signal in an encoding, and the floats those bytes stand for.
struct Stored {
    Bytes bytes;
    std::vector<float> exact;
};

Stored Encode(const std::vector<float>& signal, const std::string& encoding)
{
    Stored s;
    const int n = static_cast<int>(signal.size());
    std::vector<uint8_t> work(static_cast<size_t>(n) * 8 + 8);
    std::memcpy(work.data(), signal.data(), signal.size() * sizeof(float));
    int width = 0;
    void (*decode)(void*, int) = nullptr;
    if (encoding == "u8") {
        FloatToUint8(work.data(), n), width = 1, decode = Uint8ToFloat;
    } else if (encoding == "s16") {
        FloatToInt16(work.data(), n), width = 2, decode = Int16ToFloat;
    } else if (encoding == "s24") {
        FloatToPcm24(work.data(), n), width = 3, decode = Pcm24ToFloat;
    } else if (encoding == "s32") {
        FloatToInt32(work.data(), n), width = 4, decode = Int32ToFloat;
    } else if (encoding == "f32") {
        width = 4, decode = FloatToFloat;
    } else if (encoding == "f64") {
        FloatToDouble(work.data(), n), width = 8, decode = DoubleToFloat;
    } else if (encoding == "alaw") {
        FloatToALaw(work.data(), n), width = 1, decode = ALawToFloat;
    } else if (encoding == "ulaw") {
        FloatToMuLaw(work.data(), n), width = 1, decode = MuLawToFloat;
    }
    s.bytes.assign(work.begin(), work.begin() + static_cast<long>(n) * width);
    std::vector<uint8_t> back(static_cast<size_t>(n) * 8 + 8);
    std::memcpy(back.data(), s.bytes.data(), s.bytes.size());
    decode(back.data(), n);
    s.exact.resize(static_cast<size_t>(n));
    std::memcpy(s.exact.data(), back.data(), static_cast<size_t>(n) * sizeof(float));
    return s;
}

double RmsDifference(const std::vector<float>& a, const std::vector<float>& b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return count ? std::sqrt(sum / count) : 0.0;
}

// The samples of a float file's data chunk, as the file holds them.
std::vector<float> DataChunkFloats(const std::string& path, bool doubles)
{
    const Bytes file = ReadFile(path);
    std::vector<float> out;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = Get32(file, at + 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            const size_t width = doubles ? 8 : 4;
            for (size_t k = 0; k + width <= size && at + 8 + k + width <= file.size(); k += width) {
                if (doubles) {
                    double v;
                    std::memcpy(&v, file.data() + at + 8 + k, 8);
                    out.push_back(static_cast<float>(v));
                } else {
                    float v;
                    std::memcpy(&v, file.data() + at + 8 + k, 4);
                    out.push_back(v);
                }
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

class WaveInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("ffmpeg") || !SxTest::HaveTool("ffprobe"))
            GTEST_SKIP() << "sox and ffmpeg are the oracles of these tests";
    }
};

} // namespace

// PCM and float files the tools wrap around known stored samples open with exactly those samples.
TEST_F(WaveInteropTest, ToolPcmFilesOpenWithTheirExactSamples)
{
    struct Case {
        const char* encoding;
        const char* tool; // "sox" or "ffmpeg"
        const char* args; // input description / codec
        int channels;
        int rate;
    };
    const Case cases[] = {
        {"u8", "sox", "-e unsigned -b 8", 1, 8000},
        {"s16", "sox", "-e signed -b 16", 2, 44100},
        {"s24", "sox", "-e signed -b 24", 2, 48000},
        {"s32", "sox", "-e signed -b 32", 1, 22050},
        {"f32", "sox", "-e floating-point -b 32", 2, 44100},
        {"f64", "sox", "-e floating-point -b 64", 1, 8000},
        {"alaw", "sox", "-e a-law -b 8", 1, 8000},
        {"ulaw", "sox", "-e u-law -b 8", 2, 8000},
        {"u8", "ffmpeg", "u8:pcm_u8", 2, 11025},
        {"s16", "ffmpeg", "s16le:pcm_s16le", 1, 16000},
        {"s24", "ffmpeg", "s24le:pcm_s24le", 2, 96000},
        {"s32", "ffmpeg", "s32le:pcm_s32le", 2, 44100},
        {"f32", "ffmpeg", "f32le:pcm_f32le", 1, 44100},
        {"f64", "ffmpeg", "f64le:pcm_f64le", 2, 8000},
        {"alaw", "ffmpeg", "alaw:pcm_alaw", 2, 8000},
        {"ulaw", "ffmpeg", "mulaw:pcm_mulaw", 1, 8000},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string label = std::string(c.tool) + " " + c.encoding;
        const int frames = 3001;
        const Stored stored = Encode(WaveInteropSignal(frames, c.channels), c.encoding);
        const std::string raw = SxTest::ScratchPath("in" + std::to_string(index) + ".raw");
        const std::string wav = SxTest::ScratchPath("tool" + std::to_string(index++) + ".wav");
        WriteFile(raw, stored.bytes);
        std::string command;
        if (std::string(c.tool) == "sox") {
            command = "sox -t raw -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " + c.args +
                      " " + Quote(raw) + " " + Quote(wav);
        } else {
            const std::string args = c.args;
            const std::string input = args.substr(0, args.find(':'));
            const std::string codec = args.substr(args.find(':') + 1);
            command = "ffmpeg -y -v error -f " + input + " -ar " + std::to_string(c.rate) + " -ac " +
                      std::to_string(c.channels) + " -i " + Quote(raw) + " -c:a " + codec + " " + Quote(wav);
        }
        ASSERT_TRUE(Shell(command)) << label;
        Decoded d;
        Decode(wav, d);
        ASSERT_EQ(d.status, Serr::StatusOk) << label;
        EXPECT_EQ(d.channels, c.channels) << label;
        EXPECT_EQ(d.rate, c.rate) << label;
        EXPECT_EQ(d.length, frames) << label;
        ASSERT_EQ(d.samples.size(), stored.exact.size()) << label;
        // Integer samples are the ones given to the tool. Float samples are the ones in the tool's data chunk: sox
        // passes floats through its own integer samples, so they need not be bit for bit the ones it was given.
        std::vector<float> exact = stored.exact;
        if (std::string(c.encoding) == "f32" || std::string(c.encoding) == "f64")
            exact = DataChunkFloats(wav, std::string(c.encoding) == "f64");
        ASSERT_EQ(exact.size(), d.samples.size()) << label;
        size_t mismatches = 0;
        for (size_t i = 0; i < d.samples.size(); ++i)
            mismatches += d.samples[i] != exact[i];
        EXPECT_EQ(mismatches, 0u) << label;
    }
}

// Compressed files of the tools open whole through the codec manager: the frame count the writer meant, every frame
// of it delivered, and samples close to the signal.
TEST_F(WaveInteropTest, ToolCodecFilesOpenWithTheirFrameCount)
{
    struct Case {
        const char* name;
        const char* command; // %IN% a float WAV of the signal, %OUT% the file to write
        int channels;
        int rate;
        double maxRms; // largest RMS difference to the signal (negative: not compared)
        int64_t slack; // frames the length may exceed the signal by (codec padding or delay)
    };
    const Case cases[] = {
        {"sox ima", "sox %IN% -e ima-adpcm %OUT%", 1, 8000, 0.1, 0},
        {"sox ms", "sox %IN% -e ms-adpcm %OUT%", 2, 22050, 0.1, 0},
        {"sox gsm", "sox %IN% -e gsm-full-rate %OUT%", 1, 8000, 0.2, 0},
        {"ffmpeg ima 8k", "ffmpeg -y -v error -i %IN% -c:a adpcm_ima_wav %OUT%", 1, 8000, 0.1, 1017},
        {"ffmpeg ima stereo", "ffmpeg -y -v error -i %IN% -c:a adpcm_ima_wav %OUT%", 2, 44100, 0.1, 2041},
        {"ffmpeg ms", "ffmpeg -y -v error -i %IN% -c:a adpcm_ms %OUT%", 2, 44100, 0.1, 2041},
        {"ffmpeg gsm", "ffmpeg -y -v error -i %IN% -c:a libgsm_ms %OUT%", 1, 8000, 0.2, 320},
        {"ffmpeg mp3", "ffmpeg -y -v error -i %IN% -c:a libmp3lame -b:a 128k %OUT%", 2, 44100, -1, 4000},
    };
    int index = 0;
    for (const Case& c : cases) {
        const int frames = c.rate * 3 + 77;
        const std::vector<float> signal = WaveInteropSignal(frames, c.channels);
        const std::string in = SxTest::ScratchPath("codec-in" + std::to_string(index) + ".raw");
        const std::string inWav = SxTest::ScratchPath("codec-in" + std::to_string(index) + ".wav");
        const std::string out = SxTest::ScratchPath("codec" + std::to_string(index++) + ".wav");
        WriteFile(in, Encode(signal, "f32").bytes);
        ASSERT_TRUE(Shell("sox -t raw -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                          " -e floating-point -b 32 " + Quote(in) + " " + Quote(inWav)));
        std::string command = c.command;
        command.replace(command.find("%IN%"), 4, Quote(inWav));
        command.replace(command.find("%OUT%"), 5, Quote(out));
        ASSERT_TRUE(Shell(command)) << c.name;
        Decoded d;
        Decode(out, d);
        ASSERT_EQ(d.status, Serr::StatusOk) << c.name;
        EXPECT_EQ(d.channels, c.channels) << c.name;
        EXPECT_EQ(d.rate, c.rate) << c.name;
        EXPECT_GE(d.length, frames) << c.name;
        EXPECT_LE(d.length, frames + c.slack) << c.name;
        EXPECT_EQ(static_cast<int64_t>(d.samples.size()), d.length * c.channels) << c.name;
        if (c.maxRms >= 0) {
            EXPECT_LT(RmsDifference(d.samples, signal, std::min(d.samples.size(), signal.size())), c.maxRms) << c.name;
        }
    }
}

// Every built-in format written here opens in sox and ffmpeg with the same frame count and samples.
TEST_F(WaveInteropTest, OwnFilesOpenInTheTools)
{
    const uint32_t saved = StartupOptions;
    StartupOptions |= StartupNoCodecs;
    Wave lister;
    PluginPtr<Sap::FormatList> list(lister.CreateFormatList());
    StartupOptions = saved;
    for (int i = 0; i < list->count; ++i) {
        PluginPtr<Sap::Format> format(list->Get(i)->Clone());
        const std::string label = format->GetDescription();
        if (format->GetFlags() & Sap::FormatAnyRate) {
            ASSERT_EQ(format->SetRate(32000), Serr::StatusOk);
        }
        const int channels = format->GetChannels();
        const int rate = format->GetRate();
        const int frames = 2049;
        const std::vector<float> signal = WaveInteropSignal(frames, channels);
        const std::string path = SxTest::ScratchPath("own" + std::to_string(i) + ".wav");
        {
            Wave wave;
            ASSERT_EQ(wave.OpenWrite(path.c_str(), format.get()), Serr::StatusOk) << label;
            ASSERT_EQ(wave.Write(signal.data(), frames), Serr::StatusOk) << label;
            ASSERT_EQ(wave.CloseWrite(), Serr::StatusOk) << label;
        }
        Decoded ours;
        Decode(path, ours);
        ASSERT_EQ(ours.status, Serr::StatusOk) << label;

        EXPECT_EQ(Output("soxi -c " + Quote(path)), std::to_string(channels) + "\n") << label;
        EXPECT_EQ(Output("soxi -r " + Quote(path)), std::to_string(rate) + "\n") << label;
        EXPECT_EQ(Output("soxi -s " + Quote(path)), std::to_string(frames) + "\n") << label;
        const std::string probe = Output("ffprobe -v error -select_streams a:0 -show_entries stream=channels,"
                                         "sample_rate,duration_ts -of default=nw=1 " +
                                         Quote(path));
        EXPECT_NE(probe.find("channels=" + std::to_string(channels)), std::string::npos) << label << probe;
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(rate)), std::string::npos) << label << probe;
        EXPECT_NE(probe.find("duration_ts=" + std::to_string(frames)), std::string::npos) << label << probe;

        // The tools' float samples agree with ours within their different integer scaling (a power of two where we
        // divide by the largest value) and, for µ-law, their decoding to the middle of each interval.
        const WaveFormatBlock& block = dynamic_cast<WaveFormat*>(format.get())->block;
        const float tolerance =
            FormatCode(block) == 7 ? 1.0f / 32 : (FormatCode(block) == 1 && block.Bits() == 8 ? 1.0f / 64 : 1e-4f);
        for (const char* tool : {"sox", "ffmpeg"}) {
            const std::string raw = SxTest::ScratchPath("own" + std::to_string(i) + tool + ".f32");
            const std::string command = std::string(tool) == "sox"
                                            ? "sox " + Quote(path) + " -t raw -e floating-point -b 32 " + Quote(raw)
                                            : "ffmpeg -y -v error -i " + Quote(path) + " -f f32le " + Quote(raw);
            ASSERT_TRUE(Shell(command)) << label << " " << tool;
            const Bytes bytes = ReadFile(raw);
            ASSERT_EQ(bytes.size(), ours.samples.size() * sizeof(float)) << label << " " << tool;
            float worst = 0;
            for (size_t k = 0; k < ours.samples.size(); ++k) {
                float v;
                std::memcpy(&v, bytes.data() + k * sizeof(float), sizeof v);
                worst = std::max(worst, std::fabs(v - ours.samples[k]));
            }
            EXPECT_LT(worst, tolerance) << label << " " << tool;
        }
    }
}

// Information written by ffmpeg is read here, and ours is read by ffprobe; cues appended to a tool's file are read.
TEST_F(WaveInteropTest, InformationAndCuesTravelBothWays)
{
    const std::string in = SxTest::ScratchPath("info-in.raw");
    WriteFile(in, Encode(WaveInteropSignal(8000, 1), "s16").bytes);
    const std::string theirs = SxTest::ScratchPath("info-ffmpeg.wav");
    ASSERT_TRUE(Shell("ffmpeg -y -v error -f s16le -ar 8000 -ac 1 -i " + Quote(in) +
                      " -metadata title='A title' -metadata artist=Someone -metadata copyright='(c) 2026' "
                      "-metadata comment='Said so' -c:a pcm_s16le " +
                      Quote(theirs)));
    Decoded d;
    Decode(theirs, d);
    ASSERT_EQ(d.status, Serr::StatusOk);
    EXPECT_EQ(d.length, 8000);
    EXPECT_STREQ(d.info.Get(Sap::InfoTitle), "A title");
    EXPECT_STREQ(d.info.Get(Sap::InfoArtist), "Someone");
    EXPECT_STREQ(d.info.Get(Sap::InfoCopyright), "(c) 2026");
    EXPECT_STREQ(d.info.Get(Sap::InfoDescription), "Said so");

    // Ours, with information and cues, read back by ffprobe and by sox.
    SXInfoList info;
    info.Set(Sap::InfoTitle, "Our title");
    info.Set(Sap::InfoArtist, "Our artist");
    info.Set(Sap::InfoGenre, "Noise");
    SXCueList cues;
    Sap::Cue cue{0.5, const_cast<char*>("Half"), const_cast<char*>("a second")};
    cues.Add(&cue);
    WaveFormat format;
    format.block.Make(1);
    format.block.SetChannels(1);
    format.block.SetBits(16);
    format.block.SetBlockAlign(2);
    format.block.SetRate(8000);
    format.block.SetBytesPerSecond(16000);
    const std::string ours = SxTest::ScratchPath("info-ours.wav");
    {
        Wave wave;
        wave.Attach(&cues, &info, nullptr);
        ASSERT_EQ(wave.OpenWrite(ours.c_str(), &format), Serr::StatusOk);
        const std::vector<float> signal = WaveInteropSignal(8000, 1);
        ASSERT_EQ(wave.Write(signal.data(), 8000), Serr::StatusOk);
        ASSERT_EQ(wave.CloseWrite(), Serr::StatusOk);
    }
    const std::string tags = Output("ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quote(ours));
    EXPECT_NE(tags.find("title=Our title"), std::string::npos) << tags;
    EXPECT_NE(tags.find("artist=Our artist"), std::string::npos) << tags;
    EXPECT_NE(tags.find("genre=Noise"), std::string::npos) << tags;
    EXPECT_EQ(Output("soxi -s " + Quote(ours)), "8000\n");

    // A cue chunk and its labels appended to the tool's file (the RIFF size grown to cover them).
    Bytes file = ReadFile(theirs);
    Bytes cuePayload;
    Put32(cuePayload, 1);
    Put32(cuePayload, 5);
    Put32(cuePayload, 2000);
    PutId(cuePayload, "data");
    Put32(cuePayload, 0);
    Put32(cuePayload, 0);
    Put32(cuePayload, 2000);
    Bytes adtl;
    PutId(adtl, "adtl");
    Bytes label;
    Put32(label, 5);
    for (char ch : std::string("Quarter"))
        label.push_back(static_cast<uint8_t>(ch));
    label.push_back(0);
    const Bytes labl = Chunk("labl", label);
    adtl.insert(adtl.end(), labl.begin(), labl.end());
    for (const Bytes& c : {Chunk("cue ", cuePayload), Chunk("LIST", adtl)})
        file.insert(file.end(), c.begin(), c.end());
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    SxSys::PutLe32(file.data() + 4, riff);
    const std::string withCues = SxTest::ScratchPath("info-cues.wav");
    WriteFile(withCues, file);
    Decoded c;
    Decode(withCues, c);
    ASSERT_EQ(c.status, Serr::StatusOk);
    EXPECT_EQ(c.length, 8000);
    ASSERT_EQ(c.cues.count, 1);
    EXPECT_DOUBLE_EQ(c.cues.Get(0)->position, 0.25);
    EXPECT_STREQ(c.cues.Get(0)->name, "Quarter");
    EXPECT_EQ(Output("soxi -s " + Quote(withCues)), "8000\n");
}

// The installed codecs' formats of the list write files that ffmpeg decodes to the frames written, and that open
// here again with those frames.
TEST_F(WaveInteropTest, OwnCodecFilesOpenInFfmpeg)
{
    const uint32_t saved = StartupOptions;
    StartupOptions &= ~uint32_t{StartupNoCodecs};
    Wave lister;
    PluginPtr<Sap::FormatList> list(lister.CreateFormatList());
    StartupOptions = saved;
    ASSERT_GT(list->count, 20);
    std::set<int> tags;
    for (int i = 20; i < list->count; ++i) {
        auto* format = dynamic_cast<WaveFormat*>(list->Get(i));
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->flags, 0x28u) << i;
        EXPECT_GT(std::strlen(format->GetDescription()), 0u) << i;
        // One format of every tag, the first the list offers.
        if (!tags.insert(format->block.Tag()).second)
            continue;
        const std::string label = format->GetDescription();
        const int channels = format->GetChannels();
        const int rate = format->GetRate();
        const int frames = rate * 2 + 33;
        const std::vector<float> signal = WaveInteropSignal(frames, channels);
        const std::string path = SxTest::ScratchPath("owncodec" + std::to_string(i) + ".wav");
        {
            Wave wave;
            ASSERT_EQ(wave.OpenWrite(path.c_str(), format), Serr::StatusOk) << label;
            ASSERT_EQ(wave.Write(signal.data(), frames), Serr::StatusOk) << label;
            ASSERT_EQ(wave.CloseWrite(), Serr::StatusOk) << label;
        }
        Decoded ours;
        Decode(path, ours);
        ASSERT_EQ(ours.status, Serr::StatusOk) << label;
        EXPECT_EQ(ours.length, frames) << label;
        EXPECT_EQ(static_cast<int64_t>(ours.samples.size()), int64_t{frames} * channels) << label;

        const std::string raw = SxTest::ScratchPath("owncodec" + std::to_string(i) + ".f32");
        ASSERT_TRUE(Shell("ffmpeg -y -v error -i " + Quote(path) + " -f f32le " + Quote(raw))) << label;
        const Bytes bytes = ReadFile(raw);
        const int64_t theirFrames = static_cast<int64_t>(bytes.size() / sizeof(float) / channels);
        EXPECT_GE(theirFrames, frames) << label;
        EXPECT_LE(theirFrames, frames + 2 * 2048) << label;
    }
    EXPECT_TRUE(tags.count(0x11)) << "IMA ADPCM";
    EXPECT_TRUE(tags.count(0x02)) << "MS ADPCM";
}

// The length of compressed data: without "fact" the no-data question, Yes takes what the blocks decode to; a "fact"
// count far from the data's the length question; codec data of more than two channels or of an unknown tag is
// refused.
TEST_F(WaveInteropTest, CompressedDataLengthQuestionsAndRefusals)
{
    const int frames = 8000 * 3;
    const std::string in = SxTest::ScratchPath("len-in.raw");
    WriteFile(in, Encode(WaveInteropSignal(frames, 1), "s16").bytes);
    const std::string ima = SxTest::ScratchPath("len-ima.wav");
    ASSERT_TRUE(Shell("sox -t raw -r 8000 -c 1 -e signed -b 16 " + Quote(in) + " -e ima-adpcm " + Quote(ima)));
    const Bytes original = ReadFile(ima);

    // The chunks of the file, so that one can be dropped or changed.
    struct Piece {
        std::string id;
        Bytes bytes;
    };
    std::vector<Piece> pieces;
    for (size_t at = 12; at + 8 <= original.size();) {
        const uint32_t size = Get32(original, at + 4);
        const size_t end = std::min(original.size(), at + 8 + size + (size & 1));
        pieces.push_back({std::string(original.begin() + at, original.begin() + at + 4),
                          Bytes(original.begin() + at, original.begin() + end)});
        at = end;
    }
    const auto assemble = [&](const std::string& drop, uint32_t fact, int channels) {
        Bytes out(original.begin(), original.begin() + 12);
        for (Piece p : pieces) {
            if (p.id == drop)
                continue;
            if (p.id == "fact" && fact != 0)
                SxSys::PutLe32(p.bytes.data() + 8, fact);
            if (p.id == "fmt " && channels != 0)
                p.bytes[10] = static_cast<uint8_t>(channels);
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        }
        const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
        SxSys::PutLe32(out.data() + 4, riff);
        return out;
    };
    const auto open = [&](const Bytes& bytes, int answer, CountingAsker& asker, int64_t* length) {
        const std::string path = SxTest::ScratchPath("len-case.wav");
        WriteFile(path, bytes);
        Wave wave;
        wave.Attach(nullptr, nullptr, &asker);
        asker.answer = answer;
        const int status = wave.OpenRead(path.c_str(), nullptr);
        *length = wave.GetLength();
        // Every frame of the length is delivered (a count the user kept is only an estimate: flag 0x20).
        if (status == Serr::StatusOk && *length <= frames + 505) {
            const std::vector<float> all = ReadAll(wave, 1);
            EXPECT_EQ(static_cast<int64_t>(all.size()), *length);
        }
        return status;
    };

    int64_t length = 0;
    CountingAsker asker(Sap::AskYes);
    ASSERT_EQ(open(original, Sap::AskYes, asker, &length), Serr::StatusOk);
    EXPECT_EQ(length, frames);
    EXPECT_EQ(asker.asked, 0);

    const Bytes noFact = assemble("fact", 0, 0);
    CountingAsker no(Sap::AskNo);
    EXPECT_EQ(open(noFact, Sap::AskNo, no, &length), Serr::StatusCancelled);
    EXPECT_NE(no.last.find("波形文件不包含具体的数据"), std::string::npos);
    CountingAsker yes(Sap::AskYes);
    EXPECT_EQ(open(noFact, Sap::AskYes, yes, &length), Serr::StatusOk);
    EXPECT_GE(length, frames); // whole blocks: the padding of the last block included
    EXPECT_LT(length, frames + 505);

    // A count ten seconds too long: Yes takes what the data decodes to, No keeps the count.
    const Bytes longFact = assemble("", frames + 80000, 0);
    CountingAsker lengthYes(Sap::AskYes);
    EXPECT_EQ(open(longFact, Sap::AskYes, lengthYes, &length), Serr::StatusOk);
    EXPECT_NE(lengthYes.last.find("文件包含不一致的长度信息"), std::string::npos);
    EXPECT_GE(length, frames);
    EXPECT_LT(length, frames + 505);
    CountingAsker lengthNo(Sap::AskNo);
    EXPECT_EQ(open(longFact, Sap::AskNo, lengthNo, &length), Serr::StatusOk);
    EXPECT_EQ(length, frames + 80000);

    CountingAsker quiet(Sap::AskYes);
    EXPECT_EQ(open(assemble("", 0, 3), Sap::AskYes, quiet, &length), Serr::StatusCorrupt);
    Bytes unknown = original;
    unknown[20] = 0x34;
    unknown[21] = 0x12;
    EXPECT_EQ(open(unknown, Sap::AskYes, quiet, &length), Serr::StatusNoCodec);
}

// An MP3 stream in a WAVE file without a "fact" count: the length is only the estimate the bit rate gives. A bit
// rate that claims more than the data holds must not cut the sound at that estimate: every frame the data decodes
// to is delivered.
TEST_F(WaveInteropTest, EstimatedLengthOfAFramedStreamDoesNotCutTheSound)
{
    const int frames = 44100 * 4;
    const std::string in = SxTest::ScratchPath("mp3len-in.raw");
    WriteFile(in, Encode(WaveInteropSignal(frames, 1), "s16").bytes);
    const std::string mp3 = SxTest::ScratchPath("mp3len.wav");
    ASSERT_TRUE(Shell("ffmpeg -y -v error -f s16le -ar 44100 -ac 1 -i " + Quote(in) + " -c:a libmp3lame -b:a 64k " +
                      Quote(mp3)));
    const Bytes original = ReadFile(mp3);
    Bytes out(original.begin(), original.begin() + 12);
    for (size_t at = 12; at + 8 <= original.size();) {
        const uint32_t size = Get32(original, at + 4);
        const size_t end = std::min(original.size(), at + 8 + size + (size & 1));
        Bytes piece(original.begin() + at, original.begin() + end);
        if (std::string(piece.begin(), piece.begin() + 4) == "fmt ") {
            ASSERT_GE(Get16(piece, 8 + 12), 2); // a block align of 2 or more, as ffmpeg writes it
            const uint32_t doubled = Get32(piece, 8 + 8) * 2;
            SxSys::PutLe32(piece.data() + 8 + 8, doubled);
        }
        if (std::string(piece.begin(), piece.begin() + 4) != "fact")
            out.insert(out.end(), piece.begin(), piece.end());
        at = end;
    }
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    SxSys::PutLe32(out.data() + 4, riff);
    const std::string path = SxTest::ScratchPath("mp3len-nofact.wav");
    WriteFile(path, out);

    Decoded d;
    Decode(path, d);
    ASSERT_EQ(d.status, Serr::StatusOk);
    EXPECT_GE(static_cast<int64_t>(d.samples.size()), frames);
}
