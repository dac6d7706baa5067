// The system's media decoding against ffmpeg's own decode: containers and codecs the System type takes (MPEG audio
// Layer II, AAC in MP4 and ADTS, AC-3, PCM in AVI) deliver ffmpeg's frame count and samples in each PCM kind;
// surround streams come mixed down to stereo; seeking lands on the asked time; and what is no media, names other
// files (a playlist), or is not there, is refused.
#include "tests/support/ToolOracle.h"

#include "platform/media/MediaDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace SxMedia;
using SxTest::FfmpegDecode;
using SxTest::Shell;
using SxTest::SnrDb;

namespace {

// Every sample the decoder delivers, as floats whatever the kind.
std::vector<float> DecodeAll(MediaDecoder& decoder)
{
    std::vector<float> out;
    for (;;) {
        const uint8_t* data = nullptr;
        const int bytes = decoder.NextBuffer(data);
        if (bytes <= 0) {
            EXPECT_EQ(bytes, 0);
            break;
        }
        EXPECT_EQ(bytes % decoder.FrameBytes(), 0);
        switch (decoder.Format()) {
        case PcmKind::Float32:
            for (int i = 0; i < bytes / 4; ++i) {
                float f;
                std::memcpy(&f, data + 4 * i, 4);
                out.push_back(f);
            }
            break;
        case PcmKind::Int16:
            for (int i = 0; i < bytes / 2; ++i) {
                int16_t s;
                std::memcpy(&s, data + 2 * i, 2);
                out.push_back(static_cast<float>(s) / 32768.0f);
            }
            break;
        case PcmKind::UInt8:
            for (int i = 0; i < bytes; ++i)
                out.push_back((static_cast<float>(data[i]) - 128.0f) / 128.0f);
            break;
        }
    }
    return out;
}

class Media : public SxTest::FfmpegOracle {};

TEST_F(Media, ContainersDecodeAsFfmpegDecodesThem)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        const char* codec;
        PcmKind kind;
        double snr;
    } cases[] = {
        {"layer2.mp2", 44100, 2, "-c:a mp2 -b:a 192k", PcmKind::Float32, 100},
        {"aac.m4a", 48000, 2, "-c:a aac -b:a 128k", PcmKind::Float32, 100},
        {"adts.aac", 22050, 1, "-c:a aac -b:a 64k", PcmKind::Float32, 100},
        {"ac3.ac3", 48000, 2, "-c:a ac3 -b:a 192k", PcmKind::Float32, 100},
        {"pcm.avi", 32000, 1, "-c:a pcm_s16le", PcmKind::Int16, 80},
        {"layer2-8bit.mp2", 32000, 1, "-c:a mp2 -b:a 64k", PcmKind::UInt8, 25},
    };
    for (const Case& c : cases) {
        const std::string path = SxTest::FfmpegTone(c.name, c.rate, c.channels, c.codec);
        ASSERT_FALSE(path.empty()) << c.name;
        const std::vector<float> reference = FfmpegDecode(path, c.channels);
        ASSERT_FALSE(reference.empty()) << c.name;
        MediaDecoder decoder;
        ASSERT_EQ(decoder.Open(path), OpenResult::Ok) << c.name;
        EXPECT_EQ(decoder.Rate(), c.rate) << c.name;
        EXPECT_EQ(decoder.Channels(), c.channels) << c.name;
        int64_t duration = 0;
        ASSERT_TRUE(decoder.Duration(duration)) << c.name;
        EXPECT_NEAR(static_cast<double>(duration) / 1e7, 2.0, 0.1) << c.name;
        ASSERT_TRUE(decoder.SetFormat(c.kind));
        const std::vector<float> ours = DecodeAll(decoder);
        EXPECT_EQ(ours.size() / c.channels, reference.size() / c.channels) << c.name;
        EXPECT_GT(SnrDb(reference, ours), c.snr) << c.name;
    }
}

TEST_F(Media, SurroundIsMixedDownToStereo)
{
    const std::string path = SxTest::ScratchPath("surround.ac3");
    ASSERT_TRUE(
        Shell("ffmpeg -v quiet -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=1' -filter_complex "
              "'[0]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1' -c:a ac3 '" +
              path + "'"));
    MediaDecoder decoder;
    ASSERT_EQ(decoder.Open(path), OpenResult::Ok);
    EXPECT_EQ(decoder.SourceChannels(), 6);
    EXPECT_EQ(decoder.Channels(), 2);
    ASSERT_TRUE(decoder.SetFormat(PcmKind::Float32));
    const std::vector<float> ours = DecodeAll(decoder);
    const std::vector<float> reference = FfmpegDecode(path, 2); // ffmpeg's own mix-down
    EXPECT_EQ(ours.size(), reference.size());
    EXPECT_GT(SnrDb(reference, ours), 60.0);
}

TEST_F(Media, SeekingLandsOnTheTime)
{
    const std::string path = SxTest::FfmpegTone("seek.avi", 8000, 1, "-c:a pcm_s16le");
    MediaDecoder decoder;
    ASSERT_EQ(decoder.Open(path), OpenResult::Ok);
    ASSERT_TRUE(decoder.SetFormat(PcmKind::Float32));
    const std::vector<float> all = DecodeAll(decoder);
    ASSERT_GE(all.size(), 16000u);
    ASSERT_TRUE(decoder.Seek(10000000)); // one second
    const std::vector<float> rest = DecodeAll(decoder);
    ASSERT_EQ(rest.size(), all.size() - 8000);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(rest[i], all[8000 + i]) << i;
    ASSERT_TRUE(decoder.Seek(0));
    EXPECT_EQ(DecodeAll(decoder).size(), all.size());
}

TEST_F(Media, RefusedFiles)
{
    MediaDecoder decoder;
    EXPECT_EQ(decoder.Open(SxTest::ScratchPath("missing.m4a")), OpenResult::NoFile);
    EXPECT_EQ(decoder.Open(SxTest::ScratchDir()), OpenResult::NoFile); // a folder
    const auto write = [](const std::string& name, const std::string& text) {
        const std::string path = SxTest::ScratchPath(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    EXPECT_EQ(decoder.Open(write("text.mp4", "nothing here is media, only words and more words\n")),
              OpenResult::NotMedia);
    EXPECT_EQ(decoder.Open(write("empty.avi", "")), OpenResult::NotMedia);
    // A playlist names other files: never opened.
    const std::string target = SxTest::FfmpegTone("target.mp2", 32000, 1, "-c:a mp2");
    EXPECT_EQ(decoder.Open(
                  write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + target + "\n#EXT-X-ENDLIST\n")),
              OpenResult::NotMedia);
    EXPECT_EQ(decoder.Open(write("list.ffconcat", "ffconcat version 1.0\nfile '" + target + "'\n")),
              OpenResult::NotMedia);
    // A video without sound has no audio stream.
    const std::string video = SxTest::ScratchPath("video.avi");
    ASSERT_TRUE(
        Shell("ffmpeg -v quiet -y -f lavfi -i testsrc=duration=1:size=32x32:rate=5 -c:v mjpeg '" + video + "'"));
    EXPECT_EQ(decoder.Open(video), OpenResult::NotMedia);
    EXPECT_FALSE(decoder.IsOpen());
    const uint8_t* data = nullptr;
    EXPECT_EQ(decoder.NextBuffer(data), kFileFailed);
}

TEST_F(Media, AFileCutShortEndsWithWhatItHolds)
{
    const std::string path = SxTest::FfmpegTone("cut.m4a", 44100, 2, "-c:a aac -b:a 96k -movflags +faststart", 3.0);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() / 2);
    const std::string cut = SxTest::ScratchPath("half.m4a");
    std::ofstream(cut, std::ios::binary) << bytes;
    MediaDecoder decoder;
    ASSERT_EQ(decoder.Open(cut), OpenResult::Ok);
    ASSERT_TRUE(decoder.SetFormat(PcmKind::Float32));
    size_t frames = 0;
    int last = 0;
    for (;;) {
        const uint8_t* data = nullptr;
        last = decoder.NextBuffer(data);
        if (last <= 0)
            break;
        frames += static_cast<size_t>(last) / 8;
    }
    EXPECT_LE(last, 0);
    EXPECT_GT(frames, 44100u / 2);
    EXPECT_LT(frames, 44100u * 3);
}

TEST_F(Media, ADecoderFailingMidwaySaysSoAfterWhatCameBefore)
{
    const std::string good = SxTest::FfmpegTone("whole.ac3", 48000, 2, "-c:a ac3 -b:a 192k");
    ASSERT_FALSE(good.empty());
    const std::string damaged = SxTest::DamagedCopy(good, "damaged.ac3", '\0');
    MediaDecoder decoder;
    ASSERT_EQ(decoder.Open(damaged), OpenResult::Ok);
    ASSERT_TRUE(decoder.SetFormat(PcmKind::Float32));
    int64_t bytes = 0;
    int last = 0;
    const uint8_t* data = nullptr;
    while ((last = decoder.NextBuffer(data)) > 0)
        bytes += last;
    EXPECT_EQ(last, kDecoderFailed);
    EXPECT_GT(bytes, 0);
}

} // namespace
