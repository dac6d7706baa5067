// The request protocol of the device thread, on a stepped beat: every request from every state as a table of
// what the device thread ran and the state it left; requests equal to the state, errors inside a pass, the
// queries of a stopped device and shutting down a running one. Then the playback device's latency settings.
#include "PlaybackFixtures.h"

#include "engine/Serr.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PlaybackTest;

namespace {

// A device whose steps only record themselves and move the state as the protocol says.
class FakeDevice : public Device {
public:
    // The device takes ownership of the ticker, while the tests keep the raw pointer to step it.
    // The thread starts in this constructor because its steps are virtual: by now the overrides
    // below are in place and the log and counters are initialised.
    FakeDevice(SxAudio::AudioBackend& backend, SxAudio::SteppedTicker* ticker)
        : Device(backend, std::unique_ptr<SxAudio::ServiceTicker>(ticker))
    {
        StartThread();
    }
    // Ends the thread while the overrides and calls_ still exist; from the base destructor the
    // steps would no longer reach this class.
    ~FakeDevice() override { EndThread(); }

    // Empties the log as it hands it over, so each check sees just the steps recorded since the
    // last take.
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard held(lock_);
        return std::exchange(calls_, {});
    }
    // Changes the state without running a step, so a case can begin in any state with an empty
    // log.
    void Force(int state)
    {
        std::lock_guard held(lock_);
        state_ = state;
    }
    int Passes()
    {
        std::lock_guard held(lock_);
        return passes_;
    }
    // Arms a single failure for the next ServiceTimer. 0 stands for none, so the status must not
    // be 0.
    void FailNextPass(int status)
    {
        std::lock_guard held(lock_);
        failure_ = status;
    }

protected:
    double StreamTime() override { return 1.5; }
    double ChainPosition() override { return 2.5; }
    void ServiceTimer() override
    {
        // Counted before the throw, so a failing pass counts as well. The exchange below clears
        // failure_ while throwing, which lets the following pass run normally.
        ++passes_;
        if (failure_)
            throw Serr::Exception(std::exchange(failure_, 0));
    }
    void OpenDevice() override
    {
        calls_.push_back("open");
        state_ = StateOpen;
    }
    void StopDevice() override
    {
        calls_.push_back("stop");
        // Stopping a closed device opens it, which is where the pair stop, open in the request
        // table comes from.
        if (state_ == StateClosed)
            OpenDevice();
        else
            state_ = StateOpen;
    }
    void StartDevice() override
    {
        calls_.push_back("start");
        state_ = StateRunning;
    }
    // Leaves state_ alone, so the mode rows of the table end in the state they began in.
    void ApplyMode() override
    {
        calls_.push_back("mode");
        mode_ = pendingMode_;
    }
    // Records a close even when the device is closed already, which lets the shutdown test see
    // both.
    void CloseDevice() override
    {
        calls_.push_back("close");
        state_ = StateClosed;
    }
    void AttachTrain(Train* chain) override
    {
        calls_.push_back("attach");
        Retire(chain);
    }

private:
    std::vector<std::string> calls_;
    int passes_ = 0;
    int failure_ = 0;
};

// The states are plain numbers here: 0 closed, 1 open, 2 running. The calls are compared in order,
// not as a set.
struct RequestCase {
    int from;
    const char* request;
    std::vector<std::string> calls;
    int to;
};

// Member order matters: backend is built from clock, and device from backend and ticker.
// Destruction runs the other way, so the device and its thread go first. The device owns ticker,
// so the rig must not delete it.
struct ProtocolRig {
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend{clock, {}};
    SxAudio::SteppedTicker* ticker = new SxAudio::SteppedTicker;
    FakeDevice device{backend, ticker};
};

// An unlisted name posts nothing. Mode 1 differs from the mode 0 of a new device, so that request
// is not dropped as equal to the current one.
void Post(FakeDevice& device, const std::string& request)
{
    if (request == "close")
        device.RequestClose();
    else if (request == "stop")
        device.RequestStop();
    else if (request == "start")
        device.StartTrain(nullptr);
    else if (request == "mode")
        device.RequestMode(1);
}

TEST(DeviceProtocol, EachRequestFromEachState)
{
    // A start always passes through the open state: from 2 it stops first, from 0 the stop does
    // the opening, and from 1 it attaches at once. Asking for the state the device is already in,
    // as close from 0 or stop from 1, runs no step.
    const RequestCase cases[] = {
        {0, "close", {}, 0},
        {0, "stop", {"stop", "open"}, 1},
        {0, "start", {"stop", "open", "attach", "start"}, 2},
        {0, "mode", {"mode"}, 0},
        {1, "close", {"close"}, 0},
        {1, "stop", {}, 1},
        {1, "start", {"attach", "start"}, 2},
        {1, "mode", {"mode"}, 1},
        {2, "close", {"close"}, 0},
        {2, "stop", {"stop"}, 1},
        {2, "start", {"stop", "attach", "start"}, 2},
        {2, "mode", {"mode"}, 2},
    };
    for (const RequestCase& c : cases) {
        // A new rig for every case restores mode 0; on a shared one the second mode request would
        // find mode 1 already set and run nothing.
        ProtocolRig rig;
        rig.device.Force(c.from);
        Post(rig.device, c.request);
        // Nothing waits here, so the check relies on the request having been carried out when Post
        // returns.
        EXPECT_EQ(rig.device.TakeCalls(), c.calls) << c.from << " " << c.request;
        EXPECT_EQ(rig.device.State(), c.to) << c.from << " " << c.request;
    }
}

TEST(DeviceProtocol, TheCurrentModeIsNotPostedAgain)
{
    ProtocolRig rig;
    rig.device.RequestMode(0);
    EXPECT_TRUE(rig.device.TakeCalls().empty());
    rig.device.RequestMode(3);
    EXPECT_EQ(rig.device.TakeCalls(), std::vector<std::string>{"mode"});
    EXPECT_EQ(rig.device.Mode(), 3);
    rig.device.RequestMode(3);
    EXPECT_TRUE(rig.device.TakeCalls().empty());
}

TEST(DeviceProtocol, OnlyARunningDeviceHasAPositionAndPasses)
{
    ProtocolRig rig;
    EXPECT_EQ(rig.device.Position(), 0.0);
    EXPECT_EQ(rig.device.PositionFrames(), -1);
    std::vector<float> frames(4096);
    EXPECT_FALSE(rig.device.GetLastFrames(frames.data()));
    // A beat on a device that is not running must not reach ServiceTimer.
    rig.ticker->Step();
    EXPECT_EQ(rig.device.Passes(), 0);

    rig.device.Force(Device::StateRunning);
    EXPECT_EQ(rig.device.Position(), 2.5);
    // The chain position of 2.5 s at 44100 Hz: 2.5 * 44100 = 110250. The stream time of 1.5 s
    // plays no part in it.
    EXPECT_EQ(rig.device.PositionFrames(), 110250);
    rig.ticker->Step();
    rig.ticker->Step();
    EXPECT_EQ(rig.device.Passes(), 2);
}

TEST(DeviceProtocol, AFailureInAPassIsTakenOnceAndTheThreadGoesOn)
{
    ProtocolRig rig;
    rig.device.Force(Device::StateRunning);
    std::string text = "untouched";
    // Without an error the caller's text stays as it was.
    EXPECT_FALSE(rig.device.TakeError(text));
    EXPECT_EQ(text, "untouched");
    rig.device.FailNextPass(Serr::StatusCannotRead);
    rig.ticker->Step();
    ASSERT_TRUE(rig.device.TakeError(text));
    EXPECT_EQ(text, StatusText(Serr::StatusCannotRead));
    EXPECT_FALSE(rig.device.TakeError(text));
    rig.ticker->Step();
    // The failing pass and the one after it make two; the stop request then shows that the thread
    // still serves requests.
    EXPECT_EQ(rig.device.Passes(), 2);
    rig.device.RequestStop();
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
}

TEST(DeviceProtocol, ShutdownClosesARunningDeviceAndEndsTheThread)
{
    ProtocolRig rig;
    rig.device.Force(Device::StateRunning);
    rig.device.Shutdown();
    // The terminate request closes, and the end of the thread closes once more (nothing left then).
    EXPECT_EQ(rig.device.TakeCalls(), (std::vector<std::string>{"close", "close"}));
    EXPECT_EQ(rig.device.State(), Device::StateClosed);
    rig.device.Shutdown(); // nothing left to end
}

// ---- the playback device's latency ----

TEST(DevicePlayLatency, IsRoundedToTheMillisecondWithinItsLimits)
{
    // Values outside 100 to 2000 ms are clamped, the others become whole milliseconds: 0.4444 s is
    // 444.4 ms and gives 444.
    const std::pair<double, int> cases[] = {{0.05, 100}, {5.0, 2000}, {0.7, 700}, {0.4444, 444}, {0.1004, 100}};
    for (const auto& [seconds, ms] : cases) {
        Rig rig(16);
        rig.device.SetLatency(seconds);
        EXPECT_EQ(rig.device.LatencyMs(), ms) << seconds;
        EXPECT_DOUBLE_EQ(rig.device.GetLatency(), ms * 0.001);
    }
}

TEST(DevicePlayLatency, TheFillTargetIsTwoThirdsOfItInWholeFrames)
{
    struct Case {
        double latency;
        bool emulated;
        int bits;
        int targetFrames;
        int latencyAfter;
    };
    // Both divisions drop the fraction: 700 * 2 / 3 gives 466 ms, and 466 * 44100 / 1000 gives
    // 20550 frames. The emulated rows differ in what is raised: 100 ms becomes a latency of 600,
    // while 450 stays and just its target goes up.
    const Case cases[] = {
        {0.7, false, 16, 20550, 700},  // 466 ms of 44100 Hz
        {0.6, false, 32, 17640, 600},  // 400 ms
        {0.1, false, 16, 2910, 100},   // 66 ms
        {2.0, false, 24, 44100, 2000}, // at most 1000 ms
        {0.1, true, 16, 17640, 600},   // an emulated driver needs 600 ms
        {0.45, true, 16, 17640, 450},  // 300 ms, raised to 400 ms
    };
    for (const Case& c : cases) {
        auto sound = RampDocument(44100, 2, 44100);
        TestWindow window(*sound);
        SxAudio::ClockedOptions options;
        options.emulated = c.emulated;
        Rig rig(c.bits, options);
        rig.device.SetLatency(c.latency);
        ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
        EXPECT_EQ(rig.device.FillTargetBytes(), c.targetFrames * 2 * c.bits / 8) << c.latency;
        // The buffer is 55125 frames, 1.25 s at 44100 Hz, whatever the latency; only the fill
        // target follows the setting.
        EXPECT_EQ(rig.device.BufferBytes(), 55125 * 2 * c.bits / 8);
        EXPECT_EQ(rig.device.LatencyMs(), c.latencyAfter);
        rig.device.RequestStop();
    }
}

TEST(DevicePlayLatency, ChangingItReopensAnOpenDevice)
{
    auto sound = RampDocument(44100, 2, 44100);
    TestWindow window(*sound);
    Rig rig(16);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    rig.Run(60);
    rig.device.SetLatency(0.3);
    // Closing stops playback; a playback device without a chain stays closed until the next start.
    EXPECT_EQ(rig.device.State(), Device::StateClosed);
    EXPECT_FALSE(sound->IsPlaying());
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    // Two thirds of 300 ms are 200 ms, or 8820 frames of 4 bytes (two channels of 16 bits).
    EXPECT_EQ(rig.device.FillTargetBytes(), 8820 * 4);
}

TEST(DevicePlayStart, AChainWithNothingToPlayDoesNotStart)
{
    auto sound = RampDocument(44100, 2, 44100);
    sound->SetStart(100);
    sound->SetFinish(100);
    TestWindow window(*sound);
    Rig rig(16);
    // Equal markers leave the selection empty. The refused start still leaves the device open, not
    // closed.
    EXPECT_FALSE(rig.device.StartTrain(PlayChain(window, &rig.device, DevicePlayer::ModeSelection)));
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
    EXPECT_FALSE(sound->IsPlaying());
}

TEST(DevicePlayStart, WithDelayedStartTheFirstPassStartsOrStops)
{
    auto sound = RampDocument(44100, 2, 44100);
    TestWindow window(*sound);
    Rig rig(16);
    rig.device.SetDelayStart(true);
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device)));
    // With the delay set, StartTrain succeeds before a byte is written; the first step does the
    // filling.
    EXPECT_EQ(rig.device.GetCounters().written, 0);
    rig.Step();
    EXPECT_GT(rig.device.GetCounters().written, 0);
    EXPECT_EQ(rig.device.State(), Device::StateRunning);
    rig.device.RequestStop();

    sound->SetStart(100);
    sound->SetFinish(100);
    // The same empty selection that fails an immediate start is accepted here, since it is the
    // first pass that finds nothing to play and leaves the device open.
    ASSERT_TRUE(rig.device.StartTrain(PlayChain(window, &rig.device, DevicePlayer::ModeSelection)));
    rig.Step();
    EXPECT_EQ(rig.device.State(), Device::StateOpen);
}

} // namespace
