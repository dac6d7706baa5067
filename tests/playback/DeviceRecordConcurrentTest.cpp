// The capture pass of the recording device on a scripted device, with the real device thread and pump: sample
// conversion, the first pass of a start, pause and resume, a cursor that jitters back, an overrun of the float ring
// by a pump that is held back, a device that goes away or refuses its lock, the DC-offset filter, the buffer size at
// the highest rate, monitoring and the hand-over of finished chains.
#include "RecordFixtures.h"

#include "engine/Serr.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace RecordTest;

namespace {

// Stereo 16-bit frames whose left sample counts from `first` and whose right sample is fixed.
std::vector<int16_t> Counting(int first, int frames, int16_t right = -7)
{
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(static_cast<int16_t>((first + i) % 30000));
        out.push_back(right);
    }
    return out;
}

void Feed(ScriptRig& rig, const std::vector<int16_t>& samples)
{
    rig.backend.Feed(samples.data(), static_cast<int>(samples.size() * sizeof(int16_t)));
}

// The left samples of collected float frames, back in 16-bit steps.
std::vector<int> LeftSteps(const std::vector<float>& frames)
{
    std::vector<int> out;
    for (size_t i = 0; i < frames.size(); i += 2)
        out.push_back(static_cast<int>(std::lround(frames[i] * 32767.0f)));
    return out;
}

std::vector<int> Range(int first, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back((first + i) % 30000);
    return out;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DeviceRecordCapture, SixteenBitSamplesBecomeFloatsAndTheFirstPassOnlyTakesThePosition)
{
    ScriptRig rig(16);
    CollectSink* sink = rig.Start();
    ASSERT_TRUE(rig.started);
    // Captured before the first pass: skipped, as everything before a start is.
    Feed(rig, {1000, 1000, 2000, 2000});
    rig.Step();
    const std::vector<int16_t> extremes = {32767, -32768, 0, 1, -1, 16384};
    Feed(rig, extremes);
    rig.Step();
    rig.device.RequestStop();
    const std::vector<float> got = sink->Got();
    ASSERT_EQ(got.size(), extremes.size());
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_NEAR(got[1], -1.00003f, 0.000005f);
    EXPECT_EQ(got[1], -32768.0f / 32767.0f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 1.0f / 32767.0f);
    EXPECT_EQ(got[4], -1.0f / 32767.0f);
    EXPECT_EQ(got[5], 16384.0f / 32767.0f);
    EXPECT_EQ(CommitFinished(rig.device), std::vector<int>{0});
}

TEST(DeviceRecordCapture, TwentyFourAndThirtyTwoBitSamples)
{
    {
        ScriptRig rig(24);
        CollectSink* sink = rig.Start();
        rig.Step();
        // 8388607 and -8388608 as little-endian three-byte samples.
        const uint8_t bytes[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
        rig.backend.Feed(bytes, sizeof bytes);
        rig.Step();
        rig.device.RequestStop();
        const std::vector<float> got = sink->Got();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], 1.0f);
        EXPECT_EQ(got[1], -8388608.0f / 8388607.0f);
        CommitFinished(rig.device);
    }
    {
        ScriptRig rig(32);
        CollectSink* sink = rig.Start();
        rig.Step();
        const float floats[] = {0.25f, -1.5f};
        rig.backend.Feed(floats, sizeof floats);
        rig.Step();
        rig.device.RequestStop();
        EXPECT_EQ(sink->Got(), (std::vector<float>{0.25f, -1.5f}));
        CommitFinished(rig.device);
    }
}

TEST(DeviceRecordCapture, PauseSkipsWhatWasCapturedMeanwhileAndResumeOnlyResynchronises)
{
    ScriptRig rig(16);
    CollectSink* sink = rig.Start();
    rig.Step();
    Feed(rig, Counting(0, 100)); // A
    rig.Step();
    rig.device.RequestMode(DeviceRecord::ModePaused);
    Feed(rig, Counting(100, 50)); // B: captured before the pass that finds the pause, still taken
    rig.Step();
    Feed(rig, Counting(150, 70)); // C: paused
    rig.Step();
    rig.device.RequestMode(DeviceRecord::ModeRecord);
    Feed(rig, Counting(220, 30)); // D: the first pass after the resume only takes the position
    rig.Step();
    Feed(rig, Counting(250, 40)); // E
    rig.Step();
    // Counter A, the captured stream, counts only what was taken: 190 frames of 4 bytes.
    EXPECT_EQ(rig.device.CapturedBytes(), 190 * 4);
    rig.device.RequestStop();
    EXPECT_EQ(LeftSteps(sink->Got()), Join(Range(0, 150), Range(250, 40)));
    CommitFinished(rig.device);
}

TEST(DeviceRecordCapture, ACursorThatStepsBackLessThan200BytesIsJitterNotAWholeTurn)
{
    ScriptRig rig(16);
    CollectSink* sink = rig.Start();
    rig.Step();
    Feed(rig, Counting(0, 500));
    rig.Step();
    const int64_t before = rig.device.CapturedBytes();
    EXPECT_EQ(before, 2000);
    for (int lag : {4, 100, 196}) {
        rig.backend.SetLag(lag);
        rig.Step();
        EXPECT_EQ(rig.device.CapturedBytes(), before) << lag;
        EXPECT_EQ(rig.device.State(), Device::StateRunning) << lag;
    }
    rig.backend.SetLag(0);
    Feed(rig, Counting(500, 300));
    rig.Step();
    EXPECT_EQ(rig.device.CapturedBytes(), before + 1200);
    rig.device.RequestStop();
    // Nothing twice, nothing lost, nothing stale from the rest of the buffer.
    EXPECT_EQ(LeftSteps(sink->Got()), Range(0, 800));
    CommitFinished(rig.device);
}

TEST(DeviceRecordCapture, APumpHeldBackAWholeRingLongOverrunsTheRingWithoutTearingIt)
{
    ScriptRig rig(16);
    CollectSink* sink = rig.Start(44100, true); // the pump waits at the sink's gate from its first read on
    rig.ticker->Step();
    const int64_t ringFrames = 2 * 44100 + 2048;
    const int perPass = 661;
    int fed = 0;
    for (int pass = 0; pass < 200 && rig.device.State() == Device::StateRunning; ++pass) {
        Feed(rig, Counting(fed, perPass));
        fed += perPass;
        rig.ticker->Step();
    }
    ASSERT_NE(rig.device.State(), Device::StateRunning);
    std::string text;
    ASSERT_TRUE(rig.device.TakeError(text));
    EXPECT_EQ(text, StatusText(Serr::StatusCannotRead));
    // What fitted is there, whole and in order: the frames that did not fit never reached the ring.
    const std::vector<int> got = LeftSteps(sink->Got());
    EXPECT_EQ(static_cast<int64_t>(got.size()), ringFrames);
    EXPECT_EQ(got, Range(0, static_cast<int>(ringFrames)));
    CommitFinished(rig.device);
}

struct FailureCase {
    const char* name;
    bool lost;      // the device went away
    bool lockFails; // its lock is refused
    bool reported;  // an error text follows
};

class DeviceRecordFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DeviceRecordFailure, StopsKeepingWhatWasCaptured)
{
    const FailureCase c = GetParam();
    ScriptRig rig(16);
    CollectSink* sink = rig.Start();
    rig.Step();
    Feed(rig, Counting(0, 300));
    rig.Step();
    rig.backend.SetLost(c.lost);
    rig.backend.SetLockFails(c.lockFails);
    Feed(rig, Counting(300, 10));
    rig.Step();
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
    std::string text;
    EXPECT_EQ(rig.device.TakeError(text), c.reported);
    if (c.reported) {
        EXPECT_EQ(text, StatusText(Serr::StatusNotAvailable));
    }
    EXPECT_EQ(LeftSteps(sink->Got()), Range(0, 300));
    EXPECT_EQ(CommitFinished(rig.device).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceRecordFailure,
                         testing::Values(FailureCase{"DeviceGone", true, false, true},
                                         FailureCase{"LockRefused", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceRecordCapture, TheDcFilterTakesOffASteadyOffset)
{
    ScriptRig rig(16);
    rig.device.SetFilterOffset(true);
    CollectSink* sink = rig.Start();
    rig.Step();
    // A quarter of full scale on the left, nothing on the right, pass after pass.
    std::vector<int16_t> block;
    for (int i = 0; i < 661; ++i) {
        block.push_back(8192);
        block.push_back(0);
    }
    for (int pass = 0; pass < 60; ++pass) {
        Feed(rig, block);
        rig.Step();
    }
    rig.device.RequestStop();
    const std::vector<float> got = sink->Got();
    ASSERT_EQ(got.size(), 60u * 661 * 2);
    const float level = 8192.0f / 32767.0f;
    // The first pass has no estimate yet; each pass moves it 15 % of the way.
    EXPECT_EQ(got[0], level);
    EXPECT_NEAR(got[661 * 2], level * 0.85f, 1e-6f);
    EXPECT_NEAR(got[got.size() - 2], 0.0f, level * 0.001f);
    EXPECT_EQ(got[got.size() - 1], 0.0f);
    CommitFinished(rig.device);
}

TEST(DeviceRecordCapture, TheBufferHoldsTwoSecondsAlsoAt192kHzWith32BitSamples)
{
    ScriptRig rig(32);
    rig.Start(192000);
    ASSERT_TRUE(rig.started);
    // 8 bytes a frame: 3,072,000 bytes, past what 32-bit arithmetic of bytes per second x 2000 can hold.
    EXPECT_EQ(rig.device.BufferBytes(), 192000 * 8 * 2);
    rig.device.RequestStop();
    CommitFinished(rig.device);
}

TEST(DeviceRecordCapture, MonitoringRunsNoPumpAndShowsTheNewestInput)
{
    ScriptRig rig(16);
    ASSERT_TRUE(rig.device.StartMonitor(44100));
    EXPECT_TRUE(rig.device.IsMonitoring());
    rig.Step();
    // More than the ring holds: nobody reads it, so nothing overruns.
    for (int pass = 0; pass < 200; ++pass) {
        Feed(rig, Counting(pass * 661, 661));
        rig.Step();
    }
    EXPECT_EQ(rig.device.State(), Device::StateRunning);
    std::string text;
    EXPECT_FALSE(rig.device.TakeError(text));
    std::vector<float> last(Device::kLastFrames * 2);
    ASSERT_TRUE(rig.device.GetLastFrames(last.data()));
    EXPECT_EQ(LeftSteps(last), Range(200 * 661 - Device::kLastFrames, Device::kLastFrames));
    rig.device.RequestStop();
    EXPECT_FALSE(rig.device.IsMonitoring());
    // The monitor chain is handed over like a record chain, once; it commits nothing.
    DeviceRecordTrain* chain = rig.device.TakeFinishedChain();
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(chain->Monitor());
    EXPECT_EQ(chain->Commit(), 0);
    chain->Release();
    EXPECT_EQ(rig.device.TakeFinishedChain(), nullptr);
}

} // namespace
