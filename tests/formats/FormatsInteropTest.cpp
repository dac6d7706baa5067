// The built-in types beside WAV against sox as the oracle, both ways. Files sox writes from known stored samples open
// here with their frame count and exactly the samples those stored values stand for (within float rounding for
// float files, which sox passes through its integers); files written here open in sox, which gives back the stored
// values this program reads from them. Text travels where both sides keep it.
#include "FormatFiles.h"

#include "formats/Aiff.h"
#include "formats/FormatRegistry.h"
#include "formats/FormatTexts.h"
#include "formats/Mat.h"
#include "formats/Raw.h"
#include "formats/SampleConvert.h"
#include "formats/Sds.h"
#include "formats/Smp.h"
#include "formats/Sun.h"
#include "formats/Voc.h"
#include "formats/Vox.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace FormatFiles;

using SxTest::Output;
using SxTest::Quote;
using SxTest::Shell;

namespace {

// A stored sample encoding: how sox names it for raw data, its width, and the conversions of this program.
struct Encoding {
    const char* sox;
    const char* ffmpeg; // ffmpeg's name of raw data of the encoding
    int width;
    void (*encode)(void*, int);
    void (*decode)(void*, int);
    bool isFloat;
};
void Keep(void*, int) {}
const Encoding S8{"-e signed -b 8", "s8", 1, FloatToInt8, Int8ToFloat, false};
const Encoding U8{"-e unsigned -b 8", "u8", 1, FloatToUint8, Uint8ToFloat, false};
const Encoding S16{"-e signed -b 16", "s16le", 2, FloatToInt16, Int16ToFloat, false};
const Encoding U16{"-e unsigned -b 16", "u16le", 2, FloatToUint16, Uint16ToFloat, false};
const Encoding S24{"-e signed -b 24", "s24le", 3, FloatToPcm24, Pcm24ToFloat, false};
const Encoding S32{"-e signed -b 32", "s32le", 4, FloatToInt32, Int32ToFloat, false};
const Encoding F32{"-e floating-point -b 32", "f32le", 4, Keep, Keep, true};
const Encoding F64{"-e floating-point -b 64", "f64le", 8, FloatToDouble, DoubleToFloat, true};
const Encoding ULaw{"-e u-law -b 8", "mulaw", 1, FloatToMuLaw, MuLawToFloat, false};
const Encoding ALaw{"-e a-law -b 8", "alaw", 1, FloatToALaw, ALawToFloat, false};

// The stored bytes of samples (little-endian) in an encoding.
Bytes Store(const std::vector<float>& samples, const Encoding& e)
{
    const int n = static_cast<int>(samples.size());
    Bytes work(static_cast<size_t>(n) * 8 + 8);
    std::memcpy(work.data(), samples.data(), samples.size() * 4);
    e.encode(work.data(), n);
    work.resize(static_cast<size_t>(n) * e.width);
    return work;
}

// The samples stored bytes stand for, by this program's conversions; `scale` other than 0 reads 16-bit values over
// that divisor instead (the sample dump's words are fractions of 2^15).
std::vector<float> Load(const Bytes& bytes, const Encoding& e, double scale = 0)
{
    const int n = static_cast<int>(bytes.size() / e.width);
    if (scale != 0) {
        std::vector<float> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(static_cast<int16_t>(SxSys::GetLe16(bytes.data() + 2 * i)) / scale);
        return out;
    }
    Bytes work(static_cast<size_t>(n) * 8 + 8);
    std::memcpy(work.data(), bytes.data(), bytes.size());
    e.decode(work.data(), n);
    std::vector<float> out(static_cast<size_t>(n));
    std::memcpy(out.data(), work.data(), out.size() * 4);
    return out;
}

// How many samples differ (floats: by more than sox's integer path can move them).
size_t Mismatches(const std::vector<float>& a, const std::vector<float>& b, bool isFloat)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t bad = 0;
    for (size_t i = 0; i < a.size(); ++i)
        bad += isFloat ? std::fabs(a[i] - b[i]) > 1e-6f : a[i] != b[i];
    return bad;
}

// The file object of a type name, opened on the path: with `format` for a headerless type, else by detection.
struct Read {
    int status = -1;
    int channels = 0;
    int rate = 0;
    int64_t length = 0;
    std::vector<float> samples;
    SXInfoList info;
};
Read Open(const std::string& path, Sap::Format* format = nullptr, const char* type = nullptr,
          Sap::Asker* asker = nullptr)
{
    Read r;
    PluginPtr<Sap::AudioFile> file(type ? CreateBuiltinAudioFile(type) : CreateBuiltinAudioFile(path.c_str()));
    if (!file)
        return r;
    file->Attach(nullptr, &r.info, asker);
    r.status = file->OpenRead(path.c_str(), format);
    if (r.status != 0)
        return r;
    PluginPtr<Sap::Format> f(file->GetFormat());
    r.channels = f->GetChannels();
    r.rate = f->GetRate();
    r.length = file->GetLength();
    r.samples = ReadAll(*file, r.channels);
    return r;
}

class FormatsInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("soxi"))
            GTEST_SKIP() << "sox is the oracle of these tests";
    }
};

// ---- files sox writes ----

struct SoxWrites {
    const char* label;
    const Encoding* encoding;
    int channels;
    int rate;
    const char* target; // sox's output options
    const char* extension;
    double scale = 0;                                               // see Load
    std::function<std::unique_ptr<Sap::Format>()> format = nullptr; // for headerless types
    const char* type = nullptr;
    // Written by ffmpeg with this codec and format instead, where sox's own files are damaged.
    const char* ffmpeg = nullptr;
    int frames = 2001;
};

} // namespace

TEST_F(FormatsInteropTest, FilesSoxWritesOpenWithTheirSamples)
{
    const auto raw = [](int encoding, int bits, bool isSigned, bool big, int channels, int rate) {
        return [=]() -> std::unique_ptr<Sap::Format> {
            auto f = std::make_unique<RawFormat>();
            f->encoding = encoding, f->bits = bits, f->isSigned = isSigned, f->byteOrder = big;
            f->channels = channels, f->rate = rate;
            return f;
        };
    };
    const auto vox = [](int encoding) {
        return [=]() -> std::unique_ptr<Sap::Format> {
            auto f = std::make_unique<VoxFormat>();
            f->encoding = encoding;
            return f;
        };
    };
    const SoxWrites cases[] = {
        {"aiff 16-bit stereo", &S16, 2, 44100, "-t aiff", "aif"},
        {"aiff 8-bit mono", &S8, 1, 8000, "-t aiff", "aif"},
        {"aiff 24-bit stereo", &S24, 2, 48000, "-t aiff", "aif"},
        {"aiff 32-bit mono", &S32, 1, 22050, "-t aiff", "aif"},
        {"aifc uncompressed 16-bit", &S16, 2, 32000, "-t aifc", "aifc"},
        {"aifc fl32", &F32, 2, 44100, "-t aifc", "aifc"},
        {"aifc fl64", &F64, 1, 8000, "-t aifc", "aifc"},
        {"8svx mono", &S8, 1, 16000, "-t 8svx", "iff"},
        {"8svx stereo", &S8, 2, 16000, "-t 8svx", "iff"},
        {"au 16-bit", &S16, 2, 44100, "-t au", "au"},
        {"au 8-bit", &S8, 1, 8000, "-t au", "au"},
        {"au µ-law", &ULaw, 1, 8000, "-t au", "au"},
        {"au A-law", &ALaw, 2, 8000, "-t au", "au"},
        {"voc 8-bit classic", &U8, 1, 8000, "-t voc", "voc"},
        // Written by ffmpeg: sox's own typed blocks, which state their size 8 bytes short, have a test of their own.
        {"voc 16-bit stereo", &S16, 2, 44100, "", "voc", 0, nullptr, nullptr, "-c:a pcm_s16le -f voc"},
        {"voc 8-bit stereo", &U8, 2, 8000, "", "voc", 0, nullptr, nullptr, "-c:a pcm_u8 -f voc"},
        // Whole packets: sox neither writes nor reads the words of a last, partly filled packet (they come out as
        // zeros, in its own dumps too).
        {"sds 16-bit", &S16, 1, 8000, "-t sds", "sds", 32768.0, nullptr, nullptr, nullptr, 2000},
        {"smp 16-bit", &S16, 1, 22050, "-t smp", "smp"},
        {"mat4 16-bit stereo", &S16, 2, 44100, "-t mat4", "mat"},
        // (sox's float MATLAB files hold their values in the 32-bit integer range, 0.5 as 2^30: no oracle for those.)
        {"mat4 32-bit", &S32, 1, 8000, "-t mat4", "mat"},
        {"raw 16-bit big-endian", &S16, 2, 44100, "-t raw -B", "raw", 0, raw(RawFormat::Pcm, 16, true, true, 2, 44100),
         "Raw"},
        {"raw 16-bit unsigned", &U16, 1, 8000, "-t raw -L", "raw", 0, raw(RawFormat::Pcm, 16, false, false, 1, 8000),
         "Raw"},
        {"raw 24-bit big-endian", &S24, 1, 8000, "-t raw -B", "raw", 0, raw(RawFormat::Pcm, 24, true, true, 1, 8000),
         "Raw"},
        {"raw 32-bit", &S32, 2, 8000, "-t raw -L", "raw", 0, raw(RawFormat::Pcm, 32, true, false, 2, 8000), "Raw"},
        {"raw 8-bit unsigned", &U8, 1, 8000, "-t raw", "raw", 0, raw(RawFormat::Pcm, 8, false, false, 1, 8000), "Raw"},
        {"raw µ-law", &ULaw, 1, 8000, "-t raw", "raw", 0, raw(RawFormat::MuLaw, 8, true, false, 1, 8000), "Raw"},
        {"raw A-law", &ALaw, 2, 8000, "-t raw", "raw", 0, raw(RawFormat::ALaw, 8, true, false, 2, 8000), "Raw"},
        {"raw float big-endian", &F32, 1, 8000, "-t raw -B", "raw", 0,
         raw(RawFormat::IeeeFloat, 32, true, true, 1, 8000), "Raw"},
        {"raw double", &F64, 2, 8000, "-t raw -L", "raw", 0, raw(RawFormat::IeeeFloat, 64, true, false, 2, 8000),
         "Raw"},
        {"vox µ-law", &ULaw, 1, 8000, "-t raw", "vox", 0, vox(VoxFormat::MuLaw), "Dialogic"},
    };
    int index = 0;
    for (const SoxWrites& c : cases) {
        const int frames = c.frames;
        const Bytes stored = Store(Signal(frames, c.channels), *c.encoding);
        const std::string in = SxTest::ScratchPath("sox-in" + std::to_string(index) + ".raw");
        const std::string out = SxTest::ScratchPath("sox-out" + std::to_string(index++) + "." + c.extension);
        WriteFile(in, stored);
        // The output encoding is the input's, so the tool keeps the stored values.
        if (c.ffmpeg) {
            ASSERT_TRUE(SxTest::HaveTool("ffmpeg"));
            ASSERT_TRUE(Shell("ffmpeg -y -v error -f " + std::string(c.encoding->ffmpeg) + " -ar " +
                              std::to_string(c.rate) + " -ac " + std::to_string(c.channels) + " -i " + Quote(in) + " " +
                              c.ffmpeg + " " + Quote(out)))
                << c.label;
        } else {
            ASSERT_TRUE(Shell("sox -t raw -L -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " +
                              c.encoding->sox + " " + Quote(in) + " " + c.target + " " + c.encoding->sox + " " +
                              Quote(out)))
                << c.label;
        }
        std::unique_ptr<Sap::Format> format = c.format ? c.format() : nullptr;
        const Read r = Open(out, format.get(), c.type);
        ASSERT_EQ(r.status, Serr::StatusOk) << c.label;
        EXPECT_EQ(r.channels, c.channels) << c.label;
        EXPECT_EQ(r.rate, c.rate) << c.label;
        EXPECT_EQ(r.length, frames) << c.label;
        EXPECT_EQ(Mismatches(r.samples, Load(stored, *c.encoding, c.scale), c.encoding->isFloat), 0u) << c.label;
    }
}

// VOC files as sox writes them: its typed blocks of 16-bit samples state a size 8 bytes short of the samples that
// follow, and every frame of the whole file opens with the stored values sox was given. A file cut short ends inside
// a frame: of an 8-bit block that states more than the file holds, every whole frame the file holds opens; cut among
// the 8 bytes after a 16-bit block, those bytes are damage, and the frames the block states open. sox's own decoding
// (which stops at the stated size) is where they begin. A file damaged before or between its sound blocks is still
// refused as damaged.
TEST_F(FormatsInteropTest, VocFilesSoxWritesOpenWithEveryWholeFrame)
{
    struct Case {
        const char* label;
        const Encoding* encoding;
        int channels;
        int rate;
        int frames;
        int cut; // bytes cut from the end of sox's file
    };
    const Case cases[] = {
        {"16-bit mono", &S16, 1, 44100, 2001, 0},
        {"16-bit stereo", &S16, 2, 22050, 2001, 0},
        {"16-bit stereo, even length", &S16, 2, 22050, 2000, 0},
        {"16-bit mono cut inside a frame", &S16, 1, 44100, 2001, 2},
        {"16-bit stereo cut inside a frame", &S16, 2, 8000, 2001, 4},
        {"8-bit mono", &U8, 1, 8000, 2001, 0},
        {"8-bit stereo", &U8, 2, 8000, 2001, 0},
        {"8-bit stereo cut inside a frame", &U8, 2, 8000, 2001, 2},
    };
    int index = 0;
    std::string sixteenBit; // the first case's file
    for (const Case& c : cases) {
        const Bytes stored = Store(Signal(c.frames, c.channels), *c.encoding);
        const std::string tag = "voc" + std::to_string(index++);
        const std::string in = SxTest::ScratchPath(tag + "-in.raw");
        const std::string voc = SxTest::ScratchPath(tag + ".voc");
        const std::string decoded = SxTest::ScratchPath(tag + "-sox.raw");
        WriteFile(in, stored);
        const std::string layout = std::string(" -r ") + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                                   " " + c.encoding->sox + " ";
        ASSERT_TRUE(Shell("sox -t raw -L" + layout + Quote(in) + " -t voc " + c.encoding->sox + " " + Quote(voc)))
            << c.label;
        if (sixteenBit.empty())
            sixteenBit = voc;
        Bytes file = ReadFile(voc);
        file.resize(file.size() - c.cut);
        WriteFile(voc, file);
        ASSERT_TRUE(Shell("sox -t voc " + Quote(voc) + " -t raw -L " + c.encoding->sox + " " + Quote(decoded)))
            << c.label;

        const Read r = Open(voc);
        ASSERT_EQ(r.status, Serr::StatusOk) << c.label;
        EXPECT_EQ(r.channels, c.channels) << c.label;
        EXPECT_EQ(r.rate, c.rate) << c.label;
        // A cut that takes the terminator and part of the last frame leaves the frames before it; in a 16-bit file,
        // the frames before the 8 bytes its block leaves unstated.
        const int unstated = c.encoding == &S16 ? 8 / (2 * c.channels) : 1;
        const int frames = c.frames - (c.cut > 0 ? unstated : 0);
        EXPECT_EQ(r.length, frames) << c.label;
        const std::vector<float> expected = Load(stored, *c.encoding);
        EXPECT_EQ(Mismatches(r.samples, {expected.begin(), expected.begin() + int64_t{frames} * c.channels}, false), 0u)
            << c.label;
        const std::vector<float> theirs = Load(ReadFile(decoded), *c.encoding);
        ASSERT_LE(theirs.size(), r.samples.size()) << c.label;
        EXPECT_GE(theirs.size() + 8, r.samples.size()) << c.label;
        EXPECT_EQ(Mismatches(theirs, {r.samples.begin(), r.samples.begin() + theirs.size()}, false), 0u) << c.label;
    }

    // sox's 16-bit file, damaged: its header cut short; a block of no known type before its sound; a typed block of
    // three channels between its sound and a continuation.
    const Bytes good = ReadFile(sixteenBit);
    const Bytes header(good.begin(), good.begin() + 26);
    const Bytes sound(good.begin() + 26, good.end() - 1);
    const Bytes bad = {200, 4, 0, 0, 1, 2, 3, 4};
    const Bytes threeChannels = {9, 12, 0, 0, 0x44, 0xAC, 0, 0, 16, 3, 4, 0, 0, 0, 0, 0};
    const Bytes continuation = {2, 2, 0, 0, 1, 2, 0};
    Bytes first(sound.begin(), sound.begin() + 4 + 12 + 1000); // the typed block, stating its 1000 bytes
    SxSys::PutLe24(first.data() + 1, 12 + 1000);
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Damaged {
        const char* label;
        Bytes file;
    };
    const Damaged damaged[] = {
        {"a cut header", Bytes(header.begin(), header.begin() + 23)},
        {"a bad block before the sound", join({header, bad, sound, Bytes{0}})},
        {"three channels in the middle", join({header, first, threeChannels, continuation})},
    };
    for (const Damaged& d : damaged) {
        const std::string path = SxTest::ScratchPath("damaged.voc");
        WriteFile(path, d.file);
        EXPECT_EQ(Open(path, nullptr, "Sound Blaster").status, Serr::StatusCorrupt) << d.label;
    }
}

// VOC files damaged after their sound, made from files ffmpeg and sox write: the terminator of ffmpeg's 16-bit file
// replaced by 1000 bytes of noise, the terminator of sox's 8-bit file replaced by a 9-byte block of an unknown type,
// and sox's 8-bit block stating its size 10 bytes short before a continuation block of 100 samples. Opened without
// an asker (or with Yes) they give exactly the frames sox and ffmpeg decode from them, none of the damage; with No
// they are refused as damaged. Either way the question is asked once.
TEST_F(FormatsInteropTest, VocFilesDamagedAfterTheirSoundOpenWithoutTheDamage)
{
    if (!SxTest::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is an oracle of this test";
    struct Case {
        const char* label;
        const Encoding* encoding;
        int frames;
        bool ffmpeg; // written by ffmpeg, else by sox
        std::function<Bytes(const Bytes&)> damage;
    };
    const auto withoutTerminator = [](const Bytes& file) { return Bytes(file.begin(), file.end() - 1); };
    const Case cases[] = {
        {"ffmpeg's 16-bit file, noise for its terminator", &S16, 988, true,
         [&](const Bytes& file) {
             Bytes out = withoutTerminator(file);
             uint32_t seed = 65;
             for (int i = 0; i < 1000; ++i) {
                 seed = seed * 1664525u + 1013904223u;
                 out.push_back(static_cast<uint8_t>(seed >> 24));
             }
             out[file.size() - 1] |= 0x80; // not a block type: noise that begins like a block is read as one
             return out;
         }},
        {"sox's 8-bit file, a block of an unknown type for its terminator", &U8, 988, false,
         [&](const Bytes& file) {
             Bytes out = withoutTerminator(file);
             const Bytes unknown = {200, 5, 0, 0, 1, 2, 3, 4, 5};
             out.insert(out.end(), unknown.begin(), unknown.end());
             return out;
         }},
        {"sox's 8-bit block stated 10 bytes short, then a continuation block", &U8, 300, false,
         [&](const Bytes& file) {
             // sox's one classic block: 26 header bytes, the block's type and size, its time constant and pack byte.
             Bytes out(file.begin(), file.begin() + 26 + 4 + 2 + 200);
             SxSys::PutLe24(out.data() + 27, 2 + 200 - 10);
             const Bytes continuation = {2, 100, 0, 0};
             out.insert(out.end(), continuation.begin(), continuation.end());
             out.insert(out.end(), file.begin() + 26 + 4 + 2 + 200, file.end());
             return out;
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string tag = "damaged-voc" + std::to_string(index++);
        const std::string in = SxTest::ScratchPath(tag + "-in.raw");
        const std::string voc = SxTest::ScratchPath(tag + ".voc");
        WriteFile(in, Store(Signal(c.frames, 1), *c.encoding));
        if (c.ffmpeg)
            ASSERT_TRUE(Shell("ffmpeg -y -v error -f " + std::string(c.encoding->ffmpeg) + " -ar 8000 -ac 1 -i " +
                              Quote(in) + " -c:a pcm_" + c.encoding->ffmpeg + " -f voc " + Quote(voc)))
                << c.label;
        else
            ASSERT_TRUE(Shell("sox -t raw -L -r 8000 -c 1 " + std::string(c.encoding->sox) + " " + Quote(in) +
                              " -t voc " + c.encoding->sox + " " + Quote(voc)))
                << c.label;
        const Bytes written = ReadFile(voc);
        ASSERT_EQ(written.back(), 0) << c.label; // the terminator
        WriteFile(voc, c.damage(written));

        const std::string soxDecoded = SxTest::ScratchPath(tag + "-sox.raw");
        const std::string ffmpegDecoded = SxTest::ScratchPath(tag + "-ffmpeg.raw");
        ASSERT_TRUE(Shell("sox -t voc " + Quote(voc) + " -t raw -L " + c.encoding->sox + " " + Quote(soxDecoded)))
            << c.label;
        ASSERT_TRUE(
            Shell("ffmpeg -y -v error -i " + Quote(voc) + " -f " + c.encoding->ffmpeg + " " + Quote(ffmpegDecoded)))
            << c.label;
        const std::vector<float> theirs = Load(ReadFile(soxDecoded), *c.encoding);
        EXPECT_TRUE(ReadFile(ffmpegDecoded) == ReadFile(soxDecoded)) << c.label;

        const Read quiet = Open(voc, nullptr, "Sound Blaster");
        ASSERT_EQ(quiet.status, Serr::StatusOk) << c.label;
        EXPECT_EQ(quiet.length, static_cast<int64_t>(theirs.size())) << c.label;
        EXPECT_EQ(Mismatches(quiet.samples, theirs, false), 0u) << c.label;
        CountingAsker yes(Sap::AskYes);
        EXPECT_EQ(Open(voc, nullptr, "Sound Blaster", &yes).length, static_cast<int64_t>(theirs.size())) << c.label;
        EXPECT_EQ(yes.asked, 1) << c.label;
        CountingAsker no(Sap::AskNo);
        EXPECT_EQ(Open(voc, nullptr, "Sound Blaster", &no).status, Serr::StatusCorrupt) << c.label;
        EXPECT_EQ(no.asked, 1) << c.label;
    }
}

// VOC files of two blocks cut inside the second, ffmpeg's 8-bit file whose terminator is replaced by junk that ends
// in a zero byte, and ffmpeg's 16-bit file whose terminator is replaced by a few bytes that begin no block. Bytes that
// begin a block are that block, cut (the size question; a continuation adds the whole frames the file holds of it,
// never its header); junk after a classic block is damage (the bad-data question); a few stray bytes after a typed
// block ask the size question and are never samples. With
// Yes they open exactly the frames sox and ffmpeg decode; with No they are refused as damaged. Beside them, files that
// open as before without a question: the two blocks whole, ffmpeg's whole file, and sox's 16-bit files, whose typed
// block states its size 8 bytes short, with every frame whatever those 8 bytes hold, also when they begin like a block.
TEST_F(FormatsInteropTest, VocFilesCutInsideABlockOrEndedByJunkOpenOnlyTheirSound)
{
    if (!SxTest::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is an oracle of this test";
    const char* const sizeQuestion = GetFormatText(FormatText::DamagedSizeQuestion);
    const char* const badData = GetFormatText(FormatText::BadDataQuestion);
    int made = 0;
    // The file sox or ffmpeg writes at 8000 Hz from stored samples.
    const auto written = [&](const Bytes& stored, const Encoding& e, int channels, bool ffmpeg) {
        const std::string tag = "cut-voc-written" + std::to_string(made++);
        const std::string in = SxTest::ScratchPath(tag + ".raw");
        const std::string out = SxTest::ScratchPath(tag + ".voc");
        WriteFile(in, stored);
        const std::string count = std::to_string(channels);
        EXPECT_TRUE(ffmpeg ? Shell("ffmpeg -y -v error -f " + std::string(e.ffmpeg) + " -ar 8000 -ac " + count +
                                   " -i " + Quote(in) + " -c:a pcm_" + e.ffmpeg + " -f voc " + Quote(out))
                           : Shell("sox -t raw -L -r 8000 -c " + count + " " + e.sox + " " + Quote(in) + " -t voc " +
                                   e.sox + " " + Quote(out)))
            << tag;
        return ReadFile(out);
    };
    struct Case {
        std::string label;
        const Encoding* encoding;
        int channels;
        Bytes file;
        std::vector<float> sound;        // what the samples of the file's blocks stand for, past where the file may end
        int frames;                      // that open
        int beyondOracles;               // of them, past the stated size where sox and ffmpeg stop
        const char* question;            // none: the file opens without one
        std::vector<float> oracles = {}; // what sox and ffmpeg decode, where it is not the first frames that open
    };
    std::vector<Case> cases;
    for (int channels : {1, 2}) {
        // ffmpeg's typed block of 200 frames, then a continuation block of 200 frames of a quiet passage (samples
        // whose high bytes are zero, so that the file cut inside them ends in a zero byte).
        const Bytes first = Store(Signal(200, channels), S16);
        Bytes file = written(first, S16, channels, true);
        file.pop_back(); // the terminator
        // In place of the terminator, 1 to 7 bytes that begin no block: never samples, whatever the answer.
        const Bytes stray = {0x84, 0x93, 0x7F, 0x84, 0x93, 0x7F, 0x84};
        for (size_t count = 1; count <= stray.size(); ++count) {
            Bytes strayed = file;
            strayed.insert(strayed.end(), stray.begin(), stray.begin() + static_cast<int64_t>(count));
            cases.push_back({"ffmpeg's 16-bit file, " + std::to_string(count) + " stray bytes for its terminator, " +
                                 (channels == 1 ? "mono" : "stereo"),
                             &S16, channels, strayed, Load(first, S16), 200, 0, sizeQuestion});
        }
        Bytes quiet;
        for (int i = 0; i < 200 * channels; ++i)
            quiet.insert(quiet.end(), {static_cast<uint8_t>(16 + i % 32), 0});
        const size_t continuation = file.size();
        file.insert(file.end(), {2, 0, 0, 0});
        SxSys::PutLe24(file.data() + continuation + 1, static_cast<uint32_t>(quiet.size()));
        file.insert(file.end(), quiet.begin(), quiet.end());
        file.push_back(0);
        std::vector<float> sound = Load(first, S16);
        const std::vector<float> rest = Load(quiet, S16);
        sound.insert(sound.end(), rest.begin(), rest.end());
        const std::string layout = channels == 1 ? "mono" : "stereo";
        cases.push_back({"two blocks whole, " + layout, &S16, channels, file, sound, 400, 0, nullptr});
        for (int cut : {2, 4, 6, 8}) {
            const int frames = 200 + std::max(0, cut - 4) / (2 * channels);
            cases.push_back({"two blocks cut " + std::to_string(cut) + " bytes into the continuation, " + layout, &S16,
                             channels, Bytes(file.begin(), file.begin() + continuation + cut), sound, frames, 0,
                             sizeQuestion});
        }
    }
    {
        const Bytes stored = Store(Signal(200, 1), U8);
        const Bytes file = written(stored, U8, 1, true); // a classic block
        Bytes junk(file.begin(), file.end() - 1);
        junk.insert(junk.end(), {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0});
        cases.push_back({"ffmpeg's 8-bit file", &U8, 1, file, Load(stored, U8), 200, 0, nullptr});
        cases.push_back({"ffmpeg's 8-bit file, junk ending in a zero byte for its terminator", &U8, 1, junk,
                         Load(stored, U8), 200, 0, badData});
    }
    for (int channels : {1, 2})
        for (int frames : {100, 800, 8006}) {
            const Bytes stored = Store(Signal(frames, channels), S16);
            cases.push_back(
                {"sox's 16-bit file of " + std::to_string(frames) + " frames, " + (channels == 1 ? "mono" : "stereo"),
                 &S16, channels, written(stored, S16, channels, false), Load(stored, S16), frames, 4 / channels,
                 nullptr});
        }
    // sox's mono file whose last four samples, the 8 bytes after its stated size, begin like a continuation block
    // stating 400 bytes (sox and ffmpeg take them for one, cut, and decode the two samples after its header), and
    // like a block of no known type that the file holds.
    for (const Bytes& last : {Bytes{0x02, 0x90, 0x01, 0x00, 0x30, 0x00, 0x31, 0x00},
                              Bytes{0x14, 0x00, 0x00, 0x00, 0x30, 0x00, 0x31, 0x00}}) {
        Bytes stored = Store(Signal(800, 1), S16);
        std::copy(last.begin(), last.end(), stored.end() - 8);
        const std::vector<float> sound = Load(stored, S16);
        std::vector<float> oracles(sound.begin(), sound.end() - 4);
        if (last[0] == 2)
            oracles.insert(oracles.end(), sound.end() - 2, sound.end());
        cases.push_back({"sox's 16-bit file whose last samples read as a block header " + std::to_string(last[0]), &S16,
                         1, written(stored, S16, 1, false), sound, 800, 4, nullptr, oracles});
    }

    int index = 0;
    for (const Case& c : cases) {
        const std::string tag = "cut-voc" + std::to_string(index++);
        const std::string voc = SxTest::ScratchPath(tag + ".voc");
        const std::string soxDecoded = SxTest::ScratchPath(tag + "-sox.raw");
        const std::string ffmpegDecoded = SxTest::ScratchPath(tag + "-ffmpeg.raw");
        WriteFile(voc, c.file);
        const size_t samples = static_cast<size_t>(c.frames) * c.channels;
        ASSERT_LE(samples, c.sound.size()) << c.label;
        const std::vector<float> sound(c.sound.begin(), c.sound.begin() + static_cast<int64_t>(samples));

        ASSERT_TRUE(Shell("sox -t voc " + Quote(voc) + " -t raw -L " + c.encoding->sox + " " + Quote(soxDecoded)))
            << c.label;
        ASSERT_TRUE(
            Shell("ffmpeg -y -v quiet -i " + Quote(voc) + " -f " + c.encoding->ffmpeg + " " + Quote(ffmpegDecoded)))
            << c.label;
        EXPECT_TRUE(ReadFile(ffmpegDecoded) == ReadFile(soxDecoded)) << c.label;
        const std::vector<float> theirs = Load(ReadFile(soxDecoded), *c.encoding);
        const size_t stated = samples - static_cast<size_t>(c.beyondOracles) * c.channels;
        EXPECT_EQ(Mismatches(theirs,
                             c.oracles.empty() ? std::vector<float>(sound.begin(), sound.begin() + stated) : c.oracles,
                             false),
                  0u)
            << c.label;

        CountingAsker yes(Sap::AskYes);
        const Read r = Open(voc, nullptr, "Sound Blaster", &yes);
        ASSERT_EQ(r.status, Serr::StatusOk) << c.label;
        EXPECT_EQ(r.channels, c.channels) << c.label;
        EXPECT_EQ(r.length, c.frames) << c.label;
        EXPECT_EQ(Mismatches(r.samples, sound, false), 0u) << c.label;
        EXPECT_EQ(yes.asked, c.question ? 1 : 0) << c.label;
        if (c.question) {
            EXPECT_EQ(yes.last, c.question) << c.label;
        }
        CountingAsker no(Sap::AskNo);
        const Read refused = Open(voc, nullptr, "Sound Blaster", &no);
        EXPECT_EQ(refused.status, c.question ? Serr::StatusCorrupt : Serr::StatusOk) << c.label;
        EXPECT_EQ(refused.length, c.question ? 0 : c.frames) << c.label;
        EXPECT_EQ(no.asked, c.question ? 1 : 0) << c.label;
    }
}

// Dialogic ADPCM is coded here exactly as sox and ffmpeg code it: sox's file decodes here to the 16-bit values sox
// decodes, the file written here from the same values is sox's file byte for byte, and bytes of every code (which
// drive the predictor into its limits) decode as ffmpeg decodes them. (sox is told not to dither, which would move
// its input by a random step.)
TEST_F(FormatsInteropTest, DialogicAdpcmBothWays)
{
    const int frames = 8000;
    const Bytes stored = Store(Signal(frames, 1), S16);
    const std::vector<float> signal = Load(stored, S16);
    const std::string in = SxTest::ScratchPath("vox-in.raw");
    const std::string theirs = SxTest::ScratchPath("theirs.vox");
    WriteFile(in, stored);
    ASSERT_TRUE(Shell("sox -D -t raw -L -r 8000 -c 1 -e signed -b 16 " + Quote(in) + " -t vox " + Quote(theirs)));
    VoxFormat format;
    const Read r = Open(theirs, &format, "Dialogic");
    ASSERT_EQ(r.status, Serr::StatusOk);
    EXPECT_EQ(r.length, frames);
    const std::string decoded = SxTest::ScratchPath("theirs-decoded.raw");
    ASSERT_TRUE(Shell("sox -t vox -r 8000 " + Quote(theirs) + " -t raw -L -e signed -b 16 " + Quote(decoded)));
    EXPECT_TRUE(ReadFile(decoded) == Store(r.samples, S16));

    const std::string ours = SxTest::ScratchPath("ours.vox");
    Vox writer;
    ASSERT_EQ(WriteThrough(writer, ours, &format, signal, 1), Serr::StatusOk);
    EXPECT_TRUE(ReadFile(ours) == ReadFile(theirs));

    if (!SxTest::HaveTool("ffmpeg"))
        return;
    Bytes codes(4096);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<uint8_t>(i < 512 ? 0x77 : i < 1024 ? 0xFF : (i * 37 + i / 7) & 0xFF);
    const std::string every = SxTest::ScratchPath("every-code.vox");
    const std::string ffmpegDecoded = SxTest::ScratchPath("every-code.raw");
    WriteFile(every, codes);
    ASSERT_TRUE(Shell("ffmpeg -y -v error -f u8 -ar 8000 -ac 1 -c:a adpcm_ima_oki -i " + Quote(every) + " -f s16le " +
                      Quote(ffmpegDecoded)));
    const Read e = Open(every, &format, "Dialogic");
    ASSERT_EQ(e.status, Serr::StatusOk);
    EXPECT_TRUE(ReadFile(ffmpegDecoded) == Store(e.samples, S16));
}

// AIFF files libsndfile writes: a 32-bit AIFF carrying its channel layout chunk (CHAN, which it writes for a source
// with a channel mask) and an AIFF-C float file tagged "FL32". sox makes the sources from known stored values.
TEST_F(FormatsInteropTest, AiffFilesLibsndfileWritesOpen)
{
    if (!SxTest::HaveTool("sndfile-convert"))
        GTEST_SKIP() << "libsndfile's sndfile-convert is the oracle of this test";
    struct Case {
        const char* label;
        const Encoding* encoding;
        const char* option; // sndfile-convert's
        const char* marker; // what the file must hold, so that it tests what it means to
    };
    const Case cases[] = {
        {"32-bit with a channel layout", &S32, "-pcm32", "CHAN"},
        {"float tagged FL32", &F32, "-float32", "FL32"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const int frames = 2001;
        const Bytes stored = Store(Signal(frames, 2), *c.encoding);
        const std::string in = SxTest::ScratchPath("sndfile-in" + std::to_string(index) + ".raw");
        const std::string wave = SxTest::ScratchPath("sndfile-in" + std::to_string(index) + ".wav");
        const std::string out = SxTest::ScratchPath("sndfile-out" + std::to_string(index++) + ".aiff");
        WriteFile(in, stored);
        ASSERT_TRUE(Shell("sox -t raw -L -r 44100 -c 2 " + std::string(c.encoding->sox) + " " + Quote(in) + " -t wav " +
                          c.encoding->sox + " " + Quote(wave)))
            << c.label;
        ASSERT_TRUE(Shell("sndfile-convert " + std::string(c.option) + " " + Quote(wave) + " " + Quote(out)))
            << c.label;
        const Bytes file = ReadFile(out);
        ASSERT_NE(std::search(file.begin(), file.end(), c.marker, c.marker + 4), file.end()) << c.label;
        const Read r = Open(out);
        ASSERT_EQ(r.status, Serr::StatusOk) << c.label;
        EXPECT_EQ(r.channels, 2) << c.label;
        EXPECT_EQ(r.rate, 44100) << c.label;
        EXPECT_EQ(r.length, frames) << c.label;
        EXPECT_EQ(Mismatches(r.samples, Load(stored, *c.encoding), c.encoding->isFloat), 0u) << c.label;
    }
}

// ---- files written here ----

namespace {

struct WeWrite {
    const char* label;
    std::function<std::unique_ptr<Sap::Format>()> format;
    const char* extension;
    const Encoding* encoding;  // what sox gives back the stored values as
    const char* soxInput = ""; // how sox is told the type of a headerless file
    double scale = 0;
    // For what sox does not read (AIFF-C with µ-law, A-law or unsigned bytes): ffmpeg copies the stored values out
    // as raw data of this format.
    const char* ffmpegRaw = nullptr;
    int frames = 3001;
};

template <class F> std::function<std::unique_ptr<Sap::Format>()> Make(std::function<void(F&)> set)
{
    return [set]() -> std::unique_ptr<Sap::Format> {
        auto f = std::make_unique<F>();
        set(*f);
        return f;
    };
}

} // namespace

TEST_F(FormatsInteropTest, FilesWrittenHereOpenInSox)
{
    const auto aiff = [](AiffKind kind, int bits, int channels, const char* compression) {
        return Make<AiffFormat>([=](AiffFormat& f) {
            f.kind = kind, f.bits = bits, f.channels = channels, f.rate = 22050;
            f.SetCompression(compression);
        });
    };
    const auto sun = [](int encoding, int channels) {
        return Make<SunFormat>(
            [=](SunFormat& f) { f.encoding = encoding, f.channels = channels, f.rate = 22050, f.preset = 0; });
    };
    const auto voc = [](int encoding, int channels, int rate) {
        return Make<VocFormat>([=](VocFormat& f) { f.encoding = encoding, f.channels = channels, f.rate = rate; });
    };
    const auto mat = [](int encoding, int bits, bool big, int channels) {
        return Make<MatFormat>([=](MatFormat& f) {
            f.encoding = encoding, f.bits = bits, f.byteOrder = big, f.channels = channels, f.rate = 22050;
        });
    };
    const auto raw = [](int encoding, int bits, bool isSigned, bool big, int channels) {
        return Make<RawFormat>([=](RawFormat& f) {
            f.encoding = encoding, f.bits = bits, f.isSigned = isSigned, f.byteOrder = big, f.channels = channels;
            f.rate = 22050;
        });
    };
    const WeWrite cases[] = {
        {"aiff 8-bit mono", aiff(AiffKind::Apple, 8, 1, "NONE"), "aif", &S8},
        {"aiff 16-bit stereo", aiff(AiffKind::Apple, 16, 2, "NONE"), "aif", &S16},
        {"aiff 24-bit stereo", aiff(AiffKind::Apple, 24, 2, "NONE"), "aif", &S24},
        {"aiff 32-bit mono", aiff(AiffKind::Apple, 32, 1, "NONE"), "aif", &S32},
        {"aifc uncompressed 16-bit", aiff(AiffKind::AppleC, 16, 2, "NONE"), "aifc", &S16},
        {"aifc sowt", aiff(AiffKind::AppleC, 16, 2, "sowt"), "aifc", &S16},
        {"aifc µ-law", aiff(AiffKind::AppleC, 8, 1, "ulaw"), "aifc", &ULaw, "", 0, "mulaw"},
        {"aifc A-law", aiff(AiffKind::AppleC, 8, 2, "alaw"), "aifc", &ALaw, "", 0, "alaw"},
        {"aifc unsigned bytes", aiff(AiffKind::AppleC, 8, 2, "raw "), "aifc", &U8, "", 0, "u8"},
        {"aifc fl32", aiff(AiffKind::AppleC, 32, 2, "fl32"), "aifc", &F32},
        {"aifc fl64", aiff(AiffKind::AppleC, 64, 1, "fl64"), "aifc", &F64},
        {"8svx mono", aiff(AiffKind::Amiga, 8, 1, "NONE"), "iff", &S8},
        {"8svx stereo", aiff(AiffKind::Amiga, 8, 2, "NONE"), "iff", &S8},
        {"au 16-bit stereo", sun(SunFormat::Pcm16, 2), "au", &S16},
        {"au 8-bit", sun(SunFormat::Pcm8, 1), "au", &S8},
        {"au µ-law", sun(SunFormat::MuLaw, 1), "au", &ULaw},
        {"au A-law", sun(SunFormat::ALaw, 2), "au", &ALaw},
        {"voc 8-bit classic", voc(VocFormat::Unsigned8, 1, 8000), "voc", &U8},
        {"voc 8-bit typed", voc(VocFormat::Unsigned8, 1, 44100), "voc", &U8},
        {"voc 16-bit stereo", voc(VocFormat::Signed16, 2, 44100), "voc", &S16},
        {"voc µ-law", voc(VocFormat::MuLaw, 1, 8000), "voc", &ULaw},
        {"voc A-law", voc(VocFormat::ALaw, 1, 8000), "voc", &ALaw},
        // Whole packets, as above.
        {"sds 16-bit", Make<SdsFormat>([](SdsFormat& f) { f.rate = 8000; }), "sds", &S16, "", 32768.0, nullptr, 3000},
        {"smp", Make<SmpFormat>([](SmpFormat& f) { f.rate = 22050; }), "smp", &S16},
        {"mat4 16-bit stereo", mat(RawFormat::Pcm, 16, false, 2), "mat", &S16},
        {"mat4 16-bit big-endian", mat(RawFormat::Pcm, 16, true, 1), "mat", &S16},
        // (sox reads float MATLAB files scaled to their peak, its own too: no oracle for those.)
        {"mat4 32-bit signed", mat(RawFormat::Pcm, 32, false, 2), "mat", &S32},
        {"raw 16-bit big-endian", raw(RawFormat::Pcm, 16, true, true, 2), "raw", &S16,
         "-t raw -r 22050 -c 2 -e signed -b 16 -B"},
        {"raw 24-bit", raw(RawFormat::Pcm, 24, true, false, 1), "raw", &S24, "-t raw -r 22050 -c 1 -e signed -b 24 -L"},
        {"raw 8-bit unsigned", raw(RawFormat::Pcm, 8, false, false, 1), "raw", &U8,
         "-t raw -r 22050 -c 1 -e unsigned -b 8"},
        {"raw µ-law", raw(RawFormat::MuLaw, 8, true, false, 2), "raw", &ULaw, "-t raw -r 22050 -c 2 -e u-law -b 8"},
        {"raw double big-endian", raw(RawFormat::IeeeFloat, 64, true, true, 1), "raw", &F64,
         "-t raw -r 22050 -c 1 -e floating-point -b 64 -B"},
        {"vox A-law", Make<VoxFormat>([](VoxFormat& f) { f.encoding = VoxFormat::ALaw; }), "vox", &ALaw,
         "-t raw -r 8000 -c 1 -e a-law -b 8"},
    };
    int index = 0;
    for (const WeWrite& c : cases) {
        std::unique_ptr<Sap::Format> format = c.format();
        const int channels = format->GetChannels();
        const int frames = c.frames;
        const std::string path = SxTest::ScratchPath("ours" + std::to_string(index++) + "." + c.extension);
        PluginPtr<Sap::AudioFile> writer(CreateBuiltinAudioFile(format->GetTypeName()));
        ASSERT_TRUE(writer) << c.label;
        ASSERT_EQ(WriteThrough(*writer, path, format.get(), Signal(frames, channels), channels), Serr::StatusOk)
            << c.label;
        const Read ours =
            Open(path, c.soxInput[0] ? format.get() : nullptr, c.soxInput[0] ? format->GetTypeName() : nullptr);
        ASSERT_EQ(ours.status, Serr::StatusOk) << c.label;

        const std::string input = std::string(c.soxInput) + " " + Quote(path);
        const std::string stored = path + ".values";
        if (c.ffmpegRaw) {
            ASSERT_TRUE(SxTest::HaveTool("ffmpeg"));
            const std::string probe = Output("ffprobe -v error -show_entries stream=channels,sample_rate -of "
                                             "default=nw=1 " +
                                             Quote(path));
            EXPECT_NE(probe.find("channels=" + std::to_string(channels)), std::string::npos) << c.label;
            EXPECT_NE(probe.find("sample_rate=" + std::to_string(ours.rate)), std::string::npos) << c.label;
            ASSERT_TRUE(
                Shell("ffmpeg -y -v error -i " + Quote(path) + " -c:a copy -f " + c.ffmpegRaw + " " + Quote(stored)))
                << c.label;
        } else {
            if (!c.soxInput[0]) {
                EXPECT_EQ(Output("soxi -c " + Quote(path)), std::to_string(channels) + "\n") << c.label;
                EXPECT_EQ(Output("soxi -r " + Quote(path)), std::to_string(ours.rate) + "\n") << c.label;
            }
            ASSERT_TRUE(Shell("sox " + input + " -t raw -L " + c.encoding->sox + " " + Quote(stored))) << c.label;
        }
        const std::vector<float> theirs = Load(ReadFile(stored), *c.encoding, c.scale);
        EXPECT_EQ(theirs.size(), static_cast<size_t>(frames) * channels) << c.label;
        EXPECT_EQ(Mismatches(theirs, ours.samples, c.encoding->isFloat), 0u) << c.label;
    }
}

// The annotation travels both ways: ours is sox's comment, and the one sox writes into an 8SVX file is ours.
TEST_F(FormatsInteropTest, AnnotationsTravelBothWays)
{
    SXInfoList info;
    info.Set(Sap::InfoDescription, "Said here");
    AiffFormat format;
    format.rate = 8000;
    format.channels = 1;
    const std::string ours = SxTest::ScratchPath("annotated.aif");
    Aiff writer;
    ASSERT_EQ(WriteThrough(writer, ours, &format, Signal(100, 1), 1, nullptr, &info), Serr::StatusOk);
    EXPECT_NE(Output("soxi -a " + Quote(ours)).find("Said here"), std::string::npos);

    const std::string theirs = SxTest::ScratchPath("theirs.iff");
    ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 -t 8svx " + Quote(theirs) + " synth 0.1 sine 440"));
    Read r = Open(theirs);
    ASSERT_EQ(r.status, Serr::StatusOk);
    ASSERT_NE(r.info.Get(Sap::InfoDescription), nullptr);
    EXPECT_NE(std::string(r.info.Get(Sap::InfoDescription)).find("Sound Exchange"), std::string::npos);
}
