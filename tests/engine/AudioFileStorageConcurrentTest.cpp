// Several reader threads (display, playback, an effect run) read one direct file-reading storage at once: every
// read gets its own frames, and the file object never sees two threads between a seek and its read.
#include "engine/AudioFileStorage.h"
#include "engine/Serr.h"
#include "tests/formats/PlainAudioFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AudioFileStorageConcurrent, ReadersOfOneStorageEachGetTheirOwnFrames)
{
    const std::string path = SxTest::ScratchPath("shared.pln");
    constexpr int kFrames = 20000;
    ASSERT_TRUE(Plain::WritePlainFile(path, 2, 44100, kFrames));
    auto* file = new Plain::PlainFile(Plain::kTypeName);
    Referencer<Sap::AudioFile> shared;
    shared.Reset(file);
    ASSERT_EQ(file->OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    file->pieces = 100; // every read takes several calls of the file object
    Ref<AudioFileStorage> storage = MakeRegion<AudioFileStorage>(path, shared, 2);
    Plain::Count().overlapped = 0;

    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            Ref<AudioFileStorage> mine = storage; // each reader holds its own reference
            std::vector<float> frames(2 * 1024);
            uint32_t seed = 12345u + static_cast<uint32_t>(t);
            for (int i = 0; i < 300; ++i) {
                seed = seed * 1103515245u + 12345u;
                const int64_t position = (seed >> 8) % kFrames;
                const int got = mine->Read(frames.data(), position, 1024);
                const int64_t expected = std::min<int64_t>(1024, kFrames - position);
                if (got != expected)
                    ++wrong;
                for (int k = 0; k < got * 2; ++k)
                    if (frames[k] != static_cast<float>(position * 2 + k)) {
                        ++wrong;
                        break;
                    }
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Plain::Count().overlapped.load(), 0);
}

} // namespace
