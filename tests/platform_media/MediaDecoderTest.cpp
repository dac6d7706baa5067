// The system's media decoding against ffmpeg's own decode: containers and codecs the System type takes (MPEG audio
// Layer II, AAC in MP4 and ADTS, AC-3, PCM in AVI) deliver ffmpeg's frame count and samples in each PCM kind;
// integer streams come in their own width with ffmpeg's integers; a file held open is read through its source;
// surround streams come mixed down to stereo; seeking lands on the asked time; and what is no media (a weak
// guess included), names other files (a playlist), or is not there, is refused.
#include "tests/support/ToolOracle.h"

#include "platform/media/MediaDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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
        // NextBuffer gives a positive byte count for each buffer, zero at the end and a
        // nonpositive code when it fails. The expectation makes a failure show up in the calling
        // test, while the samples gathered so far are still returned.
        if (bytes <= 0) {
            EXPECT_EQ(bytes, 0);
            break;
        }
        // Each buffer must hold whole frames. The loops below divide by the sample size and would
        // silently drop a trailing part, which would put the channels out of step from there on.
        EXPECT_EQ(bytes % decoder.FrameBytes(), 0);
        switch (decoder.Format()) {
        case PcmKind::Float32:
            for (int i = 0; i < bytes / 4; ++i) {
                float f;
                // The buffer is a plain byte pointer with no promise of alignment, so wider
                // samples are copied out instead of being read through a cast pointer.
                std::memcpy(&f, data + 4 * i, 4);
                out.push_back(f);
            }
            break;
        case PcmKind::Int16:
            for (int i = 0; i < bytes / 2; ++i) {
                int16_t s;
                std::memcpy(&s, data + 2 * i, 2);
                // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, the same scale as the
                // float kind, so one reference serves every kind.
                out.push_back(static_cast<float>(s) / 32768.0f);
            }
            break;
        case PcmKind::UInt8:
            // Unsigned 8-bit PCM has its silence at 128: byte 0 becomes -1.0, 128 becomes 0.0 and
            // 192 becomes 0.5.
            for (int i = 0; i < bytes; ++i)
                out.push_back((static_cast<float>(data[i]) - 128.0f) / 128.0f);
            break;
        case PcmKind::Int24:
            for (int i = 0; i < bytes / 3; ++i) {
                // The three little-endian bytes go into the top of a 32-bit word, so the sample's
                // sign bit lands in bit 31 and no separate sign extension is needed. Bytes 00 00
                // 40 give 0x40000000, which is 0.5, and 00 00 80 give -1.0. The shifts are done
                // unsigned because the high byte can reach the sign bit.
                const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(data[3 * i]) << 8 |
                                                       static_cast<uint32_t>(data[3 * i + 1]) << 16 |
                                                       static_cast<uint32_t>(data[3 * i + 2]) << 24);
                out.push_back(static_cast<float>(s / 2147483648.0));
            }
            break;
        case PcmKind::Int32:
            for (int i = 0; i < bytes / 4; ++i) {
                int32_t s;
                std::memcpy(&s, data + 4 * i, 4);
                // The division is done in double, since a float cannot hold every 32-bit integer;
                // the value is rounded once, when it is narrowed.
                out.push_back(static_cast<float>(s / 2147483648.0));
            }
            break;
        }
    }
    return out;
}

// Adds nothing to the shared fixture. TEST_F takes the suite name from the class, so the tests
// below are listed under Media.
class Media : public SxTest::FfmpegOracle {};

TEST_F(Media, ContainersDecodeAsFfmpegDecodesThem)
{
    // The last field is the lowest signal-to-noise ratio accepted, in decibels. It depends on the
    // output kind: float must be nearly identical to the reference, while 8-bit output is rounded
    // to 256 levels and can only be held to 25.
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
        // Durations count units of 100 nanoseconds, so 20000000 divided by 1e7 is 2.0 seconds. The
        // tolerance leaves room for codecs that work in whole frames: a Layer II frame is 1152
        // samples, about 26 ms at 44100 Hz.
        int64_t duration = 0;
        ASSERT_TRUE(decoder.Duration(duration)) << c.name;
        EXPECT_NEAR(static_cast<double>(duration) / 1e7, 2.0, 0.1) << c.name;
        // The kind is set before the first buffer is taken, and DecodeAll then asks the decoder
        // for it to know how to read the bytes.
        ASSERT_TRUE(decoder.SetFormat(c.kind));
        const std::vector<float> ours = DecodeAll(decoder);
        // Both vectors are interleaved, so dividing by the channel count compares frames.
        EXPECT_EQ(ours.size() / c.channels, reference.size() / c.channels) << c.name;
        EXPECT_GT(SnrDb(reference, ours), c.snr) << c.name;
    }
}

// The bytes of a file, or of what a shell command prints.
std::string Bytes(const std::string& path)
{
    // Stream buffer iterators copy the bytes as they are, without skipping whitespace. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every byte the decoder delivers in the kind it is set to.
std::string DecodeBytes(MediaDecoder& decoder)
{
    std::string out;
    for (;;) {
        const uint8_t* data = nullptr;
        const int bytes = decoder.NextBuffer(data);
        // A failure ends the loop just as the end of the stream does, so here it shows only as
        // output shorter than expected.
        if (bytes <= 0)
            break;
        out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(bytes));
    }
    return out;
}

// Integer streams come in the decoder's own width, exactly the integers ffmpeg gives out; other streams, and any
// that is mixed down, come as float.
TEST_F(Media, IntegerStreamsComeInTheirOwnWidth)
{
    // Checked before anything is made, because GTEST_SKIP leaves the whole test, including the
    // cases that do not need sox.
    if (!SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox writes the 24-bit FLAC file";
    const std::string flac24 = SxTest::ScratchPath("s24.flac");
    ASSERT_TRUE(Shell("sox -n -r 48000 -c 2 -b 24 " + SxTest::Quote(flac24) + " synth 0.5 whitenoise"));
    // The initializers run ffmpeg, so all the files are made before the loop starts; one that
    // could not be made is caught by the empty path check inside it.
    struct Case {
        const char* name;
        std::string path;
        PcmKind native;
        const char* raw; // ffmpeg's raw output of the same kind; null for float
    } cases[] = {
        {"16-bit FLAC", SxTest::FfmpegTone("s16.flac", 44100, 2, "-c:a flac -sample_fmt s16"), PcmKind::Int16, "s16le"},
        {"24-bit FLAC", flac24, PcmKind::Int24, "s24le"},
        {"32-bit PCM", SxTest::FfmpegTone("s32.wav", 22050, 1, "-c:a pcm_s32le"), PcmKind::Int32, "s32le"},
        {"8-bit PCM", SxTest::FfmpegTone("u8.wav", 8000, 1, "-c:a pcm_u8"), PcmKind::UInt8, "u8"},
        {"AAC", SxTest::FfmpegTone("float.m4a", 44100, 2, "-c:a aac"), PcmKind::Float32, nullptr},
        {"six channels of 16-bit PCM", SxTest::FfmpegTone("six.wav", 8000, 6, "-c:a pcm_s16le"), PcmKind::Float32,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        MediaDecoder decoder;
        ASSERT_EQ(decoder.Open(c.path), OpenResult::Ok);
        EXPECT_EQ(decoder.NativeKind(), c.native);
        if (!c.raw)
            continue;
        ASSERT_TRUE(decoder.SetFormat(c.native));
        const std::string raw = SxTest::ScratchPath("raw.bin");
        // Every case writes the same scratch file. The -y lets ffmpeg overwrite the previous
        // case's output instead of refusing.
        ASSERT_TRUE(
            Shell("ffmpeg -v quiet -y -i " + SxTest::Quote(c.path) + " -f " + c.raw + " " + SxTest::Quote(raw)));
        const std::string expected = Bytes(raw);
        ASSERT_FALSE(expected.empty());
        // Compared as a plain truth value, so a mismatch does not print two long binary strings.
        EXPECT_TRUE(DecodeBytes(decoder) == expected);
    }
}

// Headerless data that libavformat only guesses at (a raw AMR stream, with a score of 26) is no media: 64-bit float
// samples, and a numeric matrix file under an MP3's name.
TEST_F(Media, AWeakGuessIsNoMedia)
{
    std::string samples;
    for (int i = 0; i < 16000; ++i) {
        const double value = 0.5 * std::sin(i * 0.05);
        samples.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // The 16000 matches the number of doubles that follow, and the final 2 matches the two bytes
    // put after the header. Those need an explicit length, or the string would stop at the zero
    // byte.
    const int32_t header[5] = {0, 16000, 1, 0, 2};
    const std::string matrix =
        std::string(reinterpret_cast<const char*>(header), sizeof header) + std::string("x\0", 2);
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"doubles.raw", samples},
                                      std::pair<std::string, std::string>{"matrix.mp3", matrix + samples}}) {
        SCOPED_TRACE(name);
        const std::string path = SxTest::ScratchPath(name);
        // The temporary stream is closed at the end of this statement, so ffprobe and the decoder
        // see the complete file.
        std::ofstream(path, std::ios::binary) << bytes;
        // Pins down the premise: if libavformat scored these bytes differently, the refusal below
        // would no longer be about a weak guess, so the test stops here.
        ASSERT_EQ(
            SxTest::Output("ffprobe -v quiet -show_entries format=probe_score -of csv=p=0 " + SxTest::Quote(path)),
            "26\n"); // what a weak guess scores
        MediaDecoder decoder;
        EXPECT_EQ(decoder.Open(path), OpenResult::NotMedia);
    }
}

// A file held open by the caller is read through its source alone: the name it gives is never opened.
TEST_F(Media, TheCallersOpenFileIsReadThroughItsSource)
{
    class Memory : public MediaSource {
    public:
        // The counter is a reference because the source is handed over to the decoder. It belongs
        // to the test and is declared before the decoder, so it outlives the source.
        Memory(std::string bytes, int& reads) : bytes_(std::move(bytes)), reads_(reads) {}
        const std::string& Name() const override { return name_; }
        int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
        int ReadAt(void* buffer, int count, int64_t position) override
        {
            ++reads_;
            // Besides reporting the end, this keeps the unsigned subtraction below from wrapping.
            // With 100 bytes held, a read of 32 at position 90 returns 10.
            if (position >= Size())
                return 0;
            const size_t n = std::min(static_cast<size_t>(count), bytes_.size() - static_cast<size_t>(position));
            std::memcpy(buffer, bytes_.data() + position, n);
            return static_cast<int>(n);
        }

    private:
        std::string bytes_;
        int& reads_;
        std::string name_ = "/no/such/folder/tone.flac";
    };
    const std::string path = SxTest::FfmpegTone("held.flac", 22050, 2, "-c:a flac");
    ASSERT_FALSE(path.empty());
    MediaDecoder byName;
    ASSERT_EQ(byName.Open(path), OpenResult::Ok);
    ASSERT_TRUE(byName.SetFormat(PcmKind::Int16));
    int reads = 0;
    MediaDecoder held;
    ASSERT_EQ(held.Open(std::make_unique<Memory>(Bytes(path), reads)), OpenResult::Ok);
    ASSERT_TRUE(held.SetFormat(PcmKind::Int16));
    EXPECT_GT(reads, 0);
    const std::string expected = DecodeBytes(byName);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(DecodeBytes(held) == expected);
    EXPECT_EQ(held.Open(std::unique_ptr<MediaSource>()), OpenResult::NoFile);
}

TEST_F(Media, SurroundIsMixedDownToStereo)
{
    const std::string path = SxTest::ScratchPath("surround.ac3");
    // One sine is split six ways and joined as 5.1, so all six channels carry the same tone.
    ASSERT_TRUE(
        Shell("ffmpeg -v quiet -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=1' -filter_complex "
              "'[0]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1' -c:a ac3 '" +
              path + "'"));
    MediaDecoder decoder;
    ASSERT_EQ(decoder.Open(path), OpenResult::Ok);
    // SourceChannels keeps the count of the stream, while Channels is the count in the delivered
    // buffers.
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
    // 10000000 units of 100 nanoseconds are one second, or 8000 samples at this rate. The decoder
    // has just been read to its end, so seeking must also bring it back from there.
    ASSERT_TRUE(decoder.Seek(10000000)); // one second
    const std::vector<float> rest = DecodeAll(decoder);
    // Uncompressed mono PCM allows an exact count: precisely 8000 samples fewer than the full run.
    ASSERT_EQ(rest.size(), all.size() - 8000);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(rest[i], all[8000 + i]) << i;
    ASSERT_TRUE(decoder.Seek(0));
    EXPECT_EQ(DecodeAll(decoder).size(), all.size());
}

TEST_F(Media, RefusedFiles)
{
    // One decoder is used for all the attempts, so a refused open must leave it able to judge the
    // next file.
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
    // An empty file does exist, so the answer is NotMedia and not NoFile.
    EXPECT_EQ(decoder.Open(write("empty.avi", "")), OpenResult::NotMedia);
    // A playlist names other files: never opened.
    const std::string target = SxTest::FfmpegTone("target.mp2", 32000, 1, "-c:a mp2");
    // The target is a real, decodable file, so the refusal cannot be put down to a missing one.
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
    // With nothing open the answer is an error code, not the zero that would mean an ordinary end.
    EXPECT_EQ(decoder.NextBuffer(data), kFileFailed);
}

TEST_F(Media, AFileCutShortEndsWithWhatItHolds)
{
    // The faststart flag puts the MP4 index ahead of the sound data. Otherwise it would sit at the
    // end, be lost with the second half, and leave a file that cannot be opened.
    const std::string path = SxTest::FfmpegTone("cut.m4a", 44100, 2, "-c:a aac -b:a 96k -movflags +faststart", 3.0);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are required: without them this line would
    // declare a function.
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
        // A frame is two channels of 4-byte floats, 8 bytes.
        frames += static_cast<size_t>(last) / 8;
    }
    // Zero and a negative code are both accepted, as what matters is how much was delivered: more
    // than half a second (22050 frames) and less than the full three (132300).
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
    // The last result is kept outside the loop, since it alone tells a failure from an ordinary
    // end. The byte count then shows that sound was delivered before the failure.
    while ((last = decoder.NextBuffer(data)) > 0)
        bytes += last;
    EXPECT_EQ(last, kDecoderFailed);
    EXPECT_GT(bytes, 0);
}

} // namespace
