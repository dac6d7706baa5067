// The recorders without a device: level activation over scripted input (threshold, prebuffer, hold, time-stamp
// cues), the cue names, a document that refuses the recorder's registration, and a full disk under a recording into
// a temporary file, on the loopback device in a child process whose file-size limit plays the full disk.
#include "RecordFixtures.h"

#include "engine/Options.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace RecordTest;

namespace {

constexpr int kSlowRate = 1000; // a frame a millisecond keeps the tables readable

// Hands out the frames it was given, then ends.
class FramesSource : public Sfx::Transform {
public:
    FramesSource(std::vector<float> frames, int frameChannels, int frameRate) : frames_(std::move(frames))
    {
        channels = frameChannels;
        rate = frameRate;
    }
    int Read(float* out, int count) override
    {
        const int left = static_cast<int>((frames_.size() - at_) / channels);
        const int n = std::min(count, left);
        std::copy(frames_.begin() + static_cast<std::ptrdiff_t>(at_),
                  frames_.begin() + static_cast<std::ptrdiff_t>(at_ + static_cast<size_t>(n) * channels), out);
        at_ += static_cast<size_t>(n) * channels;
        return n;
    }

private:
    std::vector<float> frames_;
    size_t at_ = 0;
};

struct LevelCase {
    const char* name;
    std::vector<float> input; // left samples; the right side stays silent
    double prebuffer;         // seconds
    double duration;          // seconds
    std::vector<float> recorded;
    std::vector<int> cues; // frames after the region's start
};

class LevelActivation : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelActivation, RecordsWhatTheLevelAllows)
{
    const LevelCase& c = GetParam();
    auto sound = ConstantDocument(10, 2.0f, 2, kSlowRate);
    sound->SetStart(10);
    sound->SetFinish(10);
    TestRecorderWindow window(*sound);
    ControlSet settings;
    settings.recordMode = ControlSet::RecordUnbounded;
    settings.recordLevel = true;
    settings.recordThreshold = 0.1;
    settings.recordPrebuffer = c.prebuffer;
    settings.recordDuration = c.duration;
    settings.recordTimeStamp = true;
    settings.recordTimeStampFormat = "level";
    std::vector<float> stereo;
    for (float v : c.input) {
        stereo.push_back(v);
        stereo.push_back(0.0f);
    }
    FramesSource source(stereo, 2, kSlowRate);
    DeviceThresholdRecorder recorder(window, settings);
    ASSERT_TRUE(recorder.SetSource(&source));
    std::vector<float> block(Sfx::BlockFloats);
    // One read: every change of state happens inside a single block.
    EXPECT_EQ(recorder.Read(block.data(), static_cast<int>(c.input.size())), static_cast<int>(c.input.size()));
    EXPECT_EQ(recorder.Commit(), Serr::StatusOk);

    const std::vector<float> after = FramesOf(*sound);
    std::vector<float> recorded;
    for (size_t i = 20; i < after.size(); i += 2)
        recorded.push_back(after[i]);
    EXPECT_EQ(recorded, c.recorded);
    EXPECT_EQ(sound->UndoCount(), c.recorded.empty() ? 0u : 1u);
    ASSERT_EQ(sound->Cues().count, static_cast<int>(c.cues.size()));
    for (size_t i = 0; i < c.cues.size(); ++i) {
        EXPECT_DOUBLE_EQ(sound->Cues().At(static_cast<int>(i))->position,
                         static_cast<double>(10 + c.cues[i]) / kSlowRate);
        EXPECT_STREQ(sound->Cues().At(static_cast<int>(i))->name, "level");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelActivation,
    testing::Values(
        // A sample at exactly the threshold is quiet.
        LevelCase{"AtTheThresholdIsQuiet", {0.1f, 0.1f, -0.1f, 0.1f}, 0.004, 0.002, {}, {}},
        // Just above it starts the recording; the prebuffer (five frames, this one included) comes first, then the
        // quiet frames of the hold but the one that ends it.
        LevelCase{"AboveTheThresholdWritesThePrebufferFirst",
                  {0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.1001f, 0.05f, 0.05f, 0.05f},
                  0.005,
                  0.002,
                  {0.05f, 0.05f, 0.05f, 0.05f, 0.1001f, 0.05f},
                  {0}},
        LevelCase{"NegativeSamplesCountByTheirSize", {0.0f, -0.5f, 0.0f, 0.0f}, 0.001, 0.001, {-0.5f}, {0}},
        // Without a prebuffer the starting frame is not recorded: the next loud or held ones are; a second start
        // finds nothing kept from before it either.
        LevelCase{"NoPrebufferSkipsTheStartingFrame",
                  {0.2f, 0.2f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f, 0.0f, 0.0f},
                  0.0,
                  0.002,
                  {0.2f, 0.0f, 0.3f, 0.0f},
                  {0, 2}},
        // A hold of 0 never ends the recording.
        LevelCase{"NoHoldNeverStops",
                  {0.0f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                  0.001,
                  0.0,
                  {0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                  {0}},
        // A second start in the same block: the frames still held from the first run are written before its cue
        // is placed, so the cue marks where its prebuffered audio begins.
        LevelCase{"EachStartGetsACueWhereItsAudioBegins",
                  {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f},
                  0.002,
                  0.002,
                  {0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f},
                  {0, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeStampText, FormatsTheLocalTimeWithBlanksForLineBreaksAndTabs)
{
    EXPECT_EQ(DeviceThresholdRecorder::StampText("a\tb\nc"), "a b c");
    const std::regex ctime(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$)");
    // An empty format, and a format whose text does not fit, give the C library's ctime form without its newline.
    EXPECT_TRUE(std::regex_match(DeviceThresholdRecorder::StampText(""), ctime))
        << DeviceThresholdRecorder::StampText("");
    EXPECT_TRUE(std::regex_match(DeviceThresholdRecorder::StampText(std::string(600, 'x')), ctime));
    const std::string year = DeviceThresholdRecorder::StampText("%Y");
    EXPECT_EQ(year.size(), 4u);
}

// Ten readers already registered: the recorder cannot register, so it records nothing and says why.
TEST(DeviceRecorder, ADocumentThatRefusesTheRecorderGetsNothingWritten)
{
    auto sound = ConstantDocument(100, 2.0f);
    sound->SetStart(10);
    sound->SetFinish(50);
    std::vector<PlayThreadHolder> others(AudioEditor::kMaxThreadHolders);
    for (PlayThreadHolder& other : others)
        ASSERT_TRUE(sound->AddThreadHolder(&other));
    TestRecorderWindow window(*sound);
    ControlSet settings;
    auto* recorder = new DeviceRecorder(window, settings);
    EXPECT_NE(sound->GetRecordRegion().Get(), nullptr);
    auto* chain = new DeviceRecordTrain(recorder, nullptr);
    EXPECT_EQ(sound->GetRecordRegion().Get(), nullptr);
    EXPECT_FALSE(sound->IsRecording());
    std::vector<float> block(Sfx::BlockFloats);
    EXPECT_EQ(recorder->Read(block.data(), 100), -Serr::StatusNotAvailable);
    EXPECT_EQ(chain->Commit(), Serr::StatusOk);
    chain->Release();
    EXPECT_EQ(sound->UndoCount(), 0u);
    for (PlayThreadHolder& other : others)
        sound->RemoveThreadHolder(&other);
}

// The level-activated recorder writes through its own read: refused, loud input must still record nothing, since no
// edit of the document would stop this recording before changing the document under it.
TEST(DeviceRecorder, ALevelActivatedRecorderTheDocumentRefusedRecordsNothing)
{
    auto sound = ConstantDocument(100, 2.0f);
    sound->SetStart(10);
    sound->SetFinish(50);
    std::vector<PlayThreadHolder> others(AudioEditor::kMaxThreadHolders);
    for (PlayThreadHolder& other : others)
        ASSERT_TRUE(sound->AddThreadHolder(&other));
    TestRecorderWindow window(*sound);
    ControlSet settings;
    settings.recordLevel = true;
    settings.recordTimeStamp = true;
    auto* recorder = new DeviceThresholdRecorder(window, settings);
    auto* chain = new DeviceRecordTrain(recorder, nullptr);
    // In place of the chain's reader, which has no device here.
    FramesSource loud(std::vector<float>(40, 0.9f), 2, sound->GetRate());
    ASSERT_TRUE(recorder->SetSource(&loud));
    EXPECT_TRUE(recorder->Refused());
    std::vector<float> block(Sfx::BlockFloats);
    EXPECT_EQ(recorder->Read(block.data(), 20), -Serr::StatusNotAvailable);
    EXPECT_EQ(recorder->Write(block.data(), 20), 0);
    EXPECT_EQ(recorder->FramesWritten(), 0);
    EXPECT_EQ(chain->Commit(), Serr::StatusOk);
    chain->Release();
    EXPECT_EQ(sound->UndoCount(), 0u);
    EXPECT_EQ(sound->TotalLength(), 100);
    EXPECT_EQ(sound->Cues().count, 0);
    for (PlayThreadHolder& other : others)
        sound->RemoveThreadHolder(&other);
}

// ---- a full disk ----

constexpr int kDeviceRecorderRate = 44100;

// The file-size limit stands in for a full disk: writes beyond it fail (SIGXFSZ is ignored). Room for the header
// and a second of stereo floats.
int FullDiskChild(const std::string& folder)
{
    Options.TempoararyFolder = folder;
    std::signal(SIGXFSZ, SIG_IGN);
    auto source = PlaybackTest::RampDocument(10 * kDeviceRecorderRate, 2, kDeviceRecorderRate);
    PlaybackTest::TestWindow playWindow(*source);
    auto target = std::make_unique<AudioEditor>(0.0, kDeviceRecorderRate, 2, AudioEditor::StorageFile);
    TestRecorderWindow window(*target);
    RecordRig rig;
    rig.PlayRamp(playWindow);
    const rlimit limit{12 + kDeviceRecorderRate * 8, 12 + kDeviceRecorderRate * 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    ControlSet settings;
    settings.recordMode = ControlSet::RecordUnbounded;
    if (!rig.record.StartTrain(new DeviceRecordTrain(new DeviceRecorder(window, settings), &rig.record)))
        return 4;
    rig.RunUntilRecordStops(5000);
    if (rig.record.State() != Device::StateOpen)
        return 5;
    std::string text;
    if (!rig.record.TakeError(text) || text != InterfaceText(Text::RecordStoppedNoSpace))
        return 6;
    DeviceRecordTrain* chain = rig.record.TakeFinishedChain();
    auto* recorder = chain ? dynamic_cast<DeviceRecorder*>(chain->Sink()) : nullptr;
    if (!recorder || recorder->WriteStatus() != Serr::StatusCannotWrite || !recorder->writeFailed.load())
        return 7;
    const int64_t written = recorder->FramesWritten();
    if (written <= 0 || written > kDeviceRecorderRate)
        return 8;
    if (chain->Commit() != Serr::StatusOk)
        return 9;
    chain->Release();
    // What was written before the disk filled is the document now, and it is what was played.
    if (target->TotalLength() != written || target->UndoCount() != 1)
        return 10;
    const std::vector<float> frames = FramesOf(*target);
    const float first = frames[0];
    for (int64_t k = 0; k < written; ++k) {
        if (frames[k * 2] != first + static_cast<float>(k) / 131072.0f || frames[k * 2 + 1] != -frames[k * 2])
            return 11;
    }
    return 0;
}

TEST(DeviceRecorderDeathTest, AFullDiskStopsTheRecordingWithStatusFourAndKeepsWhatWasWritten)
{
    const std::string folder = SxTest::ScratchPath("temp");
    std::filesystem::create_directories(folder);
    EXPECT_EXIT(_exit(FullDiskChild(folder)), testing::ExitedWithCode(0), "");
}

} // namespace
