// A sound document over a real WAV file opened through the format manager: read in place, edited without
// touching the file, shared by a second document of the same file.
#include "engine/AudioEditor.h"
#include "engine/AudioFileStorage.h"
#include "formats/AudioManager.h"
#include "tests/formats/WaveFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    ManagerFileOpener opener;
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
