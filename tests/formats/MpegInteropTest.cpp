// The MPEG audio type against ffmpeg: MP3 files ffmpeg writes (with and without ID3v2 tags and information frames,
// constant and variable bit rates, MPEG-1, 2 and 2.5, mono and stereo) open here with the frame count ffmpeg
// decodes them to (within one frame of 1152) and with ffmpeg's samples; files written here through LAME open in
// ffmpeg with the tags written and exactly the frames saved.
#include "WaveFiles.h"

#include "engine/Holders.h"
#include "engine/SXLists.h"
#include "formats/Mpeg.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using SxTest::FfmpegDecode;
using SxTest::Output;
using SxTest::Shell;
using SxTest::SnrDb;

namespace {

// Checks the MPEG type in both directions against an independent codec. One test lets ffmpeg
// encode and then decodes the result twice, with ffmpeg and with Mpeg; the other encodes through
// Mpeg and lets ffprobe and ffmpeg judge the file before Mpeg reads it back. Sound is compared
// between two decodes of the same file, not with the source sine, so the loss of the encoding
// itself does not count. The cases of a test share one scratch path and run in turn, and a failed
// ASSERT ends the whole test, skipping the cases after it.
class MpegInterop : public SxTest::FfmpegOracle {};

TEST_F(MpegInterop, FilesFfmpegWritesOpenWithItsFramesAndSamples)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        const char* options;
        // Says whether the title is checked after opening. False does not mean the file has no
        // tag: some of those rows leave ffmpeg's tag options at their defaults.
        bool tag;
    } cases[] = {
        {"cbr 128k stereo id3v2.4", 44100, 2, "-b:a 128k -metadata title=Sine -metadata artist=Tone", true},
        {"cbr 128k stereo id3v2.3", 44100, 2, "-b:a 128k -id3v2_version 3 -metadata title=Sine", true},
        {"cbr without tag or information frame", 44100, 2, "-b:a 192k -id3v2_version 0 -write_xing 0", false},
        {"vbr stereo", 48000, 2, "-q:a 2 -metadata title=Sine", true},
        {"vbr mono", 32000, 1, "-q:a 5", false},
        {"mpeg-2 mono", 22050, 1, "-b:a 48k", false},
        {"mpeg-2 stereo vbr", 24000, 2, "-q:a 4", false},
        {"mpeg-2.5 mono", 8000, 1, "-b:a 16k", false},
        {"mpeg-2.5 stereo", 11025, 2, "-b:a 32k -id3v2_version 0", false},
    };
    for (const Case& c : cases) {
        const std::string path = SxTest::ScratchPath("ffmpeg.mp3");
        // A failed ffmpeg run must not leave the previous case's file to be tested in its place.
        // On the first case there may be nothing to remove, so the result is ignored.
        std::remove(path.c_str());
        // The sine is generated at the case's own rate, so no resampling comes in. The options
        // stand unquoted for the shell to split them into arguments.
        const std::string command =
            "ffmpeg -v quiet -y -f lavfi -i 'sine=frequency=440:sample_rate=" + std::to_string(c.rate) +
            ":duration=3' -ac " + std::to_string(c.channels) + " -c:a libmp3lame " + c.options + " '" + path + "'";
        ASSERT_TRUE(Shell(command)) << c.name;
        const std::vector<float> reference = FfmpegDecode(path);
        ASSERT_FALSE(reference.empty()) << c.name;

        Mpeg mpeg;
        SXInfoList info;
        // The list has to be attached before opening, since OpenRead fills it with the tags
        // checked below.
        mpeg.Attach(nullptr, &info, nullptr);
        ASSERT_EQ(mpeg.OpenRead(path.c_str(), nullptr), 0) << c.name;
        PluginPtr<Sap::Format> format(mpeg.GetFormat());
        EXPECT_EQ(format->GetRate(), c.rate) << c.name;
        // Fatal, unlike the rate check: the count is the divisor that turns interleaved samples
        // into frames below.
        ASSERT_EQ(format->GetChannels(), c.channels) << c.name;
        const std::vector<float> ours = WaveFiles::ReadAll(mpeg, c.channels);
        const int64_t ourFrames = static_cast<int64_t>(ours.size()) / c.channels;
        const int64_t theirFrames = static_cast<int64_t>(reference.size()) / c.channels;
        // For MPEG-2 and 2.5, whose frames hold 576 samples, this tolerance amounts to two frames.
        EXPECT_NEAR(static_cast<double>(ourFrames), static_cast<double>(theirFrames), 1152.0) << c.name;
        // 60 dB allows an error power of one millionth of the signal's.
        EXPECT_GT(SnrDb(reference, ours), 60.0) << c.name;
        if (c.tag) {
            EXPECT_STREQ(info.Get(Sap::InfoTitle), "Sine") << c.name;
        }
    }
}

TEST_F(MpegInterop, FilesWrittenHereOpenInFfmpegWithTheirTags)
{
    // Without the library each OpenWrite below would fail with 12; stopping here names the cause.
    ASSERT_TRUE(LameAvailable());
    struct Case {
        const char* name;
        int rate;
        int bitRate;
        // Equal to the bit rate in the constant rows; only the variable row sets it higher.
        int maximum;
        int mode;
        bool vbr;
        // None of these lengths fills whole MPEG frames, so an exact count after decoding depends
        // on trimming.
        int frames;
    } cases[] = {
        {"cbr joint stereo", 44100, 192000, 192000, 1, false, 88200},
        {"vbr stereo", 44100, 64000, 320000, 0, true, 88200},
        {"mpeg-2 mono", 16000, 32000, 32000, 3, false, 32000},
        {"cbr stereo, 1.5 s", 44100, 128000, 128000, 0, false, 66150},
        // Frames too small for the library's information frame: the encoder's own stands in front.
        {"cbr 40 kbps stereo", 44100, 40000, 40000, 0, false, 44100},
        {"mpeg-2.5 mono 8 kbps", 8000, 8000, 8000, 3, false, 8000},
    };
    for (const Case& c : cases) {
        MpegFormat format;
        format.settings[MpegFormat::Rate] = c.rate;
        format.settings[MpegFormat::BitRate] = c.bitRate;
        format.settings[MpegFormat::MaxBitRate] = c.maximum;
        format.settings[MpegFormat::ChannelMode] = c.mode;
        if (c.vbr)
            format.settings[MpegFormat::Flags] |= MpegFormat::kVbr;
        // Follows from the channel mode set above: mode 3 gives one channel, modes 0 and 1 give
        // two.
        const int channels = format.GetChannels();
        std::vector<float> samples(static_cast<size_t>(c.frames) * channels);
        // The integer division gives all channels of a frame the same instant: in stereo, samples
        // 6 and 7 both belong to frame 3.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<float>(0.4 * std::sin(2 * M_PI * 500.0 * static_cast<double>(i / channels) / c.rate));
        SXInfoList info;
        info.Set(Sap::InfoTitle, "Our Title");
        // Text outside Latin-1 shows that the tag's encoding survives the trip.
        info.Set(Sap::InfoArtist, "艺术家");
        info.Set(Sap::InfoAlbum, "Album");
        info.Set(Sap::InfoDescription, "A comment");
        const std::string path = SxTest::ScratchPath("ours.mp3");
        Mpeg writer;
        writer.Attach(nullptr, &info, nullptr);
        ASSERT_EQ(writer.OpenWrite(path.c_str(), &format), 0) << c.name;
        // The length is in frames, not floats: 88200 for a stereo buffer of 176400.
        ASSERT_EQ(writer.Write(samples.data(), static_cast<int>(samples.size() / channels)), 0);
        ASSERT_EQ(writer.CloseWrite(), 0);

        const std::string tags = Output(
            "ffprobe -v quiet -show_entries format_tags=title,artist,album,comment -of default=nw=1 '" + path + "'");
        EXPECT_NE(tags.find("TAG:title=Our Title"), std::string::npos) << c.name << "\n" << tags;
        EXPECT_NE(tags.find("TAG:artist=艺术家"), std::string::npos) << c.name << "\n" << tags;
        EXPECT_NE(tags.find("TAG:album=Album"), std::string::npos) << c.name << "\n" << tags;
        // Only the text is searched for, so the key ffprobe prints it under does not matter.
        EXPECT_NE(tags.find("A comment"), std::string::npos) << c.name << "\n" << tags;
        const std::string stream = Output("ffprobe -v quiet -show_entries stream=sample_rate,channels -of "
                                          "default=nw=1 '" +
                                          path + "'");
        EXPECT_NE(stream.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << c.name;
        EXPECT_NE(stream.find("channels=" + std::to_string(channels)), std::string::npos) << c.name;

        // The information frame, written at every bit rate, trims the encoder's additions: ffmpeg decodes exactly
        // the frames saved, and so does this program.
        const std::vector<float> decoded = FfmpegDecode(path);
        // Worked case: 66150 frames fill 57 MPEG frames of 1152 (65664) and 486 samples of
        // another, so an untrimmed decode would give at least 66816.
        const int64_t frames = static_cast<int64_t>(decoded.size()) / channels;
        EXPECT_EQ(frames, c.frames) << c.name;

        Mpeg reader;
        // No list is attached here, as ffprobe has already checked the tags.
        ASSERT_EQ(reader.OpenRead(path.c_str(), nullptr), 0);
        const std::vector<float> ours = WaveFiles::ReadAll(reader, channels);
        EXPECT_EQ(static_cast<int64_t>(ours.size()) / channels, c.frames) << c.name;
        EXPECT_GT(SnrDb(decoded, ours), 60.0) << c.name;
    }
}

} // namespace
