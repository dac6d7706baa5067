// FFmpeg's libraries are loaded by the first codec asked for, not by starting: a program holding the codec manager
// and the media decoding has none of them mapped until then, a decoder that opens nothing loads nothing, and once
// loaded the codecs answer as FFmpeg's own.
#include "FfmpegFixtures.h"

#include "platform/ffmpeg/FfmpegLibraries.h"
#include "platform/media/MediaDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using FfmpegTest::Mapped;

TEST(Ffmpeg, LoadedByTheFirstCodecAskedForNotByTheStart)
{
    for (const char* library : {"libavutil.so", "libavcodec.so", "libavformat.so", "libswresample.so"})
        EXPECT_FALSE(Mapped(library)) << library;
    EXPECT_FALSE(SxFfmpeg::Loaded());
    {
        SxMedia::MediaDecoder idle;
        EXPECT_EQ(idle.Open(std::unique_ptr<SxMedia::MediaSource>()), SxMedia::OpenResult::NoFile);
        idle.Close();
    }
    EXPECT_FALSE(Mapped("libavcodec.so"));

    const std::vector<uint32_t> tags = FfmpegTest::ListedTags();
    for (const uint32_t tag : {0x02u, 0x11u, 0x31u, 0x55u})
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    EXPECT_TRUE(SxFfmpeg::Loaded());
    for (const char* library : {"libavutil.so", "libavcodec.so", "libavformat.so", "libswresample.so"})
        EXPECT_TRUE(Mapped(library)) << library;
}
