// Recording end to end on virtual time: a document player plays a frame-index ramp into the loopback device, the
// recording device captures it 100 ms later and its pump writes it into another document through a recorder. What
// the document holds afterwards is checked against the ramp: every recorded frame tells which played frame it was.
// The bounded, looping and unbounded modes, a bounded recording stopped early, mono sources, a recording that never
// started, level-activated recording with its prebuffer and time-stamp cue, a device that goes away, and a document
// that is edited or closed while it is being recorded. And the null device's generated input in every sample
// format.
#include "RecordFixtures.h"

#include "engine/Serr.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace RecordTest;

namespace {

constexpr int kRecordRate = 44100;
constexpr float kStep = 1.0f / 131072.0f; // one ramp frame

// The played ramp's index of a recorded left sample; -1 for a sample that is not on the ramp.
int64_t RampIndex(float left)
{
    const double index = static_cast<double>(left) * 131072.0;
    return index >= 1.0 && index == std::floor(index) ? static_cast<int64_t>(index) : -1;
}

// Frames first..first+count of an interleaved stereo document are consecutive frames of the played ramp.
::testing::AssertionResult IsRamp(const std::vector<float>& frames, int64_t first, int64_t count)
{
    if (count <= 0)
        return ::testing::AssertionFailure() << "no frames";
    const int64_t start = RampIndex(frames[first * 2]);
    if (start < 0)
        return ::testing::AssertionFailure() << "frame " << first << " is " << frames[first * 2];
    for (int64_t k = 0; k < count; ++k) {
        const float left = frames[(first + k) * 2];
        const float right = frames[(first + k) * 2 + 1];
        if (left != RampValue(start + k) || right != -left)
            return ::testing::AssertionFailure() << "frame " << first + k << " is " << left << ", " << right
                                                 << " instead of ramp frame " << start + k;
    }
    return ::testing::AssertionSuccess();
}

// Frames first..first+count all hold `left` and its negation.
::testing::AssertionResult Holds(const std::vector<float>& frames, int64_t first, int64_t count, float left)
{
    for (int64_t k = first; k < first + count; ++k) {
        if (frames[k * 2] != left || frames[k * 2 + 1] != -left)
            return ::testing::AssertionFailure() << "frame " << k << " is " << frames[k * 2] << " instead of " << left;
    }
    return ::testing::AssertionSuccess();
}

ControlSet Settings(int mode, bool setFinish)
{
    ControlSet settings;
    settings.recordMode = mode;
    settings.recordSetFinish = setFinish;
    return settings;
}

// A played document and a recorded one with its window; the rig comes last so that it goes first.
struct Session {
    explicit Session(int64_t targetFrames, int64_t start, int64_t finish)
        : source(PlaybackTest::RampDocument(10 * kRecordRate, 2, kRecordRate)), playWindow(*source),
          target(ConstantDocument(targetFrames, 2.0f)), window(*target)
    {
        target->SetStart(start);
        target->SetFinish(finish);
    }

    DeviceRecorder* Record(const ControlSet& settings, bool level = false)
    {
        DeviceRecorder* recorder =
            level ? new DeviceThresholdRecorder(window, settings) : new DeviceRecorder(window, settings);
        started = rig.record.StartTrain(new DeviceRecordTrain(recorder, &rig.record));
        return recorder;
    }

    // Takes the one finished chain, commits it and releases it; answers the commit's status and the frames the
    // recorder wrote.
    int Commit(int64_t* written = nullptr)
    {
        DeviceRecordTrain* chain = rig.record.TakeFinishedChain();
        if (!chain)
            return -1;
        auto* recorder = dynamic_cast<DeviceRecorder*>(chain->Sink());
        const int status = chain->Commit();
        if (written)
            *written = recorder->FramesWritten();
        chain->Release();
        return rig.record.TakeFinishedChain() ? -2 : status;
    }

    std::unique_ptr<AudioEditor> source;
    PlaybackTest::TestWindow playWindow;
    std::unique_ptr<AudioEditor> target;
    TestRecorderWindow window;
    RecordRig rig;
    bool started = false;
};

TEST(Record, BoundedFillsTheSelectionStopsByItselfAndIsOneUndoableStep)
{
    Session s(kRecordRate, 10000, 30000);
    s.rig.PlayRamp(s.playWindow);
    s.Record(Settings(ControlSet::RecordBounded, true));
    ASSERT_TRUE(s.started);
    EXPECT_TRUE(s.target->IsRecording());
    s.rig.Run(150);
    // While recording, readers of the document see the recording in place of the selection, and the device's
    // position is where the next frame goes.
    const std::vector<float> during = FramesOf(*s.target);
    EXPECT_NE(RampIndex(during[10000 * 2]), -1);
    const int64_t at = s.rig.record.PositionFrames();
    EXPECT_GT(at, 10000);
    EXPECT_LE(at, 30000);

    s.rig.RunUntilRecordStops(3000);
    EXPECT_EQ(s.rig.record.State(), Device::StateOpen);
    std::string text;
    EXPECT_FALSE(s.rig.record.TakeError(text)) << text;
    EXPECT_EQ(s.Commit(), Serr::StatusOk);
    EXPECT_FALSE(s.target->IsRecording());

    const std::vector<float> after = FramesOf(*s.target);
    ASSERT_EQ(s.target->TotalLength(), kRecordRate);
    EXPECT_TRUE(Holds(after, 0, 10000, 2.0f));
    EXPECT_TRUE(IsRamp(after, 10000, 20000));
    EXPECT_TRUE(Holds(after, 30000, kRecordRate - 30000, 2.0f));
    EXPECT_EQ(s.target->GetStart(), 10000);
    EXPECT_EQ(s.target->GetFinish(), 30000);
    ASSERT_EQ(s.target->UndoCount(), 1u);
    EXPECT_STREQ(s.target->GetUndoName(0), InterfaceText(Text::Record));
    EXPECT_TRUE(s.target->IsModified());
    EXPECT_EQ(s.window.updates, std::vector<int>{DeviceRecorder::UpdateCommit});
    s.target->Undo();
    EXPECT_TRUE(Holds(FramesOf(*s.target), 0, kRecordRate, 2.0f));
}

struct EarlyStopCase {
    const char* name;
    bool setFinish;
};

class BoundedStoppedEarly : public testing::TestWithParam<EarlyStopCase> {};

TEST_P(BoundedStoppedEarly, KeepsTheSelectionsLengthWithSilenceAndMovesTheFinishOnlyWhenAsked)
{
    const EarlyStopCase c = GetParam();
    Session s(2 * kRecordRate, 10000, 60000);
    s.rig.PlayRamp(s.playWindow);
    s.Record(Settings(ControlSet::RecordBounded, c.setFinish));
    s.rig.Run(450);
    s.rig.record.RequestStop();
    int64_t written = 0;
    EXPECT_EQ(s.Commit(&written), Serr::StatusOk);
    ASSERT_GT(written, 10000);
    ASSERT_LT(written, 50000);
    const std::vector<float> after = FramesOf(*s.target);
    ASSERT_EQ(s.target->TotalLength(), 2 * kRecordRate);
    EXPECT_TRUE(Holds(after, 0, 10000, 2.0f));
    EXPECT_TRUE(IsRamp(after, 10000, written));
    EXPECT_TRUE(Holds(after, 10000 + written, 50000 - written, 0.0f));
    EXPECT_TRUE(Holds(after, 60000, 2 * kRecordRate - 60000, 2.0f));
    EXPECT_EQ(s.target->GetStart(), 10000);
    EXPECT_EQ(s.target->GetFinish(), c.setFinish ? 10000 + written : 60000);
    EXPECT_EQ(s.target->UndoCount(), 1u);
    EXPECT_EQ(s.window.updates, std::vector<int>{DeviceRecorder::UpdateCommit});
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedStoppedEarly,
                         testing::Values(EarlyStopCase{"SetFinish", true}, EarlyStopCase{"KeepFinish", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The selection holds the newest `length` recorded frames, wrapped: reading it from just after the newest frame
// gives consecutive ramp frames that end with it.
::testing::AssertionResult IsWrappedRamp(const std::vector<float>& frames, int64_t first, int64_t length)
{
    int64_t newest = first;
    for (int64_t k = first; k < first + length; ++k) {
        if (frames[k * 2] > frames[newest * 2])
            newest = k;
    }
    const int64_t last = RampIndex(frames[newest * 2]);
    for (int64_t j = 0; j < length; ++j) {
        const int64_t k = first + (newest - first + 1 + j) % length;
        if (frames[k * 2] != RampValue(last - length + 1 + j) || frames[k * 2 + 1] != -frames[k * 2])
            return ::testing::AssertionFailure() << "frame " << k << " is " << frames[k * 2];
    }
    return ::testing::AssertionSuccess();
}

TEST(Record, LoopingWrapsToTheSelectionsStartAndKeepsTheDocumentsLength)
{
    Session s(kRecordRate, 5000, 25000);
    s.rig.PlayRamp(s.playWindow);
    DeviceRecorder* recorder = s.Record(Settings(ControlSet::RecordBoundedLoop, true));
    s.rig.Run(1200); // more than twice the selection
    EXPECT_EQ(s.rig.record.State(), Device::StateRunning);
    EXPECT_LT(recorder->FramesWritten(), 20000);
    s.rig.record.RequestStop();
    EXPECT_EQ(s.Commit(), Serr::StatusOk);
    const std::vector<float> after = FramesOf(*s.target);
    ASSERT_EQ(s.target->TotalLength(), kRecordRate);
    EXPECT_TRUE(Holds(after, 0, 5000, 2.0f));
    EXPECT_TRUE(IsWrappedRamp(after, 5000, 20000));
    EXPECT_TRUE(Holds(after, 25000, kRecordRate - 25000, 2.0f));
    EXPECT_EQ(s.target->GetFinish(), 25000);
    EXPECT_EQ(s.target->UndoCount(), 1u);
}

// Looping over an empty selection would never fill and never end: the whole sound is looped instead.
TEST(Record, LoopingWithAnEmptySelectionLoopsOverTheWholeSound)
{
    Session s(30000, 12345, 12345);
    s.rig.PlayRamp(s.playWindow);
    DeviceRecorder* recorder = s.Record(Settings(ControlSet::RecordBoundedLoop, false));
    EXPECT_EQ(recorder->RegionStart(), 0);
    EXPECT_EQ(recorder->RegionFinish(), 30000);
    s.rig.Run(1000);
    s.rig.record.RequestStop();
    EXPECT_EQ(s.Commit(), Serr::StatusOk);
    ASSERT_EQ(s.target->TotalLength(), 30000);
    EXPECT_TRUE(IsWrappedRamp(FramesOf(*s.target), 0, 30000));
}

struct UnboundedCase {
    const char* name;
    int64_t finish; // the selection starts at 10000
    double ms;      // recorded
    bool setFinish;
    bool finishMoves;
};

class Unbounded : public testing::TestWithParam<UnboundedCase> {};

TEST_P(Unbounded, ReplacesTheSelectionWithTheWholeRecording)
{
    const UnboundedCase c = GetParam();
    Session s(kRecordRate, 10000, c.finish);
    s.rig.PlayRamp(s.playWindow);
    s.Record(Settings(ControlSet::RecordUnbounded, c.setFinish));
    s.rig.Run(c.ms);
    s.rig.record.RequestStop();
    int64_t written = 0;
    EXPECT_EQ(s.Commit(&written), Serr::StatusOk);
    const int64_t selection = c.finish - 10000;
    ASSERT_EQ(s.target->TotalLength(), kRecordRate + written - selection);
    const std::vector<float> after = FramesOf(*s.target);
    EXPECT_TRUE(Holds(after, 0, 10000, 2.0f));
    EXPECT_TRUE(IsRamp(after, 10000, written));
    EXPECT_TRUE(Holds(after, 10000 + written, kRecordRate - c.finish, 2.0f));
    EXPECT_EQ(s.target->GetFinish(), c.finishMoves ? 10000 + written : c.finish);
    EXPECT_EQ(s.window.updates, std::vector<int>{DeviceRecorder::UpdateCommit | DeviceRecorder::UpdateLength});
}

INSTANTIATE_TEST_SUITE_P(Cases, Unbounded,
                         testing::Values(UnboundedCase{"LongerKeepsFinish", 20000, 500, false, false},
                                         UnboundedCase{"LongerSetsFinish", 20000, 500, true, true},
                                         UnboundedCase{"ShorterMovesFinish", 40000, 300, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A generated sample of the null device: left counts the frame, right stays put.
int32_t Generated(int64_t frame)
{
    return static_cast<int32_t>(frame % 20000) - 10000;
}

class GeneratedInput : public testing::TestWithParam<int> {};

// The null device captures what its generator makes, in the device's sample format; the recording holds those
// samples as floats: a 16-bit sample divided by 32767, a 24-bit one by 8388607, a float as it is.
TEST_P(GeneratedInput, ArrivesInTheDocumentConverted)
{
    const int bits = GetParam();
    auto target = std::make_unique<AudioEditor>(0.0, kRecordRate, 2, AudioEditor::StorageMemory);
    TestRecorderWindow window(*target);
    SxAudio::ClockedOptions options;
    options.generator = [bits](int64_t frame, uint8_t* bytes, int align) {
        const int32_t left = Generated(frame);
        for (int side = 0; side < 2; ++side) {
            const int32_t value = side == 0 ? left : 1234;
            uint8_t* to = bytes + side * align / 2;
            if (bits == 16) {
                const auto sample = static_cast<int16_t>(value);
                std::memcpy(to, &sample, 2);
            } else if (bits == 24) {
                const int32_t sample = value * 256;
                to[0] = static_cast<uint8_t>(sample);
                to[1] = static_cast<uint8_t>(sample >> 8);
                to[2] = static_cast<uint8_t>(sample >> 16);
            } else {
                const float sample = static_cast<float>(value) / 65536.0f;
                std::memcpy(to, &sample, 4);
            }
        }
    };
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend(clock, options);
    auto* ticker = new SxAudio::SteppedTicker;
    DeviceRecord record(backend, std::unique_ptr<SxAudio::ServiceTicker>(ticker));
    record.SetSampleBits(bits);
    ASSERT_TRUE(record.StartTrain(
        new DeviceRecordTrain(new DeviceRecorder(window, Settings(ControlSet::RecordUnbounded, false)), &record)));
    for (int pass = 0; pass < 20; ++pass) {
        clock.AdvanceMs(Device::kTimerPeriodMs);
        ticker->Step();
        WaitForPump(record);
    }
    record.RequestStop();
    EXPECT_EQ(CommitFinished(record), std::vector<int>{0});

    auto expected = [bits](int32_t value) {
        if (bits == 16)
            return static_cast<float>(static_cast<double>(value) / 32767.0);
        if (bits == 24)
            return static_cast<float>(static_cast<double>(value * 256) / 8388607.0);
        return static_cast<float>(value) / 65536.0f;
    };
    const std::vector<float> frames = FramesOf(*target);
    const int64_t length = target->TotalLength();
    ASSERT_GT(length, 15 * 44);
    // The frame the recording began with follows from its value; every later one is the next generated frame.
    int64_t first = -1;
    for (int64_t j = 0; j < 20000 && first < 0; ++j) {
        if (expected(Generated(j)) == frames[0])
            first = j;
    }
    ASSERT_GE(first, 0);
    for (int64_t k = 0; k < length; ++k) {
        ASSERT_EQ(frames[k * 2], expected(Generated(first + k))) << k;
        ASSERT_EQ(frames[k * 2 + 1], expected(1234)) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Bits, GeneratedInput, testing::Values(16, 24, 32));

struct MonoCase {
    const char* name;
    int source;
    float sign; // of the recorded ramp: left is the ramp, right its negation, their average silence
};

class MonoRecording : public testing::TestWithParam<MonoCase> {};

TEST_P(MonoRecording, TakesTheChosenInput)
{
    const MonoCase c = GetParam();
    auto source = PlaybackTest::RampDocument(10 * kRecordRate, 2, kRecordRate);
    PlaybackTest::TestWindow playWindow(*source);
    auto target = ConstantDocument(kRecordRate, 2.0f, 1);
    target->SetStart(0);
    target->SetFinish(20000);
    TestRecorderWindow window(*target);
    RecordRig rig;
    rig.PlayRamp(playWindow);
    ControlSet settings = Settings(ControlSet::RecordBounded, true);
    settings.recordMonoSource = c.source;
    ASSERT_TRUE(rig.record.StartTrain(new DeviceRecordTrain(new DeviceRecorder(window, settings), &rig.record)));
    rig.RunUntilRecordStops(2000);
    EXPECT_EQ(CommitFinished(rig.record), std::vector<int>{0});
    const std::vector<float> after = FramesOf(*target);
    ASSERT_EQ(after.size(), static_cast<size_t>(kRecordRate));
    if (c.sign == 0.0f) {
        EXPECT_EQ(after[0], 0.0f);
        EXPECT_EQ(after[19999], 0.0f);
    } else {
        const int64_t first = RampIndex(c.sign * after[0]);
        ASSERT_GT(first, 0);
        for (int64_t k = 0; k < 20000; ++k)
            ASSERT_EQ(after[k], c.sign * RampValue(first + k)) << k;
    }
    EXPECT_EQ(after[20000], 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Sources, MonoRecording,
                         testing::Values(MonoCase{"Left", ControlSet::MonoLeft, 1.0f},
                                         MonoCase{"Right", ControlSet::MonoRight, -1.0f},
                                         MonoCase{"Average", ControlSet::MonoAverage, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

class NeverStarted : public testing::TestWithParam<int> {};

// A recording whose device failed to start wrote nothing: committing it changes nothing and makes no step, in
// every mode (the bounded modes would otherwise leave silence, the unbounded one remove the selection).
TEST_P(NeverStarted, CommitsNothingAndMakesNoStep)
{
    Session s(kRecordRate, 10000, 30000);
    s.rig.play.backend.RefuseBits(32);
    s.Record(Settings(GetParam(), true));
    EXPECT_FALSE(s.started);
    std::string text;
    EXPECT_TRUE(s.rig.record.TakeError(text));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(s.Commit(), Serr::StatusOk);
    EXPECT_EQ(s.target->TotalLength(), kRecordRate);
    EXPECT_TRUE(Holds(FramesOf(*s.target), 0, kRecordRate, 2.0f));
    EXPECT_EQ(s.target->UndoCount(), 0u);
    EXPECT_FALSE(s.target->IsModified());
    EXPECT_EQ(s.target->GetRecordRegion().Get(), nullptr);
    EXPECT_FALSE(s.target->IsRecording());
    EXPECT_TRUE(s.window.updates.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, NeverStarted,
                         testing::Values(ControlSet::RecordBounded, ControlSet::RecordBoundedLoop,
                                         ControlSet::RecordUnbounded));

// Silence, then a level of exactly the threshold (quiet), then just above it (loud), then silence again.
std::unique_ptr<AudioEditor> LevelDocument(int64_t& loudAt, int64_t& loudFrames)
{
    const int64_t silence = kRecordRate * 3 / 10;
    const int64_t atThreshold = kRecordRate / 5;
    loudFrames = kRecordRate / 4;
    const int64_t total = silence + atThreshold + loudFrames + kRecordRate;
    loudAt = silence + atThreshold;
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(2);
    sound->SetRate(kRecordRate);
    auto storage = MakeRegion<MemoryStorage>(total, 2, false);
    std::vector<float> data(static_cast<size_t>(total * 2), 0.0f);
    for (int64_t i = silence; i < loudAt + loudFrames; ++i) {
        data[i * 2] = i < loudAt ? 0.1f : 0.1001f;
        data[i * 2 + 1] = -data[i * 2];
    }
    storage->Write(data.data(), 0, static_cast<int>(total));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    return sound;
}

TEST(Record, LevelActivatedStartsAboveTheThresholdWithItsPrebufferAndStopsAfterTheHold)
{
    int64_t loudAt = 0;
    int64_t loudFrames = 0;
    auto source = LevelDocument(loudAt, loudFrames);
    PlaybackTest::TestWindow playWindow(*source);
    auto target = ConstantDocument(1000, 2.0f);
    target->SetStart(1000);
    target->SetFinish(1000);
    TestRecorderWindow window(*target);
    RecordRig rig;
    ControlSet settings = Settings(ControlSet::RecordUnbounded, false);
    settings.recordLevel = true;
    settings.recordThreshold = 0.1;
    settings.recordDuration = 0.1;   // 4410 quiet frames are kept after the last loud one
    settings.recordPrebuffer = 0.05; // 2205 frames up to and including the first loud one
    settings.recordTimeStamp = true;
    settings.recordTimeStampFormat = "cue %Y";
    ASSERT_TRUE(
        rig.record.StartTrain(new DeviceRecordTrain(new DeviceThresholdRecorder(window, settings), &rig.record)));
    rig.play.device.StartTrain(PlaybackTest::PlayChain(playWindow, &rig.play.device));
    rig.Run(2500);
    rig.record.RequestStop();
    EXPECT_EQ(CommitFinished(rig.record), std::vector<int>{0});

    const int64_t prebuffer = 2205;
    const int64_t hold = 4409;
    const std::vector<float> after = FramesOf(*target);
    ASSERT_EQ(target->TotalLength(), 1000 + prebuffer + (loudFrames - 1) + hold);
    EXPECT_TRUE(Holds(after, 0, 1000, 2.0f));
    EXPECT_TRUE(Holds(after, 1000, prebuffer - 1, 0.1f));
    EXPECT_TRUE(Holds(after, 1000 + prebuffer - 1, loudFrames, 0.1001f));
    EXPECT_TRUE(Holds(after, 1000 + prebuffer - 1 + loudFrames, hold, 0.0f));
    // One time-stamp cue where the prebuffered audio begins.
    ASSERT_EQ(target->Cues().count, 1);
    EXPECT_DOUBLE_EQ(target->Cues().At(0)->position, 1000.0 / kRecordRate);
    EXPECT_EQ(std::string(target->Cues().At(0)->name).rfind("cue 20", 0), 0u) << target->Cues().At(0)->name;
}

TEST(Record, ADeviceThatGoesAwayEndsTheRecordingKeepingWhatWasCaptured)
{
    Session s(kRecordRate, 10000, 10000);
    s.rig.PlayRamp(s.playWindow);
    s.Record(Settings(ControlSet::RecordUnbounded, false));
    s.rig.Run(400);
    s.rig.play.backend.Disconnect();
    s.rig.Step();
    EXPECT_EQ(s.rig.record.State(), Device::StateOpen);
    std::string text;
    ASSERT_TRUE(s.rig.record.TakeError(text));
    EXPECT_EQ(text, StatusText(Serr::StatusNotAvailable));
    int64_t written = 0;
    EXPECT_EQ(s.Commit(&written), Serr::StatusOk);
    EXPECT_GT(written, kRecordRate / 4);
    ASSERT_EQ(s.target->TotalLength(), kRecordRate + written);
    EXPECT_TRUE(IsRamp(FramesOf(*s.target), 10000, written));
}

// An edit of the document stops its recording first (through the record holder and the control window); the
// recording can no longer go where it was made, so its commit is refused and the edit stands untouched.
TEST(Record, AnEditDuringTheRecordingStopsItAndItsCommitIsRefused)
{
    Session s(kRecordRate, 10000, 30000);
    DeviceStopTransport transport(&s.rig.play.device, &s.rig.record);
    s.rig.PlayRamp(s.playWindow);
    s.Record(Settings(ControlSet::RecordBounded, true));
    s.rig.Run(150);
    s.target->SetStart(0);
    s.target->SetFinish(5000);
    s.target->Delete(true);
    EXPECT_GE(transport.stops, 1);
    EXPECT_EQ(s.rig.record.State(), Device::StateOpen);
    EXPECT_FALSE(s.target->IsRecording());

    DeviceRecordTrain* chain = s.rig.record.TakeFinishedChain();
    ASSERT_NE(chain, nullptr);
    auto* recorder = dynamic_cast<DeviceRecorder*>(chain->Sink());
    EXPECT_TRUE(recorder->DocumentStopped());
    EXPECT_EQ(chain->Commit(), Serr::StatusNotAvailable);
    // The recording is still there for whoever wants to keep it.
    const int64_t kept = recorder->Storage()->Length();
    EXPECT_GT(kept, 0);
    chain->Release();

    ASSERT_EQ(s.target->TotalLength(), kRecordRate - 5000);
    EXPECT_TRUE(Holds(FramesOf(*s.target), 0, kRecordRate - 5000, 2.0f));
    ASSERT_EQ(s.target->UndoCount(), 1u);
    EXPECT_STREQ(s.target->GetUndoName(0), InterfaceText(Text::Delete));
    EXPECT_TRUE(s.window.updates.empty());
}

TEST(Record, ClosingTheDocumentDuringTheRecordingLeavesNothingToCommit)
{
    Session s(kRecordRate, 10000, 30000);
    DeviceStopTransport transport(&s.rig.play.device, &s.rig.record);
    s.rig.PlayRamp(s.playWindow);
    s.Record(Settings(ControlSet::RecordUnbounded, true));
    s.rig.Run(150);
    s.target.reset();
    EXPECT_EQ(s.rig.record.State(), Device::StateOpen);
    // The recorder no longer touches the document that is gone.
    EXPECT_EQ(CommitFinished(s.rig.record), std::vector<int>{Serr::StatusNotAvailable});
}

} // namespace
