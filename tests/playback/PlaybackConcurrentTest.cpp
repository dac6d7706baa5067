// The playback device end to end on virtual time: a document holding a frame-index ramp is played through the
// play chain into the loopback device, and what comes back on the loopback input is the same ramp shifted by a
// constant. Speed, rewind, mono sources, the end of a sound, an underrun, a device that goes away, a refused
// format, an edit of the playing document and a refused thread holder, with the device thread and the prefetch
// worker running for real.
#include "PlaybackFixtures.h"

#include "engine/Serr.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace PlaybackTest;

namespace {

constexpr int kPlaybackRate = 44100;

// The shift of the first ramp frame (value 1/2^17) in the capture: frame k of the document is at capture k + shift.
int64_t ShiftOf(const std::vector<float>& samples)
{
    const int64_t first = FirstSound(samples);
    return first < 0 ? -1 : first - 1;
}

struct RampCase {
    const char* name;
    int channels;
    int bits;
    float tolerance; // in units of the captured sample: 1 LSB at 16 bits
};

class RampThrough : public testing::TestWithParam<RampCase> {};

TEST_P(RampThrough, ComesBackShiftedByAConstant)
{
    const RampCase c = GetParam();
    const int64_t frames = kPlaybackRate; // 1 s
    auto sound = RampDocument(frames, c.channels, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(c.bits);
    rig.Listen(kPlaybackRate, c.bits);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    rig.RunUntilStopped(3000);
    rig.Run(300); // the loopback delay

    const float scale = c.bits == 16 ? 32767.0f : 1.0f;
    // The first frame whose stored sample is not zero (frame 1 in floats, a later one in 16 bits).
    int64_t audible = 1;
    while (c.bits == 16 && std::nearbyint(RampValue(audible) * scale) == 0.0f)
        ++audible;
    const int64_t shift = FirstSound(rig.got.left) - audible;
    ASSERT_GE(shift, 0);
    ASSERT_GE(static_cast<int64_t>(rig.got.left.size()), shift + frames);
    int64_t wrong = 0;
    for (int64_t k = 0; k < frames; ++k) {
        const float expected = RampValue(k) * scale;
        const float left = rig.got.left[shift + k];
        const float right = rig.got.right[shift + k];
        const float expectedRight = c.channels == 1 ? expected : -expected;
        if (std::fabs(left - expected) > c.tolerance || std::fabs(right - expectedRight) > c.tolerance)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // Silence after the end of the sound.
    EXPECT_EQ(rig.got.left[shift + frames], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, RampThrough,
                         testing::Values(RampCase{"Float32Stereo", 2, 32, 0.0f}, RampCase{"Int16Stereo", 2, 16, 1.0f},
                                         RampCase{"Float32Mono", 1, 32, 0.0f}, RampCase{"Int16Mono", 1, 16, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Int24 captures the 24-bit value: compare against the scaled ramp.
TEST(Playback, TwentyFourBitsCarryTheRampWithinOneStep)
{
    auto sound = RampDocument(kPlaybackRate / 2, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(24);
    rig.Listen(kPlaybackRate, 24);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    rig.RunUntilStopped(3000);
    rig.Run(300);
    const int64_t shift = ShiftOf(rig.got.left);
    ASSERT_GE(shift, 0);
    for (int64_t k = 0; k < kPlaybackRate / 2; k += 97)
        ASSERT_NEAR(rig.got.left[shift + k], RampValue(k) * 8388607.0f, 1.0f) << k;
}

TEST(Playback, DoubleSpeedHalvesTheTimeAndSkipsEveryOtherFrame)
{
    const int64_t frames = 2 * kPlaybackRate;
    auto sound = RampDocument(frames, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(32);
    rig.device.SetSpeed(2000);
    rig.Listen(kPlaybackRate, 32);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    const double ms = rig.RunUntilStopped(5000);
    EXPECT_GE(ms, 1000.0);
    EXPECT_LE(ms, 1000.0 + 3 * Device::kTimerPeriodMs);
    rig.Run(300);
    const int64_t first = FirstSound(rig.got.left);
    ASSERT_GE(first, 0);
    // The first non-zero output frame is document frame 2.
    for (int64_t k = 0; k < frames / 2 - 1; ++k)
        ASSERT_EQ(rig.got.left[first + k], RampValue(2 * (k + 1))) << k;
}

TEST(Playback, RewindPlaysADescendingRamp)
{
    const int64_t frames = kPlaybackRate;
    auto sound = RampDocument(frames, 2, kPlaybackRate);
    sound->SetCursorPosition(frames);
    TestWindow window(*sound);
    Rig rig(32);
    rig.device.RequestMode(DevicePlay::ModeRewind);
    rig.Listen(kPlaybackRate, 32);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    rig.RunUntilStopped(3000);
    rig.Run(300);
    const int64_t first = FirstSound(rig.got.left);
    ASSERT_GE(first, 0);
    for (int64_t k = 0; k < frames - 1; ++k)
        ASSERT_EQ(rig.got.left[first + k], RampValue(frames - 1 - k)) << k;
    EXPECT_EQ(rig.got.left[first + frames - 1], 0.0f); // frame 0 is silent, and so is what follows
}

TEST(Playback, ASoundEndsByItselfWhenEverythingWrittenWasHeard)
{
    const int64_t frames = 2 * kPlaybackRate;
    auto sound = RampDocument(frames, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(16);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    EXPECT_TRUE(sound->IsPlaying());
    const double ms = rig.RunUntilStopped(5000);
    EXPECT_GE(ms, 2000.0);
    EXPECT_LE(ms, 2000.0 + 2 * Device::kTimerPeriodMs);
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
    EXPECT_EQ(rig.device.StopPosition(), frames);
    std::string error;
    EXPECT_FALSE(rig.device.TakeError(error));
    const DevicePlay::Counters counters = rig.device.GetCounters();
    EXPECT_GE(counters.played, counters.written);
    EXPECT_EQ(counters.written, frames * 4); // the silence after the end is not counted
    // The finished chain waits for the requesting thread, which takes it once; releasing it lets the document go.
    EXPECT_TRUE(sound->IsPlaying());
    Train* finished = rig.device.TakeFinishedChain();
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(rig.device.TakeFinishedChain(), nullptr);
    finished->Release();
    EXPECT_FALSE(sound->IsPlaying());
}

TEST(Playback, StopPositionIsTheFrameHeardAtTheStop)
{
    auto sound = RampDocument(5 * kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(16);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    EXPECT_EQ(rig.device.StopPosition(), 0);
    rig.Run(1005); // 67 passes
    const int64_t heard = rig.device.PositionFrames();
    EXPECT_NEAR(static_cast<double>(heard), 67 * 15 * 44.1, 44.1 * 20);
    rig.device.RequestStop();
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
    EXPECT_NEAR(static_cast<double>(rig.device.StopPosition()), static_cast<double>(heard), 1.0);
    EXPECT_EQ(rig.device.PositionFrames(), -1);
    EXPECT_EQ(rig.device.Position(), 0.0);
    EXPECT_FALSE(sound->IsPlaying());
}

TEST(Playback, AStallLongerThanTheFillTargetResynchronisesAndPlaysOn)
{
    auto sound = RampDocument(4 * kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(32);
    rig.Listen(kPlaybackRate, 32);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    rig.Run(300);
    rig.clock.AdvanceMs(600); // the device thread misses 40 passes
    rig.Run(300);
    const DevicePlay::Counters afterStall = rig.device.GetCounters();
    EXPECT_EQ(rig.device.State(), Device::StateRunning);
    rig.RunUntilStopped(8000);
    rig.Run(300);
    std::string error;
    EXPECT_FALSE(rig.device.TakeError(error));
    EXPECT_LE(afterStall.played, afterStall.written);

    // Every document frame is heard once and in order; the stall is a gap of silence, not a jump.
    const auto& left = rig.got.left;
    const int64_t first = FirstSound(left);
    ASSERT_GE(first, 0);
    int64_t next = 1;
    int64_t gap = 0;
    int64_t longestGap = 0;
    for (size_t i = static_cast<size_t>(first); i < left.size() && next < 4 * kPlaybackRate; ++i) {
        if (left[i] == 0.0f) {
            longestGap = std::max(longestGap, ++gap);
            continue;
        }
        gap = 0;
        ASSERT_EQ(left[i], RampValue(next)) << "capture " << i;
        ++next;
    }
    EXPECT_EQ(next, 4 * kPlaybackRate);
    EXPECT_GE(longestGap, kPlaybackRate / 10); // at least the 200 ms the device played past the queue
}

TEST(Playback, ADeviceThatGoesAwayStopsWithAnError)
{
    auto sound = RampDocument(5 * kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(16);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    rig.Run(300);
    rig.backend.Disconnect();
    rig.Step();
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
    std::string error;
    ASSERT_TRUE(rig.device.TakeError(error));
    EXPECT_EQ(error, StatusText(Serr::StatusNotAvailable));
    EXPECT_FALSE(rig.device.TakeError(error));
    rig.device.ReleaseFinishedChains();
    EXPECT_FALSE(sound->IsPlaying());
    // A new start fails cleanly: the device cannot be opened.
    EXPECT_FALSE(rig.device.StartTrain(PlayChain(window, &rig.device)));
}

TEST(Playback, ARefusedFormatIsReportedWithTheDevicesReason)
{
    auto sound = RampDocument(kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(24);
    rig.backend.RefuseBits(24);
    EXPECT_FALSE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    std::string error;
    ASSERT_TRUE(rig.device.TakeError(error));
    EXPECT_NE(error.find("24 bits"), std::string::npos) << error;
    EXPECT_NE(rig.device.State(), Device::StateRunning);
    EXPECT_FALSE(sound->IsPlaying());
}

TEST(Playback, AnEditOfThePlayingDocumentStopsThePlayerFirst)
{
    auto sound = RampDocument(5 * kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(16);
    StopTransport transport(rig.device);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    rig.Run(150);
    sound->SetStart(0);
    sound->SetFinish(kPlaybackRate);
    sound->Delete(false);
    EXPECT_EQ(transport.stops, 1);
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(sound->TotalLength(), 4 * kPlaybackRate);
    rig.Step();
}

TEST(Playback, APlayerTheDocumentRefusesDoesNotPlay)
{
    auto sound = RampDocument(kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    struct Idle : AudioEditor::ThreadHolder {
        void Stop() override {}
    } others[AudioEditor::kMaxThreadHolders];
    for (auto& other : others)
        ASSERT_TRUE(sound->AddThreadHolder(&other));
    Rig rig(16);
    EXPECT_FALSE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    std::string error;
    ASSERT_TRUE(rig.device.TakeError(error));
    EXPECT_EQ(error, StatusText(Serr::StatusNotAvailable));
    EXPECT_NE(rig.device.State(), Device::StateRunning);
    for (auto& other : others)
        sound->RemoveThreadHolder(&other);
}

TEST(Playback, LastFramesStartWithSilenceAndFollowWhatIsHeard)
{
    auto sound = RampDocument(5 * kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(32);
    std::vector<float> frames(2 * Device::kLastFrames, 1.0f);
    EXPECT_FALSE(rig.device.GetLastFrames(frames.data()));
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    ASSERT_TRUE(rig.device.GetLastFrames(frames.data()));
    EXPECT_EQ(std::count(frames.begin(), frames.end(), 0.0f), static_cast<long>(frames.size()));
    rig.Run(495); // 33 passes
    ASSERT_TRUE(rig.device.GetLastFrames(frames.data()));
    // The newest frame handed out is the one heard: about 0.5 s into the ramp.
    const float newest = frames[frames.size() - 2];
    EXPECT_NEAR(newest * 131072.0f, 495 * 44.1, 44.1 * 20);
    EXPECT_EQ(frames[frames.size() - 2] - frames[frames.size() - 4], RampValue(1));
}

TEST(Playback, VolumeAndBalanceChangeWhilePlayingFromAnotherThread)
{
    auto sound = RampDocument(3 * kPlaybackRate, 2, kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(32);
    rig.Listen(kPlaybackRate, 32);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) {
            rig.device.SetVolume(i % 2 ? 0.25 : 0.75);
            rig.device.SetBalance(i % 3 ? 0.0 : 0.5);
            std::this_thread::yield();
        }
    });
    rig.Run(600);
    done.store(true);
    setter.join();
    rig.device.SetVolume(0.5);
    rig.device.SetBalance(-0.5); // the right side at half of the volume
    rig.RunUntilStopped(5000);
    rig.Run(300);
    // The end of the sound was written with the last levels.
    const auto& left = rig.got.left;
    const auto& right = rig.got.right;
    const int64_t last = static_cast<int64_t>(left.size()) - 1;
    int64_t end = last;
    while (end > 0 && left[end] == 0.0f)
        --end;
    ASSERT_GT(end, 0);
    EXPECT_EQ(left[end], 0.5f * RampValue(3 * kPlaybackRate - 1));
    EXPECT_EQ(right[end], -0.25f * RampValue(3 * kPlaybackRate - 1));
}

TEST(Playback, ModesChangeWhileTheWorkerReads)
{
    auto sound = RampDocument(6 * kPlaybackRate, 2, kPlaybackRate);
    sound->SetCursorPosition(3 * kPlaybackRate);
    TestWindow window(*sound);
    Rig rig(16);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device, DevicePlayer::ModeCursorToEnd)));
    const int modes[] = {DevicePlay::ModeFast, DevicePlay::ModePaused, DevicePlay::ModeRewind,
                         DevicePlay::ModePlay, DevicePlay::ModePaused, DevicePlay::ModePlay,
                         DevicePlay::ModeFast, DevicePlay::ModeRewind};
    int64_t previous = rig.device.PositionFrames();
    for (int mode : modes) {
        rig.device.RequestMode(mode);
        EXPECT_EQ(rig.device.Mode(), mode);
        rig.Run(150);
        const int64_t now = rig.device.PositionFrames();
        if (mode == DevicePlay::ModePaused)
            EXPECT_EQ(now, previous) << "paused";
        else if (mode == DevicePlay::ModeRewind)
            EXPECT_LT(now, previous) << "rewind";
        else
            EXPECT_GT(now, previous) << mode;
        previous = now;
    }
    std::string error;
    EXPECT_FALSE(rig.device.TakeError(error)) << error;
    rig.device.RequestStop();
}

} // namespace

namespace {

// At 192 kHz a queue of a whole second spans more than the 25 blocks the ring of times used to hold: the map is
// sized from the fill target, so the position heard never jumps ahead of what is heard.
TEST(Playback, AtHighRatesThePositionFollowsWhatIsHeardAcrossTheWholeQueue)
{
    constexpr int rate = 192000;
    auto sound = RampDocument(4 * rate, 2, rate);
    TestWindow window(*sound);
    Rig rig(32);
    rig.device.SetLatency(2.0);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    EXPECT_EQ(rig.device.FillTargetBytes(), rate * 8);
    for (int pass = 1; pass <= 150; ++pass) {
        rig.Step();
        const double heard = pass * 0.015 * rate;
        ASSERT_NEAR(static_cast<double>(rig.device.PositionFrames()), heard, 1024) << pass;
    }
}

} // namespace
