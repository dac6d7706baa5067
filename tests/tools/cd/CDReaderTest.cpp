// Streaming a disc's audio through the reader stage: every track bit-identical to its slice of the image with and
// without overlap, with a drive that lands its reads a few frames off, ranges that start and end off a sector
// boundary, and failing sectors or failed matching in each read mode.
#include "engine/EngineMessages.h"
#include "platform/scsi/SimulatedDrive.h"
#include "sdk/Sap.h"
#include "tests/support/TestSupport.h"
#include "tools/cd/CDReaderTransform.h"
#include "tools/cd/ScsiFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Scsi;

// Track lengths in sectors: one not a multiple of any block size.
const std::vector<int> kTracks = {300, 451, 200};

class Questions : public EngineMessages {
public:
    Questions() { SetEngineMessages(this); }
    ~Questions() override { SetEngineMessages(nullptr); }
    int Confirm(const char* question, int, int) override
    {
        asked.emplace_back(question);
        return answer;
    }
    int answer = Sap::AskNo;
    std::vector<std::string> asked;
};

struct Stream {
    std::vector<float> samples;
    int end = 0; // the Read result that ended the stream (0 or minus a status)
    int64_t Frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

class Entries : public TrackList {
public:
    void Add(int, int, double start) override { starts.push_back(start); }
    std::vector<double> starts;
};

class Streaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        disc_ = std::make_shared<SimulatedDisc>(MakeDisc(kTracks, true));
        Drive().Insert(disc_);
        ASSERT_EQ(reader_.SetInterface(KindPassThrough), StatusOk);
        reader_.ScanDevices();
        ASSERT_EQ(reader_.SelectDevice(0), StatusOk);
        Entries entries;
        ASSERT_EQ(reader_.ReadToc(entries), StatusOk);
        // The three audio tracks, each ending where the next begins, the last at the first session's end.
        starts_ = entries.starts;
        ASSERT_EQ(starts_.size(), 5u);
        ASSERT_EQ(reader_.FindSessionEnd(starts_[2], starts_[3]), StatusOk);
        reader_.spinUpMilliseconds = 0;
    }
    SimulatedDriveState& Drive() { return *drives_.State; }
    void Blocks(int sectors, int overlap)
    {
        ASSERT_EQ(reader_.SetSectorsPerRead(sectors), StatusOk);
        ASSERT_EQ(reader_.SetOverlap(overlap), StatusOk);
    }
    void Jitter(int frames, JitterMode mode)
    {
        Drive().Jitter = frames;
        Drive().Jitters = mode;
    }
    // Pulls the stage in blocks of changing size, as chains of different block sizes would.
    static Stream Pull(CDReaderTransform& stage)
    {
        Stream s;
        std::vector<float> block(2 * 8192);
        for (int i = 0;; ++i) {
            const int want = i % 3 == 0 ? 8192 : i % 3 == 1 ? 1000 : 37;
            const int n = stage.Read(block.data(), want);
            if (n <= 0) {
                s.end = n;
                return s;
            }
            s.samples.insert(s.samples.end(), block.begin(), block.begin() + 2 * n);
        }
    }
    Stream ReadRange(double start, double end, int mode)
    {
        CDReaderTransform stage(&reader_, start, end, mode);
        EXPECT_TRUE(stage.SetSource(nullptr));
        Stream s = Pull(stage);
        lost_ = stage.FramesLost();
        return s;
    }
    // How many frames from the start match the image from `first` on (samples back to 16 bits; silence before
    // 00:02:00).
    static int64_t MatchingFrames(const Stream& s, int64_t first)
    {
        for (int64_t i = 0; i < s.Frames(); ++i)
            for (int side = 0; side < 2; ++side) {
                const int expected = first + i < 150 * 588 ? 0 : DiscSample(first + i, side);
                if (std::lrint(s.samples[2 * i + side] * 32767.0f) != expected)
                    return i;
            }
        return s.Frames();
    }
    static int64_t FrameOf(double seconds) { return static_cast<int64_t>(seconds * 44100 + 0.5); }

    SimulatedDrives drives_;
    std::shared_ptr<SimulatedDisc> disc_;
    ScsiFile reader_;
    std::vector<double> starts_;
    int64_t lost_ = 0;
};

TEST_F(Streaming, EveryTrackIsBitIdenticalToItsSliceWithAndWithoutOverlap)
{
    struct Case {
        int sectors, overlap, jitter;
    };
    // Jitter only in re-reads: the first read of each range is exact, so the whole stream can be.
    const Case cases[] = {{8, 0, 0}, {13, 1, 0}, {6, 1, 1}, {27, 3, 20}, {10, 4, 200}, {26, 20, 1500}};
    for (const Case& c : cases) {
        Blocks(c.sectors, c.overlap);
        Jitter(c.jitter, JitterMode::Rereads);
        for (size_t t = 0; t < kTracks.size(); ++t) {
            reader_.SetSpeed(5632); // as before each save: the drive seeks afresh
            const Stream s = ReadRange(starts_[t], starts_[t + 1], CDReaderTransform::ReadFail);
            EXPECT_EQ(s.end, 0);
            EXPECT_EQ(s.Frames(), kTracks[t] * 588) << c.sectors << "/" << c.overlap << " track " << t + 1;
            EXPECT_EQ(MatchingFrames(s, FrameOf(starts_[t])), s.Frames())
                << c.sectors << "/" << c.overlap << " jitter " << c.jitter << " track " << t + 1;
            EXPECT_EQ(lost_, 0);
        }
    }
    bool shifted = false;
    for (int j : Drive().ReadJitters)
        shifted |= j != 0;
    EXPECT_TRUE(shifted);
}

TEST_F(Streaming, JitterInEveryReadKeepsTheStreamContinuousFromTheFirstRead)
{
    // No read is exact: the stream is the image from wherever the first read landed, without a repeated or a
    // missing frame after it.
    Blocks(12, 3);
    Jitter(30, JitterMode::Every);
    for (size_t t = 0; t < kTracks.size(); ++t) {
        const size_t before = Drive().ReadJitters.size();
        const Stream s = ReadRange(starts_[t], starts_[t + 1], CDReaderTransform::ReadFail);
        ASSERT_GT(Drive().ReadJitters.size(), before + 1);
        const int first = Drive().ReadJitters[before];
        EXPECT_EQ(s.end, 0);
        EXPECT_EQ(s.Frames(), kTracks[t] * 588);
        EXPECT_EQ(MatchingFrames(s, FrameOf(starts_[t]) + first), s.Frames()) << "track " << t + 1;
    }
    // Without overlap nothing is matched and nothing can fail to match.
    Blocks(8, 0);
    const Stream s = ReadRange(starts_[1], starts_[2], CDReaderTransform::ReadAsk);
    EXPECT_EQ(s.end, 0);
    EXPECT_EQ(s.Frames(), kTracks[1] * 588);
}

TEST_F(Streaming, RangesOffSectorBoundariesAndRewinding)
{
    Blocks(9, 2);
    // From the middle of a sector to a time past the first track's end, across into the second.
    const double start = 2.5, end = starts_[1] + 1.2345;
    CDReaderTransform stage(&reader_, start, end, CDReaderTransform::ReadFail);
    ASSERT_TRUE(stage.SetSource(nullptr));
    const Stream first = Pull(stage);
    EXPECT_EQ(first.Frames(), FrameOf(end) - FrameOf(start));
    // The reads stop at the end sector: the frames after it come as silence, everything before it is the image.
    const int64_t endSector = FrameOf(end) / 588;
    const int64_t exact = endSector * 588 - FrameOf(start);
    EXPECT_EQ(MatchingFrames(first, FrameOf(start)), exact);
    for (int64_t i = exact; i < first.Frames(); ++i)
        ASSERT_EQ(first.samples[2 * i], 0.0f) << i;
    EXPECT_NEAR(static_cast<double>(stage.EndTime()), end, 1.0 / 44100);
    EXPECT_NEAR(static_cast<double>(stage.Position()), static_cast<double>(stage.EndTime()), 1e-9);

    // Again from the start, now with a drive whose re-reads land off: the same frames up to the end sector.
    Jitter(15, JitterMode::Rereads);
    reader_.SetSpeed(5632);
    stage.Rewind();
    EXPECT_EQ(stage.Position(), stage.StartTime());
    const Stream again = Pull(stage);
    EXPECT_EQ(again.Frames(), first.Frames());
    EXPECT_GE(MatchingFrames(again, FrameOf(start)), exact);
}

TEST_F(Streaming, AFailingSectorFailsOrEndsQuietlyByReadMode)
{
    struct Case {
        const char* where;
        int64_t sector; // into the second track
        int overlap;
        int mode;
        int end;
        bool quiet;
    };
    const int64_t trackStart = 150 + kTracks[0];
    const int64_t last = kTracks[1] - 1;
    const Case cases[] = {
        {"middle, ask", 100, 2, CDReaderTransform::ReadAsk, -3, false},
        {"middle, fail", 100, 2, CDReaderTransform::ReadFail, -3, false},
        {"middle, quiet", 100, 2, CDReaderTransform::ReadQuietEnd, 0, true},
        {"middle without overlap, fail", 100, 0, CDReaderTransform::ReadFail, -3, false},
        {"last sector, ask", last, 2, CDReaderTransform::ReadAsk, -3, false},
        {"last sector, fail", last, 2, CDReaderTransform::ReadFail, -3, false},
        {"last sector, quiet", last, 2, CDReaderTransform::ReadQuietEnd, 0, true},
        {"first sector, fail", 0, 2, CDReaderTransform::ReadFail, -3, false},
    };
    Questions questions;
    for (const Case& c : cases) {
        Blocks(8, c.overlap);
        Drive().BadSectors = {{trackStart + c.sector - 150, -1}};
        const Stream s = ReadRange(starts_[1], starts_[2], c.mode);
        EXPECT_EQ(s.end, c.end) << c.where;
        // What arrived is the image up to the failing block, never past the bad sector.
        EXPECT_EQ(MatchingFrames(s, FrameOf(starts_[1])), s.Frames()) << c.where;
        EXPECT_LE(s.Frames(), c.sector * 588) << c.where;
        if (c.quiet) {
            EXPECT_GT(lost_, 0) << c.where;
            EXPECT_EQ(s.Frames() + lost_, kTracks[1] * 588) << c.where;
        }
    }
    EXPECT_TRUE(questions.asked.empty()); // a failing sector is no question of matching
}

TEST_F(Streaming, SectorsThatFailTwiceAreReadOnTheThirdTry)
{
    Blocks(8, 2);
    const int64_t trackStart = 150 + kTracks[0] - 150;
    Drive().BadSectors = {{trackStart + 50, 2}, {trackStart + 200, 2}, {trackStart + 450, 2}};
    const Stream s = ReadRange(starts_[1], starts_[2], CDReaderTransform::ReadFail);
    EXPECT_EQ(s.end, 0);
    EXPECT_EQ(MatchingFrames(s, FrameOf(starts_[1])), kTracks[1] * 588);
}

TEST_F(Streaming, TheFirstOverlappedReadOfARangeWaitsForTheDriveToSpinUp)
{
    Blocks(8, 2);
    reader_.spinUpMilliseconds = 300;
    const int64_t trackStart = kTracks[0];
    // The second read of the range (the first overlapped one) fails once, a later one fails once too.
    Drive().BadSectors = {{trackStart + 8, 1}, {trackStart + 300, 1}};
    const auto start = std::chrono::steady_clock::now();
    const Stream s = ReadRange(starts_[1], starts_[2], CDReaderTransform::ReadFail);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(s.end, 0);
    EXPECT_EQ(MatchingFrames(s, FrameOf(starts_[1])), kTracks[1] * 588);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST_F(Streaming, UnmatchableReadsAskInModeZeroAndFailOrEndQuietlyOtherwise)
{
    // Jitter beyond the reach of one overlapping sector: no attempt matches.
    Blocks(8, 1);
    Jitter(2000, JitterMode::Rereads);
    Questions questions;
    const int64_t frames = kTracks[1] * 588;

    questions.answer = Sap::AskYes;
    Stream s = ReadRange(starts_[1], starts_[2], CDReaderTransform::ReadAsk);
    EXPECT_EQ(s.end, 0);
    EXPECT_EQ(s.Frames(), frames); // going on reads the rest without matching
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0], StatusText(StatusReadFailures));
    EXPECT_EQ(reader_.Overlap(), 0);

    ASSERT_EQ(reader_.SetOverlap(1), StatusOk);
    questions.answer = Sap::AskNo;
    s = ReadRange(starts_[1], starts_[2], CDReaderTransform::ReadAsk);
    EXPECT_EQ(s.end, -17);
    EXPECT_EQ(questions.asked.size(), 2u);

    s = ReadRange(starts_[1], starts_[2], CDReaderTransform::ReadFail);
    EXPECT_EQ(s.end, -3);
    s = ReadRange(starts_[1], starts_[2], CDReaderTransform::ReadQuietEnd);
    EXPECT_EQ(s.end, 0);
    EXPECT_GT(lost_, 0);
    EXPECT_EQ(s.Frames() + lost_, frames);
    EXPECT_EQ(questions.asked.size(), 2u);
}

TEST_F(Streaming, ARemovedDiscOrAMissingRangeFailsTheStream)
{
    Blocks(8, 2);
    CDReaderTransform stage(&reader_, starts_[0], starts_[1], CDReaderTransform::ReadFail);
    ASSERT_TRUE(stage.SetSource(nullptr));
    float block[2 * 4096];
    ASSERT_EQ(stage.Read(block, 4096), 4096);
    Drive().Remove();
    int n = 0;
    while ((n = stage.Read(block, 4096)) > 0) {
    }
    EXPECT_EQ(n, -3);
    ScsiFile fresh;
    ASSERT_EQ(fresh.SetInterface(KindPassThrough), StatusOk);
    ASSERT_EQ(fresh.SetSectorsPerRead(8), StatusOk);
    EXPECT_EQ(fresh.Read(block, 10), StatusNotInitialised); // no range yet
    EXPECT_EQ(fresh.SetRange(-1, 2), StatusOutOfRange);
    EXPECT_EQ(fresh.SetRange(3, 2), StatusOutOfRange);
    EXPECT_EQ(fresh.SetRange(std::nan(""), 2), StatusOutOfRange);
}

} // namespace
