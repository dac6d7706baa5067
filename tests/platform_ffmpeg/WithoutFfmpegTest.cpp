// Where FFmpeg's libraries cannot be loaded the program does without them instead of failing: the codec manager
// offers and converts no codec, the media decoding takes no file for media, and the program goes on.
#include "FfmpegFixtures.h"

#include "platform/ffmpeg/FfmpegLibraries.h"
#include "platform/media/MediaDecoder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace SxAcm;

TEST(Ffmpeg, WithoutTheLibrariesThereIsNoCodecAndNoMediaAndNoFailure)
{
    const std::string empty = SxTest::ScratchPath("no-ffmpeg");
    std::filesystem::create_directories(empty);
    SxFfmpeg::UseLibraryFolder(empty);

    EXPECT_TRUE(FfmpegTest::ListedTags().empty());
    EXPECT_EQ(MaxFormatSize(), sizeof(WaveFormatEx));
    FormatTagDetails byTag;
    byTag.formatTag = 0x55;
    EXPECT_EQ(GetFormatTagDetails(nullptr, byTag, kDetailsFormatTag), kNotSupported);
    byTag.formatTagIndex = 0;
    EXPECT_EQ(GetFormatTagDetails(nullptr, byTag, kDetailsIndex), kNotSupported);

    // IMA ADPCM, mono 8 kHz, to 16-bit PCM.
    WaveFormatEx ima{};
    ima.formatTag = 0x11;
    ima.channels = 1;
    ima.samplesPerSec = 8000;
    ima.avgBytesPerSec = 4055;
    ima.blockAlign = 256;
    ima.bitsPerSample = 4;
    WaveFormatEx pcm{};
    pcm.formatTag = kTagPcm;
    pcm.channels = 1;
    pcm.samplesPerSec = 8000;
    pcm.avgBytesPerSec = 16000;
    pcm.blockAlign = 2;
    pcm.bitsPerSample = 16;
    Stream* stream = nullptr;
    EXPECT_EQ(StreamOpen(&stream, nullptr, &ima, &pcm, 0), kNotPossible);
    EXPECT_EQ(stream, nullptr);

    // A sound FFmpeg would read.
    const std::string sound = SxTest::ScratchPath("tone.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(sound) + " synth 0.5 sine 440"));
    SxMedia::MediaDecoder decoder;
    EXPECT_EQ(decoder.Open(sound), SxMedia::OpenResult::NotMedia);
    EXPECT_FALSE(decoder.IsOpen());

    EXPECT_FALSE(SxFfmpeg::Available());
    EXPECT_FALSE(FfmpegTest::Mapped("libavcodec.so"));
}
