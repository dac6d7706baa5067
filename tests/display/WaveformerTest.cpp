// The column computer over frames held in a vector: what each column holds, which columns a job covers,
// and what cancelling, failing and empty reads leave behind.
#include "display/Waveformer.h"
#include "engine/Options.h"
#include "engine/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

class VectorColumns : public Waveformer {
public:
    VectorColumns(std::vector<float> frames, int channels) : frames_(std::move(frames)), channels_(channels)
    {
        SetChannels(channels);
        Resume();
    }
    ~VectorColumns() override { Terminate(); }

    // Runs a job over the columns and waits for it.
    void Run(int first, int last)
    {
        Recompute(first, last);
        IsIdle(true);
    }
    std::vector<std::pair<int, int>> Notes()
    {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    // Reads at or past this frame wait until Open (the test then knows the job stands there).
    void CloseGateAt(int64_t frame)
    {
        std::lock_guard lock(mutex_);
        gate_ = frame;
        waiting_ = false;
    }
    void WaitUntilAtGate()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_; });
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        gate_ = -1;
        changed_.notify_all();
    }
    std::atomic<int64_t> throwAt{-1};
    std::atomic<bool> refuseBegin{false};

protected:
    bool BeginRead() override { return !refuseBegin; }
    int ReadFrames(float* buffer, int64_t position, int count) override
    {
        {
            std::unique_lock lock(mutex_);
            if (gate_ >= 0 && position >= gate_) {
                waiting_ = true;
                changed_.notify_all();
                // A cancel does not knock on this door: look at the stop flag now and then.
                while (gate_ >= 0 && !StopFlag().load())
                    changed_.wait_for(lock, std::chrono::milliseconds(1));
            }
        }
        if (throwAt >= 0 && position >= throwAt)
            throw std::runtime_error("read failed");
        const int64_t total = static_cast<int64_t>(frames_.size()) / channels_;
        if (position < 0 || position >= total)
            return 0;
        const int n = static_cast<int>(std::min<int64_t>(count, total - position));
        std::copy_n(frames_.begin() + position * channels_, n * channels_, buffer);
        return n;
    }
    void Notify(int first, int last) override
    {
        std::lock_guard lock(mutex_);
        notes_.emplace_back(first, last);
    }
    void EndRead() override {}

private:
    std::vector<float> frames_;
    int channels_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, int>> notes_;
    int64_t gate_ = -1;
    bool waiting_ = false;
};

// Frame i: i / n on the left, -i / n on the right.
std::vector<float> Ramp(int frames, int channels, float scale)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        v[static_cast<size_t>(i) * channels] = i * scale;
        if (channels == 2)
            v[static_cast<size_t>(i) * 2 + 1] = -i * scale;
    }
    return v;
}

struct Cells {
    const ColumnCell* c0;
    const ColumnCell* c1;
    int count;
    explicit Cells(const Waveformer& w) { count = w.GetColumns(c0, c1); }
};

int ValidColumns(const Waveformer& w)
{
    Cells cells(w);
    int n = 0;
    for (int i = 0; i < cells.count; ++i)
        n += cells.c0[i].IsValid();
    return n;
}

TEST(Waveformer, EachColumnHoldsTheMinimumAndMaximumOfItsFramesAndZero)
{
    struct Case {
        int frames, columns;
    } cases[] = {{1000, 500}, {1000, 333}, {100000, 7}, {4096, 4096 / 3}};
    for (const auto& c : cases) {
        const float scale = 1.0f / c.frames;
        VectorColumns w(Ramp(c.frames, 2, scale), 2);
        w.SetRange(0, c.frames, c.columns);
        w.Run(0, c.columns);
        ASSERT_TRUE(w.MinMaxMode());
        Cells cells(w);
        for (int col = 0; col < c.columns; ++col) {
            // The oracle: the column's frames by the same 64-bit division, the ramp's values at its ends.
            const int64_t first = int64_t(col) * c.frames / c.columns,
                          last = int64_t(col + 1) * c.frames / c.columns - 1;
            ASSERT_TRUE(cells.c0[col].IsValid()) << col;
            EXPECT_EQ(cells.c0[col].Minimum.load(), 0.0f) << col;
            EXPECT_EQ(cells.c0[col].Maximum.load(), last * scale) << c.frames << " " << col;
            EXPECT_EQ(cells.c1[col].Minimum.load(), -last * scale) << col;
            EXPECT_EQ(cells.c1[col].Maximum.load(), 0.0f) << first; // -first <= 0: zero wins
        }
        EXPECT_EQ(w.ValidCount(), c.columns);
    }
}

TEST(Waveformer, FewerFramesThanColumnsRepeatEachSample)
{
    VectorColumns w(Ramp(100, 1, 1.0f), 1);
    w.SetRange(0, 100, 400);
    w.Run(0, 400);
    EXPECT_FALSE(w.MinMaxMode());
    Cells cells(w);
    for (int col = 0; col < 400; ++col) {
        ASSERT_TRUE(cells.c0[col].IsValid());
        EXPECT_EQ(cells.c0[col].Minimum.load(), float(col / 4)) << col;
        EXPECT_EQ(cells.c0[col].Maximum.load(), float(col / 4)) << col;
    }
}

TEST(Waveformer, ColumnsPastTheEndAreFlatAndValidAndAFirstEmptyReadTouchesNothing)
{
    VectorColumns w(Ramp(100, 1, 0.01f), 1);
    w.SetRange(50, 250, 100); // two frames a column; frames 100.. do not exist
    w.Run(0, 100);
    Cells cells(w);
    for (int col = 25; col < 100; ++col) {
        ASSERT_TRUE(cells.c0[col].IsValid()) << col;
        EXPECT_EQ(cells.c0[col].Maximum.load(), 0.0f);
    }
    EXPECT_FLOAT_EQ(cells.c0[24].Maximum.load(), 0.99f);
    EXPECT_EQ(w.Notes().back().second, 100);

    VectorColumns empty(Ramp(100, 1, 0.01f), 1);
    empty.SetRange(500, 700, 100);
    empty.Run(0, 100);
    EXPECT_EQ(ValidColumns(empty), 0);
    EXPECT_TRUE(empty.Notes().empty());
    EXPECT_FALSE(empty.Failed());
}

TEST(Waveformer, ColumnStartIsSixtyFourBitAndCapacityGrowthDiscardsTheCells)
{
    VectorColumns w(Ramp(4000, 1, 0.001f), 1);
    // Ten hours at 96 kHz: 3 456 000 000 frames, more than 32 bits hold.
    const int64_t end = int64_t(96000) * 36000;
    w.SetRange(1000, 1000 + end, 2000);
    EXPECT_EQ(w.ColumnStart(0), 1000);
    EXPECT_EQ(w.ColumnStart(1999), 1000 + end / 2000 * 1999);
    EXPECT_EQ(w.ColumnStart(2000), 1000 + end);
    EXPECT_EQ(w.ColumnStart(7), 1000 + 7 * end / 2000);
    EXPECT_EQ(w.Capacity(), 1024 + 2000);

    w.SetRange(0, 4000, 1000);
    w.Run(0, 1000);
    EXPECT_EQ(ValidColumns(w), 1000);
    w.SetRange(0, 4000, 900); // within the capacity: the cells stay
    EXPECT_EQ(ValidColumns(w), 900);
    w.SetRange(0, 4000, 5000); // beyond it: new arrays of 5000 + 3024 cells, all zero
    EXPECT_EQ(w.Capacity(), 8024);
    EXPECT_EQ(ValidColumns(w), 0);
}

TEST(Waveformer, RecomputeWidensToEveryInvalidColumnAndSkipsWhileSuspended)
{
    VectorColumns w(Ramp(1000, 1, 0.001f), 1);
    w.SetRange(0, 1000, 100);
    w.Run(0, 100);
    w.ClearColumns(5, 8);
    w.ClearColumns(90, 92);
    int first = 0, last = 0;
    w.FindInvalid(first, last);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 92);
    w.Run(40, 41);
    EXPECT_EQ(ValidColumns(w), 100); // 5..92 ran, not only 40
    EXPECT_FALSE(w.ClearColumns(100, 200));
    EXPECT_FALSE(w.ClearColumns(10, 5)); // first clamps to last: empty
    w.FindInvalid(first = -7, last = -7);
    EXPECT_EQ(first, -7); // none invalid: unchanged

    struct Suspended : Waveformer {
        bool BeginRead() override { return true; }
        int ReadFrames(float*, int64_t, int) override { return 0; }
        void Notify(int, int) override {}
        void EndRead() override {}
    } s;
    s.SetRange(0, 100, 10);
    s.Recompute(0, 10);
    EXPECT_TRUE(s.IsIdle(false));
}

TEST(Waveformer, CancelLeavesUnreachedColumnsInvalidWithoutAFinalNotice)
{
    VectorColumns w(Ramp(100000, 2, 1e-5f), 2);
    w.SetRange(0, 100000, 100); // 1000 frames a column
    w.CloseGateAt(60000);
    w.Recompute(0, 100);
    w.WaitUntilAtGate();
    EXPECT_FALSE(w.IsIdle(false));
    w.CancelJob();
    EXPECT_TRUE(w.IsIdle(false));
    Cells cells(w);
    for (int col = 0; col < 60; ++col)
        EXPECT_TRUE(cells.c0[col].IsValid()) << col;
    for (int col = 60; col < 100; ++col)
        EXPECT_FALSE(cells.c0[col].IsValid()) << col;
    for (const auto& note : w.Notes())
        EXPECT_LE(note.second, 60);
    w.Open();
}

TEST(Waveformer, AFailedReadMarksTheJobFailedAndComplete)
{
    VectorColumns w(Ramp(10000, 1, 1e-4f), 1);
    w.SetRange(0, 10000, 100);
    w.throwAt = 5000;
    w.Run(0, 100);
    EXPECT_TRUE(w.Failed());
    EXPECT_EQ(w.ValidCount(), 100);
    EXPECT_EQ(ValidColumns(w), 50);
    w.throwAt = -1;
    w.Run(50, 100); // a new job clears the flag
    EXPECT_FALSE(w.Failed());
    EXPECT_EQ(ValidColumns(w), 100);

    w.refuseBegin = true; // a refused registration skips the job
    w.Run(0, 100);
    EXPECT_EQ(ValidColumns(w), 0);
}

TEST(Waveformer, AnInvalidationDuringAJobRunsAgainAfterIt)
{
    VectorColumns w(Ramp(100000, 1, 1e-5f), 1);
    w.SetRange(0, 100000, 100);
    w.CloseGateAt(50000);
    w.Recompute(0, 100);
    w.WaitUntilAtGate();
    // Columns the job has already passed: cleared now, computed again once the job is through.
    w.Invalidate(10, 20);
    Cells cells(w);
    EXPECT_FALSE(cells.c0[15].IsValid());
    w.Open();
    w.IsIdle(true);
    EXPECT_EQ(ValidColumns(w), 100);
    EXPECT_EQ(w.ValidCount(), 100);
}

TEST(Waveformer, ZoomDetailDecidesBetweenSamplesAndPairs)
{
    const int saved = Options.ZoomDetail;
    Options.ZoomDetail = 300; // pairs only beyond three frames a column
    VectorColumns w(Ramp(300, 1, 0.01f), 1);
    w.SetRange(0, 300, 100);
    w.Run(0, 100);
    EXPECT_FALSE(w.MinMaxMode());
    Cells cells(w);
    EXPECT_FLOAT_EQ(cells.c0[10].Minimum.load(), 0.3f);
    Options.ZoomDetail = saved;
    w.Run(0, 100);
    EXPECT_TRUE(w.MinMaxMode());
    EXPECT_FLOAT_EQ(cells.c0[10].Maximum.load(), 0.32f);
}

} // namespace

namespace {

// The extremes per channel of a run of stored samples, one sample after another.
std::vector<int16_t> PlainExtremes(const std::vector<int16_t>& samples, size_t from, int frames, int channels)
{
    std::vector<int16_t> pairs;
    for (int c = 0; c < channels; ++c) {
        int16_t lo = INT16_MAX, hi = INT16_MIN;
        for (int f = 0; f < frames; ++f) {
            lo = std::min(lo, samples[from + size_t(f) * channels + c]);
            hi = std::max(hi, samples[from + size_t(f) * channels + c]);
        }
        pairs.push_back(lo);
        pairs.push_back(hi);
    }
    return pairs;
}

} // namespace

// The folds of stored 16-bit samples run in registers of each build's width, with a plain loop for what is left
// after their last whole pair of registers: the extremes are found wherever they lie, in either channel, whatever the
// run's length, one run at a time and many runs in one call.
TEST(Waveformer, StoredSampleFoldsFindTheExtremesAtEveryPlaceInEveryBuild)
{
    std::vector<int16_t> samples(2 * 4 * 256);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(int((i * 7919) % 2001) - 1000);
    for (const VectorMath::Build build : VectorMath::RunnableBuilds()) {
        const VectorMath::BuildPin pin(build);
        for (const int channels : {1, 2})
            for (const int frames : {1, 7, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 256, 300}) {
                const int total = frames * channels;
                for (int at = 0; at < total; at += (total > 80 ? 5 : 1))
                    for (const int16_t extreme : {int16_t{INT16_MIN}, int16_t{INT16_MAX}}) {
                        SCOPED_TRACE(testing::Message()
                                     << VectorMath::BuildName(build) << ", " << channels << " channels, " << frames
                                     << " frames, " << extreme << " at sample " << at);
                        std::vector<int16_t> run = samples;
                        run[size_t(at)] = extreme;
                        const std::vector<int16_t> want = PlainExtremes(run, 0, frames, channels);
                        int16_t minimum[2] = {0, 0}, maximum[2] = {0, 0};
                        FoldPcm16(run.data(), frames, channels, minimum, maximum);
                        for (int c = 0; c < channels; ++c) {
                            EXPECT_EQ(minimum[c], want[size_t(2 * c)]);
                            EXPECT_EQ(maximum[c], want[size_t(2 * c + 1)]);
                        }
                    }
            }
        for (const int channels : {1, 2})
            for (const int stepFrames : {64, 256, 100}) {
                SCOPED_TRACE(testing::Message() << VectorMath::BuildName(build) << ", " << channels << " channels, "
                                                << "runs of " << stepFrames);
                std::vector<int16_t> run = samples;
                run[size_t(3 * stepFrames * channels - 1)] = INT16_MIN; // the last sample of the third run
                run[size_t(stepFrames * channels)] = INT16_MAX;         // the first of the second
                std::vector<int16_t> extremes(size_t(4) * channels * 2, 0), want;
                FoldPcm16Steps(run.data(), 4, stepFrames, channels, extremes.data());
                for (int s = 0; s < 4; ++s) {
                    const std::vector<int16_t> pairs =
                        PlainExtremes(run, size_t(s) * stepFrames * channels, stepFrames, channels);
                    want.insert(want.end(), pairs.begin(), pairs.end());
                }
                EXPECT_EQ(extremes, want);
            }
    }
}
