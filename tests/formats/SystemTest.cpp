// The System type against ffmpeg and sox: files ffmpeg writes (MPEG Layer II, AC-3, AAC in MP4, PCM in AVI, FLAC in
// a Matroska stream that states no duration) open through the system's media decoding with ffmpeg's frame count and
// samples; detection takes them (FLAC, Ogg and M4A too) last, only while the settings allow it and the extension is
// not avoided, and never headerless data; integer FLAC saves as the samples sox converts it to; pieces, seeks and
// the 16-bit and 8-bit PCM sides deliver the same frames; what is no media is refused with a status; and a stream
// whose decoder fails midway delivers the frames decoded before, then the failure. (The sound document's side of
// such files is in AudioEditorFileTest.)
#include "formats/System.h"
#include "engine/Holders.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "formats/FormatRegistry.h"
#include "formats/LibrarySettings.h"
#include "formats/Wave.h"
#include "tests/formats/WaveFiles.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using SxMedia::PcmKind;
using SxTest::FfmpegDecode;
using SxTest::FfmpegTone;
using SxTest::SnrDb;

namespace {

// Every frame, read in pieces of `block` frames.
std::vector<float> ReadAll(Sap::AudioFile& file, int channels, int block = 4096)
{
    return WaveFiles::ReadAll(file, channels, block);
}

// The settings are process-wide: each test starts from the defaults and leaves them so.
class SystemType : public SxTest::FfmpegOracle {
protected:
    void SetUp() override
    {
        FfmpegOracle::SetUp();
        if (IsSkipped())
            return;
        CurrentLibrarySettings() = LibrarySettings();
    }
    void TearDown() override { CurrentLibrarySettings() = LibrarySettings(); }
};

TEST_F(SystemType, FilesOpenWithFfmpegsFramesAndSamples)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        const char* codec;
    } cases[] = {
        {"layer2.mp2", 44100, 2, "-c:a mp2 -b:a 192k"}, {"layer2-mono.mp2", 22050, 1, "-c:a mp2 -b:a 64k"},
        {"ac3.ac3", 48000, 2, "-c:a ac3 -b:a 192k"},    {"aac.m4a", 48000, 2, "-c:a aac -b:a 128k"},
        {"pcm.avi", 32000, 1, "-c:a pcm_s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = FfmpegTone(c.name, c.rate, c.channels, c.codec);
        ASSERT_FALSE(path.empty());
        std::vector<float> reference = FfmpegDecode(path);
        const int64_t frames = static_cast<int64_t>(reference.size()) / c.channels;
        ASSERT_GT(frames, 0);

        System file;
        ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
        PluginPtr<Sap::Format> format(file.GetFormat());
        // A decoder of 16-bit integers (PCM, and the MPEG audio decoder) keeps them: ffmpeg's floats divide them
        // by 32768, this program's conversion by 32767.
        if (const auto* described = dynamic_cast<SystemFormat*>(format.get()); described && described->bits == 16)
            for (float& sample : reference)
                sample = static_cast<float>(sample * (32768.0 / 32767.0));
        EXPECT_STREQ(format->GetTypeName(), "System");
        EXPECT_EQ(format->GetRate(), c.rate);
        EXPECT_EQ(format->GetChannels(), c.channels);
        // The whole file is decoded on opening, as its length is the container's statement only.
        EXPECT_EQ(format->GetFlags() & 0x28u, 0x28u);
        // The stated length is the container's duration: within a codec frame of what decodes.
        EXPECT_NEAR(static_cast<double>(file.GetLength()), static_cast<double>(frames), 1536.0);
        const std::vector<float> ours = ReadAll(file, c.channels);
        EXPECT_EQ(static_cast<int64_t>(ours.size()) / c.channels, frames);
        EXPECT_GT(SnrDb(reference, ours), 100.0);
        float after[8];
        EXPECT_EQ(file.Read(after, 4), 0); // the end stays the end
    }
}

TEST_F(SystemType, DetectionTakesWhatNoOtherTypeTakesUnlessTheSettingsSayNo)
{
    const std::string mp2 = FfmpegTone("detect.mp2", 32000, 1, "-c:a mp2");
    const std::string ac3 = FfmpegTone("detect.ac3", 48000, 2, "-c:a ac3");
    const std::string m4a = FfmpegTone("detect.m4a", 44100, 2, "-c:a aac");
    const std::string noExtension = SxTest::ScratchPath("detect");
    std::ofstream(noExtension, std::ios::binary) << std::ifstream(ac3, std::ios::binary).rdbuf();
    // A WAV file named .mp2 is no Wave (that type refuses the name); the system's decoding reads it.
    const std::string waveMp2 = FfmpegTone("wave.mp2", 8000, 1, "-c:a pcm_s16le -f wav");
    const std::string text = SxTest::ScratchPath("words.ac3");
    std::ofstream(text) << "these are words, not sound, and no container takes them for one\n";
    const std::string flac = FfmpegTone("detect.flac", 44100, 2, "-c:a flac");
    const std::string vorbis = FfmpegTone("detect.ogg", 44100, 2, "-c:a libvorbis");
    const std::string opus = FfmpegTone("detect.opus", 48000, 2, "-c:a libopus");
    const std::string mp2Vox = FfmpegTone("layer2.vox", 32000, 1, "-c:a mp2 -f mp2");
    ASSERT_FALSE(mp2.empty() || ac3.empty() || m4a.empty() || waveMp2.empty() || flac.empty() || vorbis.empty() ||
                 opus.empty() || mp2Vox.empty());
    // Headerless data that a weak guess would take for a stream (one channel of 8000 Hz noise): 64-bit float
    // samples, and a numeric matrix file under the name of an MP3.
    const std::string doubles = SxTest::ScratchPath("doubles.raw");
    const std::string matrix = SxTest::ScratchPath("matrix.mp3");
    {
        std::string samples;
        for (int i = 0; i < 16000; ++i) {
            const double value = 0.5 * std::sin(i * 0.05);
            samples.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        std::ofstream(doubles, std::ios::binary) << samples;
        // A level-4 header: double elements stored least significant byte first, 16000 rows, 1 column, real, "x".
        const int32_t header[5] = {0, 16000, 1, 0, 2};
        std::ofstream(matrix, std::ios::binary)
            << std::string(reinterpret_cast<const char*>(header), sizeof header) << std::string("x\0", 2) << samples;
    }

    struct Case {
        const char* what;
        bool decoders;
        const char* avoid;
        std::string path;
        bool taken;
    } cases[] = {
        {"MPEG Layer II", true, nullptr, mp2, true},
        {"AC-3", true, nullptr, ac3, true},
        {"a name without extension", true, nullptr, noExtension, true},
        {"WAV named .mp2", true, nullptr, waveMp2, true},
        {"M4A", true, nullptr, m4a, true},
        {"FLAC", true, nullptr, flac, true},
        {"Ogg Vorbis", true, nullptr, vorbis, true},
        {"Opus", true, nullptr, opus, true},
        {"an avoided .m4a", true, ".ogg .m4a", m4a, false},
        {".vox is avoided by default", true, nullptr, mp2Vox, false},
        {".vox with nothing avoided", true, "", mp2Vox, true},
        {"64-bit float samples", true, nullptr, doubles, false},
        {"a matrix named .mp3", true, nullptr, matrix, false},
        {"an avoided extension anywhere in the text", true, ".xyz.ac3", ac3, false},
        {"system decoding off", false, nullptr, mp2, false},
        {"system decoding off, no extension", false, "", noExtension, false},
        {"words named .ac3", true, nullptr, text, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibrarySettings settings;
        settings.systemDecoders = c.decoders;
        if (c.avoid)
            settings.systemAvoid = c.avoid;
        CurrentLibrarySettings() = settings;
        PluginPtr<Sap::AudioFile> detected(DetectAudioFileType(c.path.c_str()));
        EXPECT_EQ(detected != nullptr, c.taken);
        if (detected) {
            EXPECT_STREQ(detected->GetName(), "System");
        }
    }
}

// What only the libraries below this type read is taken by default; an avoid text the user stored stays in force.
TEST_F(SystemType, TheDefaultAvoidsOnlyTheProgramsOwnTypesAndAStoredTextIsKept)
{
    const std::string flac = FfmpegTone("stored.flac", 22050, 1, "-c:a flac");
    ASSERT_FALSE(flac.empty());
    SXRegistry stored(kLibrarySettingsKey);
    stored.ClearKey();
    LoadLibrarySettings();
    EXPECT_EQ(CurrentLibrarySettings().systemAvoid, ".tmp .vox");
    PluginPtr<Sap::AudioFile> taken(DetectAudioFileType(flac.c_str()));
    EXPECT_TRUE(taken != nullptr);

    stored.WriteString("System Avoid", ".flac .m4a");
    LoadLibrarySettings();
    EXPECT_EQ(CurrentLibrarySettings().systemAvoid, ".flac .m4a");
    PluginPtr<Sap::AudioFile> avoided(DetectAudioFileType(flac.c_str()));
    EXPECT_TRUE(avoided == nullptr);
    stored.ClearKey();
}

// The bytes of a WAV file's data chunk.
std::string DataChunk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0)
            return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// An integer FLAC file opened here and saved as a WAV file of its width holds the samples sox's conversion of it
// holds, every one of them: full-scale noise, so that every step above half scale is tried.
TEST_F(SystemType, IntegerSourcesSaveAsSoxConvertsThem)
{
    if (!SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox is the oracle of this test";
    for (const int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const std::string flac = SxTest::ScratchPath("noise" + std::to_string(bits) + ".flac");
        const std::string theirs = SxTest::ScratchPath("sox" + std::to_string(bits) + ".wav");
        const std::string ours = SxTest::ScratchPath("ours" + std::to_string(bits) + ".wav");
        ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b " + std::to_string(bits) + " " + SxTest::Quote(flac) +
                                  " synth 0.5 whitenoise"));
        ASSERT_TRUE(SxTest::Shell("sox " + SxTest::Quote(flac) + " " + SxTest::Quote(theirs)));

        PluginPtr<Sap::AudioFile> opened(DetectAudioFileType(flac.c_str()));
        ASSERT_TRUE(opened);
        ASSERT_STREQ(opened->GetName(), "System");
        ASSERT_EQ(opened->OpenRead(flac.c_str(), nullptr), Serr::StatusOk);
        const std::vector<float> samples = ReadAll(*opened, 2);
        ASSERT_EQ(samples.size(), 44100u);

        WaveFormat format;
        format.block.Make(WaveFormatBlock::TagPcm);
        format.block.SetChannels(2);
        format.block.SetRate(44100);
        format.block.SetBits(static_cast<uint16_t>(bits));
        format.block.SetBlockAlign(static_cast<uint16_t>(2 * bits / 8));
        format.block.SetBytesPerSecond(44100u * 2 * bits / 8);
        Wave wave;
        ASSERT_EQ(wave.OpenWrite(ours.c_str(), &format), Serr::StatusOk);
        ASSERT_EQ(wave.Write(samples.data(), 22050), Serr::StatusOk);
        ASSERT_EQ(wave.CloseWrite(), Serr::StatusOk);

        const std::string expected = DataChunk(theirs);
        const std::string written = DataChunk(ours);
        ASSERT_EQ(expected.size(), 22050u * 2 * bits / 8);
        ASSERT_EQ(written.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            differing += expected[i] != written[i];
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(SystemType, AnUnstatedDurationCountsAsOneMinuteAndReadingStopsAtTheEnd)
{
    // FLAC in Matroska written as a stream: nothing in the file says how long it is.
    const std::string path = SxTest::FfmpegUntimedStream("stream.mka");
    ASSERT_FALSE(path.empty());
    System file;
    ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    EXPECT_EQ(file.GetLength(), 8000 * 60);
    EXPECT_EQ(ReadAll(file, 1).size(), 16000u);
}

TEST_F(SystemType, PiecesSeeksAndPcmKindsDeliverTheSameFrames)
{
    const std::string path = FfmpegTone("pieces.avi", 8000, 2, "-c:a pcm_s16le");
    ASSERT_FALSE(path.empty());
    System whole;
    ASSERT_EQ(whole.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    const std::vector<float> all = ReadAll(whole, 2, 1 << 16);
    ASSERT_EQ(all.size(), 32000u);

    // Pieces smaller and larger than the decoder's buffers continue where the last one stopped.
    for (const int block : {1, 1000, 4097}) {
        System file;
        ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
        EXPECT_EQ(ReadAll(file, 2, block), all) << block;
    }

    // Seeking to where the file stands changes nothing; seeking elsewhere lands on that frame.
    System file;
    ASSERT_EQ(file.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    std::vector<float> piece(2000);
    ASSERT_EQ(file.Read(piece.data(), 1000), 1000);
    EXPECT_EQ(file.Seek(1000), Serr::StatusOk);
    ASSERT_EQ(file.Read(piece.data(), 1000), 1000);
    EXPECT_EQ(std::vector<float>(piece.begin(), piece.end()),
              std::vector<float>(all.begin() + 2000, all.begin() + 4000));
    for (const int64_t frame : {int64_t{12000}, int64_t{0}, int64_t{15999}}) {
        ASSERT_EQ(file.Seek(frame), Serr::StatusOk) << frame;
        ASSERT_EQ(file.Read(piece.data(), 1), 1) << frame;
        EXPECT_EQ(piece[0], all[static_cast<size_t>(frame) * 2]) << frame;
        EXPECT_EQ(piece[1], all[static_cast<size_t>(frame) * 2 + 1]) << frame;
    }
    EXPECT_EQ(file.Seek(-1), Serr::StatusCannotSeek);

    // A system that delivers only integer PCM: the format says so and the samples come converted.
    struct Kind {
        PcmKind kind;
        int encoding;
        int bits;
        double tolerance;
    } kinds[] = {{PcmKind::Int16, RawFormat::Pcm, 16, 1.0 / 16384}, {PcmKind::UInt8, RawFormat::Pcm, 8, 1.0 / 64}};
    for (const Kind& k : kinds) {
        System narrow({k.kind});
        ASSERT_EQ(narrow.OpenRead(path.c_str(), nullptr), Serr::StatusOk);
        PluginPtr<Sap::Format> format(narrow.GetFormat());
        auto* described = dynamic_cast<SystemFormat*>(format.get());
        ASSERT_NE(described, nullptr);
        EXPECT_EQ(described->encoding, k.encoding);
        EXPECT_EQ(described->bits, k.bits);
        const std::vector<float> samples = ReadAll(narrow, 2);
        ASSERT_EQ(samples.size(), all.size()) << k.bits;
        double worst = 0;
        for (size_t i = 0; i < all.size(); ++i)
            worst = std::max(worst, std::fabs(double{samples[i]} - all[i]));
        EXPECT_LT(worst, k.tolerance) << k.bits;
    }
    System none(std::vector<PcmKind>{});
    EXPECT_EQ(none.OpenRead(path.c_str(), nullptr), Serr::StatusFormatNotSupported);
    EXPECT_EQ(none.Read(piece.data(), 1), -Serr::StatusNotAvailable);
}

TEST_F(SystemType, WhatIsNoMediaIsRefusedWithAStatus)
{
    const std::string video = SxTest::ScratchPath("silent.avi");
    ASSERT_TRUE(SxTest::Shell("ffmpeg -v quiet -y -f lavfi -i testsrc=duration=1:size=32x32:rate=5 -c:v mjpeg '" +
                              video + "'"));
    const std::string text = SxTest::ScratchPath("words.mp2");
    std::ofstream(text) << "these are words, not sound, and no container takes them for one\n";
    const std::string empty = SxTest::ScratchPath("empty.ac3");
    std::ofstream(empty).flush();
    struct Case {
        const char* what;
        std::string path;
        int status;
    } cases[] = {
        {"no such file", SxTest::ScratchPath("missing.ac3"), Serr::StatusCannotOpen},
        {"a folder", SxTest::ScratchDir(), Serr::StatusCannotOpen},
        {"words", text, Serr::StatusTypeNotSupported},
        {"an empty file", empty, Serr::StatusTypeNotSupported},
        {"a video without sound", video, Serr::StatusTypeNotSupported},
    };
    float frame[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System file;
        EXPECT_EQ(file.OpenRead(c.path.c_str(), nullptr), c.status);
        EXPECT_EQ(file.GetLength(), 0);
        EXPECT_EQ(file.Read(frame, 1), -Serr::StatusNotAvailable);
        EXPECT_EQ(file.Seek(5), Serr::StatusNotAvailable);
    }

    // The type is read-only and offers nothing to write.
    System file;
    EXPECT_EQ(file.OpenWrite(SxTest::ScratchPath("out.avi").c_str(), nullptr), Serr::StatusNotSupported);
    EXPECT_EQ(file.Write(frame, 1), Serr::StatusNotSupported);
    EXPECT_EQ(file.CloseWrite(), Serr::StatusNotSupported);
    EXPECT_EQ(file.CreateFormatList(), nullptr);
    EXPECT_EQ(file.GetAbilities(), 0x40u);
    PluginPtr<Sap::Format> fresh(file.GetFormat());
    auto* format = dynamic_cast<SystemFormat*>(fresh.get());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->encoding, RawFormat::Pcm);
    EXPECT_EQ(format->bits, 16);
    EXPECT_EQ(format->byteOrder, 0);
    EXPECT_EQ(std::string(format->GetDescription()).find("endian"), std::string::npos);
}

TEST_F(SystemType, ADecoderFailingMidwayDeliversWhatCameBeforeThenItsStatus)
{
    const std::string good = FfmpegTone("whole.ac3", 48000, 2, "-c:a ac3 -b:a 192k");
    ASSERT_FALSE(good.empty());
    const std::string damaged = SxTest::DamagedCopy(good, "damaged.ac3", '\0');
    System intact;
    ASSERT_EQ(intact.OpenRead(good.c_str(), nullptr), Serr::StatusOk);
    const std::vector<float> all = ReadAll(intact, 2);

    System file;
    ASSERT_EQ(file.OpenRead(damaged.c_str(), nullptr), Serr::StatusOk);
    std::vector<float> before;
    std::vector<float> buffer(2 * 1000);
    int last = 0;
    while ((last = file.Read(buffer.data(), 1000)) > 0)
        before.insert(before.end(), buffer.begin(), buffer.begin() + 2 * last);
    EXPECT_EQ(last, -Serr::StatusNoCodec);
    EXPECT_EQ(file.Read(buffer.data(), 1000), -Serr::StatusNoCodec); // it stays failed
    // The frames before the damage are those of the intact file.
    ASSERT_GT(before.size(), 0u);
    ASSERT_LT(before.size(), all.size());
    EXPECT_EQ(before, std::vector<float>(all.begin(), all.begin() + static_cast<long>(before.size())));
    // A seek tries again from there.
    ASSERT_EQ(file.Seek(0), Serr::StatusOk);
    EXPECT_EQ(file.Read(buffer.data(), 1000), 1000);
}

} // namespace
