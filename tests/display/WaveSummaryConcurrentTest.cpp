// The min/max summary of a sound read in place from a 16-bit WAV file is built on several threads straight from
// the file's samples. It must equal the summary the one-thread road makes from the storage's converted frames (here:
// the same frames in memory), for stereo and mono, lengths that end inside a block, and columns that end at the
// sound's end; several threads folding one fresh summary at once must see the same. Built under ThreadSanitizer too.
#include "display/WaveSummary.h"
#include "engine/AudioFileStorage.h"
#include "engine/MemoryStorage.h"
#include "engine/Serr.h"
#include "formats/Wave.h"
#include "platform/system/ByteOrder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// A 16-bit PCM WAV of pseudo-random samples, full scale at both ends included.
void WriteWave(const std::string& path, int channels, int64_t frames)
{
    const auto dataBytes = static_cast<uint32_t>(frames * channels * 2);
    uint8_t head[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
    SxSys::PutLe32(head + 4, 36 + dataBytes);
    head[22] = static_cast<uint8_t>(channels);
    SxSys::PutLe32(head + 24, 44100);
    SxSys::PutLe32(head + 28, 44100u * channels * 2);
    head[32] = static_cast<uint8_t>(channels * 2);
    head[34] = 16;
    std::memcpy(head + 36, "data", 4);
    SxSys::PutLe32(head + 40, dataBytes);
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    uint32_t seed = 2024u + static_cast<uint32_t>(channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Mostly quiet, with loud stretches, so that blocks differ.
        const int range = (i / 5000) % 7 == 3 ? 32768 : 3000;
        samples[i] = static_cast<int16_t>(static_cast<int>(seed >> 16) % range);
    }
    samples[samples.size() / 3] = INT16_MIN;
    samples[samples.size() / 2 + 1] = INT16_MAX;
    samples.back() = INT16_MIN; // in the last, partial block
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(head, 1, sizeof head, file), sizeof head);
    ASSERT_EQ(std::fwrite(samples.data(), 2, samples.size(), file), samples.size());
    ASSERT_EQ(std::fclose(file), 0);
}

// The file read in place, and the same frames, as the storage converts them, in memory.
struct Pair {
    Ref<AudioFileStorage> file;
    RegionRef memory;
};

Pair Open(const std::string& path, int channels)
{
    auto* wave = new Wave;
    Referencer<Sap::AudioFile> shared;
    shared.Reset(wave);
    EXPECT_EQ(wave->OpenRead(path.c_str(), nullptr), Serr::StatusOk);
    Pair pair{MakeRegion<AudioFileStorage>(path, shared, channels), nullptr};
    const int64_t frames = pair.file->Length();
    pair.memory = MakeRegion<MemoryStorage>(frames, channels, false);
    std::vector<float> block(static_cast<size_t>(channels) * 65536);
    for (int64_t at = 0; at < frames;) {
        const int got = pair.file->Read(block.data(), at, 65536);
        EXPECT_GT(got, 0);
        if (got <= 0)
            break;
        pair.memory->Write(block.data(), at, got);
        at += got;
    }
    return pair;
}

struct Column {
    int64_t covered;
    float minimum[2], maximum[2];
};

// Each of `columns` equal parts of the sound folded through its storage's summary; `order` walks the columns from
// the back or from the middle, as another thread of the test does.
std::vector<Column> Columns(Region& region, int columns, int order = 0)
{
    auto& storage = dynamic_cast<AudioStorage&>(region);
    const int64_t frames = storage.Length();
    std::vector<Column> out(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const int c = order == 0 ? i : order == 1 ? columns - 1 - i : (i + columns / 2) % columns;
        Column& column = out[static_cast<size_t>(c)];
        column = {0, {FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
        const int64_t from = frames * c / columns, to = frames * (c + 1) / columns;
        column.covered = WaveSummary::Of(storage).Fold(storage, from, to, column.minimum, column.maximum);
    }
    return out;
}

void ExpectSame(const std::vector<Column>& got, const std::vector<Column>& want, int channels, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].covered, want[c].covered) << what << " column " << c;
        for (int k = 0; k < channels; ++k) {
            ASSERT_EQ(got[c].minimum[k], want[c].minimum[k]) << what << " column " << c << " channel " << k;
            ASSERT_EQ(got[c].maximum[k], want[c].maximum[k]) << what << " column " << c << " channel " << k;
        }
    }
}

struct Case {
    int channels;
    int64_t frames;
};

// Past one read-ahead span, with a partial last block; a short one; one of less than a block.
const Case kCases[] = {
    {2, WaveSummary::kAheadBlocks* WaveSummary::kStep + 7 * WaveSummary::kStep + 77},
    {1, 300 * WaveSummary::kStep + 255},
    {2, WaveSummary::kStep - 1},
};

TEST(WaveSummaryConcurrent, InPlaceSummaryEqualsTheOneThreadRoad)
{
    for (const Case& test : kCases) {
        SCOPED_TRACE("channels " + std::to_string(test.channels) + ", frames " + std::to_string(test.frames));
        const std::string path = SxTest::ScratchPath("summary" + std::to_string(test.frames) + ".wav");
        WriteWave(path, test.channels, test.frames);
        for (const int columns : {2000, 7, 1}) {
            Pair pair = Open(path, test.channels);
            ASSERT_EQ(pair.file->Length(), test.frames);
            const std::vector<Column> want = Columns(*pair.memory, columns);
            ExpectSame(Columns(*pair.file, columns), want, test.channels, "first pass");
            ExpectSame(Columns(*pair.file, columns), want, test.channels, "second pass");
        }
    }
}

TEST(WaveSummaryConcurrent, ThreadsFoldingOneFreshSummaryAtOnceSeeTheSame)
{
    const Case& test = kCases[0];
    const std::string path = SxTest::ScratchPath("shared.wav");
    WriteWave(path, test.channels, test.frames);
    Pair pair = Open(path, test.channels);
    const std::vector<Column> want = Columns(*pair.memory, 997);
    std::vector<std::vector<Column>> got(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] { got[static_cast<size_t>(t)] = Columns(*pair.file, 997, t); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& columns : got)
        ExpectSame(columns, want, test.channels, "thread");
}

// A stop raised before the pass leaves nothing built; the pass after it builds everything as ever.
TEST(WaveSummaryConcurrent, AStoppedPassLeavesTheSummaryToTheNext)
{
    const Case& test = kCases[0];
    const std::string path = SxTest::ScratchPath("stopped.wav");
    WriteWave(path, test.channels, test.frames);
    Pair pair = Open(path, test.channels);
    const std::atomic<bool> stop{true};
    float minimum[2] = {0, 0}, maximum[2] = {0, 0};
    WaveSummary& summary = WaveSummary::Of(*pair.file);
    EXPECT_LT(summary.Fold(*pair.file, 0, test.frames, minimum, maximum, &stop), test.frames);
    EXPECT_FALSE(summary.BlockReady(0));
    ExpectSame(Columns(*pair.file, 50), Columns(*pair.memory, 50), test.channels, "after the stop");
}

// A fold over whole blocks keeps its running value on a tie and on a value that is not a number, as a fold of one
// value after another does: the sign of a zero it starts from stays, and a block that begins with a non-number
// (whose pairs are then not numbers) changes nothing.
TEST(WaveSummaryConcurrent, FoldingBlocksKeepsTheRunningValueOnTiesAndNonNumbers)
{
    constexpr int kStep = WaveSummary::kStep;
    RegionRef memory = MakeRegion<MemoryStorage>(4 * kStep, 2, false);
    const float left[4] = {NAN, -0.0f, 0.5f, -0.0f}, right[4] = {-0.0f, 0.25f, -0.5f, 0.0f};
    std::vector<float> frames(2 * 4 * kStep);
    for (int f = 0; f < 4 * kStep; ++f) {
        frames[size_t(2 * f)] = left[f / kStep];
        frames[size_t(2 * f + 1)] = right[f / kStep];
    }
    memory->Write(frames.data(), 0, 4 * kStep);
    auto& storage = dynamic_cast<AudioStorage&>(*memory);
    for (const float zero : {0.0f, -0.0f}) {
        SCOPED_TRACE(std::signbit(zero) ? "from -0" : "from +0");
        float minimum[2] = {zero, zero}, maximum[2] = {zero, zero};
        EXPECT_EQ(WaveSummary::Of(storage).Fold(storage, 0, 4 * kStep, minimum, maximum), 4 * kStep);
        EXPECT_EQ(minimum[0], 0.0f);
        EXPECT_EQ(std::signbit(minimum[0]), std::signbit(zero));
        EXPECT_EQ(maximum[0], 0.5f);
        EXPECT_EQ(minimum[1], -0.5f);
        EXPECT_EQ(maximum[1], 0.25f);
    }
}

// A summary made after another was let go may take over its memory: it starts with no block built, and its columns
// are its own sound's, whether the memory is reused or fresh (a summary of another size).
TEST(WaveSummaryConcurrent, ASummaryMadeAfterAnotherWasLetGoHasItsOwnSoundsColumns)
{
    constexpr int64_t kFrames = 5000 * WaveSummary::kStep;
    const auto filled = [](int64_t frames, float left, float right) {
        RegionRef memory = MakeRegion<MemoryStorage>(frames, 2, false);
        std::vector<float> block(2 * 65536);
        for (size_t i = 0; i < block.size(); i += 2)
            block[i] = left, block[i + 1] = right;
        for (int64_t at = 0; at < frames; at += 65536)
            memory->Write(block.data(), at, static_cast<int>(std::min<int64_t>(65536, frames - at)));
        return memory;
    };
    const auto fold = [](Region& region, float* minimum, float* maximum) {
        auto& storage = dynamic_cast<AudioStorage&>(region);
        return WaveSummary::Of(storage).Fold(storage, 0, storage.Length(), minimum, maximum);
    };
    {
        RegionRef first = filled(kFrames, 0.5f, -0.75f);
        float minimum[2] = {0, 0}, maximum[2] = {0, 0};
        ASSERT_EQ(fold(*first, minimum, maximum), kFrames);
        ASSERT_EQ(maximum[0], 0.5f);
    }
    for (const int64_t frames : {kFrames, kFrames - 3 * WaveSummary::kStep, kFrames / 3}) {
        SCOPED_TRACE(frames);
        RegionRef next = filled(frames, -0.25f, 0.125f);
        auto& storage = dynamic_cast<AudioStorage&>(*next);
        EXPECT_FALSE(WaveSummary::Of(storage).BlockReady(0));
        EXPECT_FALSE(WaveSummary::Of(storage).BlockReady(WaveSummary::Of(storage).Blocks() - 1));
        float minimum[2] = {0, 0}, maximum[2] = {0, 0};
        EXPECT_EQ(fold(*next, minimum, maximum), frames);
        EXPECT_EQ(minimum[0], -0.25f);
        EXPECT_EQ(maximum[0], 0.0f);
        EXPECT_EQ(minimum[1], 0.0f);
        EXPECT_EQ(maximum[1], 0.125f);
    }
}

} // namespace
