// A sound document over a real WAV file opened through the format manager: read in place, edited without
// touching the file, shared by a second document of the same file; a compressed one decoded whole; media files of
// the system's decoding decoded whole to their real end, or refused with their status when their decoder fails.
#include "engine/AudioEditor.h"
#include "engine/AudioFileStorage.h"
#include "engine/MemoryStorage.h"
#include "formats/AudioManager.h"
#include "tests/formats/WaveFiles.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A 16-bit PCM stereo file whose frame i holds i on the left and -i on the right (in steps of one 16-bit step).
std::string WriteWave(int64_t frames, int rate)
{
    using namespace WaveFiles;
    Bytes samples;
    samples.reserve(static_cast<size_t>(frames) * 4);
    for (int64_t i = 0; i < frames; ++i) {
        Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(i % 30000)));
        Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(-(i % 30000))));
    }
    const std::string path = SxTest::ScratchPath("sound.wav");
    WriteFile(path, Riff({Chunk("fmt ", Fmt(1, 2, static_cast<uint32_t>(rate), 4, 16)), Chunk("data", samples)}));
    return path;
}

float Sample(int64_t frame, int channel)
{
    const int v = static_cast<int>(frame % 30000);
    return static_cast<float>(channel == 0 ? v : -v) / 32767.0f; // the codec's scale
}

std::vector<float> ReadFrames(AudioEditor& sound, int64_t from, int count)
{
    std::vector<float> frames(static_cast<size_t>(count) * 2);
    auto reader = sound.CreateReader();
    frames.resize(static_cast<size_t>(std::max(0, reader->Read(frames.data(), from, count))) * 2);
    return frames;
}

} // namespace

TEST(AudioEditorFileTest, AWaveFileIsReadInPlaceEditedAndShared)
{
    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    const std::string path = WriteWave(50000, 8000);
    {
        AudioEditor sound(path, AudioEditor::StorageMemory, nullptr, true);
        EXPECT_EQ(sound.GetRate(), 8000);
        EXPECT_EQ(sound.GetChannels(), 2);
        ASSERT_EQ(sound.TotalLength(), 50000);
        ASSERT_NE(dynamic_cast<AudioFileStorage*>(sound.GetLinks().front().Get()), nullptr);
        ASSERT_NE(sound.GetFormat(), nullptr);
        const std::vector<float> frames = ReadFrames(sound, 40000, 10);
        ASSERT_EQ(frames.size(), 20u);
        EXPECT_EQ(frames[0], Sample(40000, 0));
        EXPECT_EQ(frames[1], Sample(40000, 1));

        // Cut and paste move links only; the file is read again where the frames now stand.
        sound.SetStart(1000);
        sound.SetFinish(11000);
        sound.Cut(true);
        ASSERT_TRUE(sound.Paste(30000, true));
        EXPECT_EQ(ReadFrames(sound, 1000, 1)[0], Sample(11000, 0));
        EXPECT_EQ(ReadFrames(sound, 30000, 1)[0], Sample(1000, 0));
        EXPECT_EQ(ReadFrames(sound, 39999, 1)[1], Sample(10999, 1));

        AudioEditor second(path, AudioEditor::StorageMemory, nullptr, true);
        EXPECT_EQ(second.GetLinks().front().Get(), FindOpenFileStorage(path.c_str()).Get());
        EXPECT_EQ(ReadFrames(second, 1000, 1)[0], Sample(1000, 0));

        sound.Undo();
        sound.Undo();
        EXPECT_EQ(ReadFrames(sound, 1000, 1)[0], Sample(1000, 0));
    }
    EXPECT_TRUE(FindOpenFileStorage(path.c_str())); // the clipboard still holds a part of it
    ClipboardSound().CopyFrom(AudioEditor());
    EXPECT_FALSE(FindOpenFileStorage(path.c_str())); // the last holder let the file go
    AudioEditor::SetFileOpener(nullptr);
}

// An MP3 stream in a WAVE file whose bytes per second claim a hundred times the seconds its data holds: what the
// codec estimates from that field is far beyond the data. The memory storage the file decodes into never holds
// more than the data decodes to, with or without a "fact" count; with one, a quiet opening keeps the stated count.
TEST(AudioEditorFileTest, ACompressedFileDecodesIntoNoMoreStorageThanItsDataHolds)
{
    using namespace WaveFiles;
    const std::string raw = SxTest::ScratchPath("tone.raw");
    Bytes tone;
    for (int i = 0; i < 44100; ++i)
        Put16(tone, static_cast<uint16_t>(static_cast<int16_t>(10000 * std::sin(i * 0.05))));
    WriteFile(raw, tone);
    const std::string mp3 = SxTest::ScratchPath("tone.wav");
    const std::string encode = "ffmpeg -v error -nostdin -y -f s16le -ar 44100 -ac 1 -i '" + raw +
                               "' -c:a libmp3lame -b:a 64k '" + mp3 + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(encode.c_str()), 0);

    // The file's chunks, its bytes per second cut to 80 (the data holds 8 KB: about 100 s by that field).
    const Bytes original = ReadFile(mp3);
    Bytes fmt, fact, data, other;
    for (size_t at = 12; at + 8 <= original.size();) {
        const uint32_t size = Get32(original, at + 4);
        const size_t end = std::min(original.size(), at + 8 + size + (size & 1));
        const std::string id(original.begin() + static_cast<long>(at), original.begin() + static_cast<long>(at) + 4);
        const Bytes payload(original.begin() + static_cast<long>(at) + 8,
                            original.begin() + static_cast<long>(std::min<size_t>(end, at + 8 + size)));
        (id == "fmt " ? fmt : id == "fact" ? fact : id == "data" ? data : other) = payload;
        at = end;
    }
    ASSERT_GE(fmt.size(), 16u);
    ASSERT_EQ(fact.size(), 4u);
    ASSERT_GT(data.size(), 4000u);
    SxSys::PutLe32(fmt.data() + 8, 80);
    const int64_t stated = Get32(fact, 0);

    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    for (const bool withFact : {true, false}) {
        SCOPED_TRACE(withFact ? "with a fact count" : "without a fact count");
        const std::string path = SxTest::ScratchPath("claims.wav");
        WriteFile(path, withFact ? Riff({Chunk("fmt ", fmt), Chunk("fact", fact), Chunk("data", data)})
                                 : Riff({Chunk("fmt ", fmt), Chunk("data", data)}));
        AudioEditor sound(path, AudioEditor::StorageMemory, nullptr, true);
        ASSERT_EQ(sound.GetLinks().size(), 1u);
        auto* storage = dynamic_cast<MemoryStorage*>(sound.GetLinks().front().Get());
        ASSERT_NE(storage, nullptr);
        // About the second of sound the data holds, give or take the codec's padding: never the claimed 100 s.
        EXPECT_GT(sound.TotalLength(), 44100 - 2304);
        EXPECT_LT(sound.TotalLength(), 44100 + 4608);
        const int64_t blocks = (sound.TotalLength() + MemoryStorage::kBlockFrames - 1) / MemoryStorage::kBlockFrames;
        EXPECT_EQ(storage->Capacity(), blocks * MemoryStorage::kBlockFrames);
        if (withFact) {
            EXPECT_EQ(sound.TotalLength(), stated);
        }
    }
    AudioEditor::SetFileOpener(nullptr);
}

TEST(AudioEditorFileTest, SystemMediaFilesDecodeWholeToTheirRealEnd)
{
    if (!SxTest::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    const std::string ac3 = SxTest::FfmpegTone("document.ac3", 48000, 2, "-c:a ac3");
    // FLAC in Matroska written as a stream states no duration: the length is a one-minute estimate.
    const std::string stream = SxTest::FfmpegUntimedStream("stream.mka");
    ASSERT_FALSE(stream.empty());
    ASSERT_FALSE(ac3.empty());
    struct Case {
        std::string path;
        int rate;
        int channels;
        int64_t frames;
    } cases[] = {
        {ac3, 48000, 2, static_cast<int64_t>(SxTest::FfmpegDecode(ac3).size()) / 2},
        {stream, 8000, 1, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AudioEditor sound(c.path, AudioEditor::StorageMemory, nullptr, true);
        EXPECT_EQ(sound.GetRate(), c.rate);
        EXPECT_EQ(sound.GetChannels(), c.channels);
        EXPECT_EQ(sound.TotalLength(), c.frames);
        EXPECT_NE(dynamic_cast<MemoryStorage*>(sound.GetLinks().front().Get()), nullptr);
    }

    // A stream whose decoder fails midway: the opening reports the decoder's status and the file stays as it was.
    const std::string damaged = SxTest::DamagedCopy(ac3, "damaged.ac3", '\0');
    const WaveFiles::Bytes bytes = WaveFiles::ReadFile(damaged);
    try {
        AudioEditor sound(damaged, AudioEditor::StorageMemory, nullptr, true);
        ADD_FAILURE() << "a damaged stream opened";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusNoCodec);
    }
    EXPECT_EQ(WaveFiles::ReadFile(damaged), bytes);
    AudioEditor::SetFileOpener(nullptr);
}
