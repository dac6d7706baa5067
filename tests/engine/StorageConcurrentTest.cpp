// A storage that a recording grows is read by other threads at the same time (display, playback). These
// tests run a real writer thread against real reader threads; under ThreadSanitizer they also prove that
// the block table and the length are handed over without a data race.
#include "engine/FileStorage.h"
#include "engine/MemoryStorage.h"
#include "engine/Options.h"
#include "engine/Region.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stereo staircase: left = frame index, right = index + 0.5. The right side is never 0, so a frame whose
// copy has not happened yet (cleared memory) cannot pass for a written one.
void FillStaircase(std::vector<float>& buffer, int64_t first, int count)
{
    buffer.resize(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        buffer[2 * i] = static_cast<float>(first + i);
        buffer[2 * i + 1] = static_cast<float>(first + i) + 0.5f;
    }
}

// What a reader saw that it should not have: empty when all was well.
std::string CheckFrames(const float* frames, int64_t first, int count, int channels, int channel)
{
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<float>(first + i);
        if (channels == 2) {
            if (frames[2 * i] != index || frames[2 * i + 1] != index + 0.5f)
                return "frame " + std::to_string(first + i) + " read (" + std::to_string(frames[2 * i]) + ", " +
                       std::to_string(frames[2 * i + 1]) + ")";
        } else if (frames[i] != index + (channel == 1 ? 0.5f : 0.0f)) {
            return "frame " + std::to_string(first + i) + " read " + std::to_string(frames[i]);
        }
    }
    return {};
}

struct Recording {
    static constexpr int kChunk = 1500; // not a divisor of the block size: writes straddle block boundaries

    Recording(RegionRef grown, int64_t frames) : storage(std::move(grown)), total(frames) {}

    RegionRef storage;
    const int64_t total;
    std::atomic<bool> done{false};
    std::atomic<int> readersReady{0};

    void Write(int readers)
    {
        // Start only once every reader runs, so the two sides really overlap.
        while (readersReady.load() < readers)
            std::this_thread::yield();
        std::vector<float> buffer;
        for (int64_t at = 0; at < total; at += kChunk) {
            const int count = static_cast<int>(std::min<int64_t>(kChunk, total - at));
            FillStaircase(buffer, at, count);
            storage->Write(buffer.data(), at, count);
        }
        done.store(true);
    }
};

// Reads the region over and over while the recording runs: each pass reads the newest frames and a stretch
// near the start, and checks everything it was given. Returns the first fault it saw.
std::string ReadWhileRecording(Recording& recording, Region& region, int channel)
{
    const int channels = region.Channels();
    std::vector<float> frames(4096 * 2);
    int64_t lastLength = 0;
    recording.readersReady.fetch_add(1);
    for (;;) {
        const bool finished = recording.done.load();
        const int64_t length = std::min(recording.storage->Length(), region.Length());
        if (length < lastLength)
            return "length went back from " + std::to_string(lastLength) + " to " + std::to_string(length);
        lastLength = length;
        for (int64_t at : {std::max<int64_t>(0, length - 3000), length / 2, int64_t{0}}) {
            const int got = region.Read(frames.data(), at, 4096);
            if (got < 0 || at + got > recording.storage->Length())
                return "read of " + std::to_string(got) + " frames at " + std::to_string(at) + " beyond the length";
            if (std::string fault = CheckFrames(frames.data(), at, got, channels, channel); !fault.empty())
                return fault;
        }
        if (finished)
            break;
    }
    // Once the writer is done every frame is there.
    if (recording.storage->Length() != recording.total)
        return "final length " + std::to_string(recording.storage->Length());
    for (int64_t at = 0; at < region.Length(); at += 4096) {
        const int got = region.Read(frames.data(), at, 4096);
        if (std::string fault = CheckFrames(frames.data(), at, got, channels, channel); !fault.empty())
            return fault;
    }
    return {};
}

} // namespace

TEST(StorageConcurrent, ReadersOfAGrowingMemoryStorageSeeOnlyWrittenFrames)
{
    auto storage = MakeRegion<MemoryStorage>(0, 2, true);
    Recording recording(storage, 12 * MemoryStorage::kBlockFrames + 777);
    // Readers of the storage itself and of views made before the frames exist, as a display or a
    // playback reader of a recording would hold them.
    RegionRef right = recording.storage->ChannelRegion(1, 0, recording.total);
    RegionRef part = recording.storage->SubRegion(0, recording.total - 5);
    std::vector<std::string> faults(3);
    std::vector<std::thread> readers;
    readers.emplace_back([&] { faults[0] = ReadWhileRecording(recording, *recording.storage, 0); });
    readers.emplace_back([&] { faults[1] = ReadWhileRecording(recording, *right, 1); });
    readers.emplace_back([&] { faults[2] = ReadWhileRecording(recording, *part, 0); });
    std::thread writer([&] { recording.Write(3); });
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    for (const std::string& fault : faults)
        EXPECT_EQ(fault, "");
    EXPECT_EQ(storage->Capacity(), 13 * MemoryStorage::kBlockFrames);
}

TEST(StorageConcurrent, ReadersOfAGrowingTemporaryFileSeeOnlyWrittenFrames)
{
    Options.TempoararyFolder = SxTest::ScratchDir();
    Recording recording(MakeRegion<FileStorage>(0, 2, 44100, true), 150000);
    RegionRef mono = recording.storage->ChannelRegion(0, 0, recording.total);
    std::vector<std::string> faults(2);
    std::thread first([&] { faults[0] = ReadWhileRecording(recording, *recording.storage, 0); });
    std::thread second([&] { faults[1] = ReadWhileRecording(recording, *mono, 0); });
    std::thread writer([&] { recording.Write(2); });
    writer.join();
    first.join();
    second.join();
    for (const std::string& fault : faults)
        EXPECT_EQ(fault, "");
}

TEST(StorageConcurrent, ReferencesTakenAndDroppedOnManyThreadsBalance)
{
    auto storage = MakeRegion<MemoryStorage>(100, 1, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                RegionRef view = storage->SubRegion(i % 50, 10);
                RegionRef copy = view;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(storage->References(), 1);
}
