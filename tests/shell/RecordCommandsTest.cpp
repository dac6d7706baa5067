// The recording commands of the control window on the clocked null device, whose input captures a generator: every
// frame carries its own index (modulo 2^15) on the left and its negation on the right, so each recorded sample tells
// which captured frame it is and a gap shows where the recording paused. The device threads and the pump are real;
// the clock, the service beats and the control window's timer move when the test says.
#include "shell/control/RecordCommands.h"
#include "../playback/RecordFixtures.h"
#include "ShellFixtures.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "playback/DeviceRecord.h"
#include "shell/control/FormRecordHint.h"
#include "shell/control/RecordHintText.h"
#include "tests/support/TestSupport.h"
#include "visuals/VisualPanes.h"
#include "visuals/VisualWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using RecordTest::FramesOf;

namespace {

constexpr int kRate = 8000;
constexpr int64_t kFrames = 16000; // two seconds of the document recorded into
constexpr float kDocumentValue = 0.75f;

// The captured frame index that a recorded sample stands for (16-bit samples arrive divided by 32767); -1 for a
// sample the generator cannot have made.
int FrameOf(float v)
{
    const double scaled = static_cast<double>(v) * 32767.0;
    const long k = std::lround(scaled);
    return k >= 0 && k < 32768 && std::fabs(scaled - static_cast<double>(k)) < 1e-3 ? static_cast<int>(k) : -1;
}

// Runs of frames whose indices follow each other (modulo 2^15): their lengths; a frame the generator did not make
// (or a right channel that is not the negated left) breaks the runs off with -1.
std::vector<int64_t> Runs(const std::vector<float>& frames, int64_t from, int64_t to)
{
    std::vector<int64_t> runs;
    int previous = -2;
    for (int64_t i = from; i < to; ++i) {
        const int k = FrameOf(frames[static_cast<size_t>(2 * i)]);
        if (k < 0 || frames[static_cast<size_t>(2 * i + 1)] != -frames[static_cast<size_t>(2 * i)]) {
            runs.push_back(-1);
            return runs;
        }
        if (previous >= 0 && k == ((previous + 1) & 0x7FFF))
            ++runs.back();
        else
            runs.push_back(1);
        previous = k;
    }
    return runs;
}

bool HoldsDocumentValue(const std::vector<float>& frames, int64_t from, int64_t to)
{
    for (int64_t i = from; i < to; ++i)
        if (frames[static_cast<size_t>(2 * i)] != kDocumentValue ||
            frames[static_cast<size_t>(2 * i + 1)] != -kDocumentValue)
            return false;
    return true;
}

SxAudio::ClockedOptions Generator()
{
    SxAudio::ClockedOptions options;
    options.generator = [](int64_t frame, uint8_t* bytes, int bytesPerFrame) {
        const int16_t left = static_cast<int16_t>(frame & 0x7FFF);
        const int16_t right = static_cast<int16_t>(-left);
        std::memcpy(bytes, &left, 2);
        std::memcpy(bytes + 2, &right, 2);
    };
    return options;
}

// The control window with the recording commands installed, on one clocked null device, and a sound window.
struct RecordRig {
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend{clock, Generator()};
    SxAudio::SteppedTicker* playTicker = nullptr;
    SxAudio::SteppedTicker* recordTicker = new SxAudio::SteppedTicker;
    std::unique_ptr<TControlView> control;
    std::unique_ptr<RecordCommands> commands;
    std::unique_ptr<TWaveView> view;
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    std::time_t now = 1700000000;

    RecordRig()
    {
        control = std::make_unique<TControlView>(nullptr, ShellTest::SteppedEnvironment(backend, playTicker));
        ControlSet& s = control->Settings();
        s.recordSafety = false;
        s.recordShowSettings = false;
        s.recordAutoSave = false;
        s.recordTimer = false;
        s.recordLevel = false;
        s.recordMonitor = false;
        s.recordSetFinish = true;
        s.recordResolution = 0;
        commands =
            std::make_unique<RecordCommands>(*control, backend, std::unique_ptr<SxAudio::ServiceTicker>(recordTicker));
        commands->KeyModifiers = [this] { return keys; };
        commands->Now = [this] { return now; };
        SetRecordingControl(commands.get());
        SetTransportServices(control.get());
        view = std::make_unique<TWaveView>(nullptr, RecordTest::ConstantDocument(kFrames, kDocumentValue, 2, kRate));
        view->resize(600, 300);
        control->ActiveView = [this] { return view.get(); };
        control->UpdateButtons(true);
    }
    ~RecordRig()
    {
        view.reset();
        SetTransportServices(nullptr);
        SetRecordingControl(nullptr);
        commands.reset();
        control.reset();
    }
    ControlSet& Settings() { return control->Settings(); }
    AudioEditor& Sound() { return view->Sound(); }
    DeviceRecord& Device() { return commands->RecordDevice(); }

    // One service period of both devices; the pump catches up, then the control window's timer ticks.
    void Step()
    {
        clock.AdvanceMs(::Device::kTimerPeriodMs);
        playTicker->Step();
        recordTicker->Step();
        RecordTest::WaitForPump(Device());
        control->Timer();
    }
    void Run(double ms)
    {
        for (double t = 0; t < ms; t += ::Device::kTimerPeriodMs)
            Step();
    }
    // Until the recording ends by itself (or the limit); then one more tick to splice it.
    void RunUntilStopped(double limitMs)
    {
        for (double t = 0; t < limitMs && commands->IsRecording(); t += ::Device::kTimerPeriodMs)
            Step();
        Step();
    }
};

std::vector<std::string> Texts(const ScriptedMessageSink& boxes)
{
    std::vector<std::string> texts;
    for (const MessageRequest& r : boxes.Shown)
        texts.push_back(r.Text);
    return texts;
}

} // namespace

// A recording in each mode, of a generator whose frames are numbered: what lands in the document is one unbroken
// run of captured frames, where the mode puts it, as long as the mode allows, and one undoable step.
TEST(RecordCommands, EachModeRecordsTheCapturedFramesIntoTheDocument)
{
    struct Case {
        const char* what;
        int mode;
        int64_t start, finish;
        double runMs;        // before the stop button; 0: the recording ends by itself
        int64_t recordedMin; // frames in the document's recorded range
        int64_t recordedMax;
    };
    const Case cases[] = {
        {"bounded, fills its selection and ends", ControlSet::RecordBounded, 4000, 12000, 0, 8000, 8000},
        {"bounded, stopped early: the rest is silence", ControlSet::RecordBounded, 2000, 14000, 450, 3200, 4000},
        {"unbounded, stopped: the selection is replaced", ControlSet::RecordUnbounded, 4000, 6000, 600, 4400, 5200},
        {"unbounded at an empty selection: inserted", ControlSet::RecordUnbounded, 5000, 5000, 600, 4400, 5200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordRig r;
        ScriptedMessageSink boxes;
        r.Settings().recordMode = c.mode;
        r.view->SetSelection(c.start, c.finish, false);
        ASSERT_TRUE(r.control->ControlRecord->isEnabled());
        ASSERT_TRUE(r.control->ControlRecord->Execute());
        ASSERT_TRUE(r.commands->IsRecordingView(r.view.get()));
        EXPECT_EQ(r.control->StateWord(), "Record");
        EXPECT_TRUE(r.control->ControlStopRecord->isEnabled());
        if (c.runMs > 0) {
            r.Run(c.runMs);
            ASSERT_TRUE(r.control->ControlStopRecord->Execute());
        } else {
            r.RunUntilStopped(5000);
        }
        EXPECT_FALSE(r.commands->IsRecording());
        EXPECT_EQ(r.control->StateWord(), "Stop");
        EXPECT_EQ(Texts(boxes), std::vector<std::string>{});

        AudioEditor& sound = r.Sound();
        ASSERT_EQ(sound.UndoCount(), 1u);
        EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Record));
        const int64_t selection = c.finish - c.start;
        const int64_t length = sound.TotalLength();
        const bool bounded = c.mode != ControlSet::RecordUnbounded;
        const int64_t recorded = bounded ? selection : length - (kFrames - selection);
        const std::vector<float> frames = FramesOf(sound);
        int64_t heard = recorded;
        if (bounded) {
            ASSERT_EQ(length, kFrames);
            // The frames after the recording up to the selection's finish are silence.
            heard = 0;
            while (heard < selection && frames[static_cast<size_t>(2 * (c.start + heard))] != 0.0f)
                ++heard;
            for (int64_t i = c.start + heard; i < c.finish; ++i)
                ASSERT_EQ(frames[static_cast<size_t>(2 * i)], 0.0f) << i;
        }
        EXPECT_GE(heard, c.recordedMin);
        EXPECT_LE(heard, c.recordedMax);
        // Frame 0 of the capture is 0 and 0: it cannot be told from silence, so the run starts after it.
        const std::vector<int64_t> runs = Runs(frames, c.start + 1, c.start + heard);
        EXPECT_EQ(runs, std::vector<int64_t>{heard - 1});
        EXPECT_TRUE(HoldsDocumentValue(frames, 0, c.start));
        EXPECT_TRUE(HoldsDocumentValue(frames, c.start + recorded, length));
        // The finish marker goes where the recording stopped.
        EXPECT_EQ(r.view->GetFinish(), c.start + heard);
        EXPECT_EQ(r.view->GetRecordPosition(), -1);
    }
}

// Pausing keeps the device capturing and skips what it captured meanwhile; record again resumes.
TEST(RecordCommands, PauseSkipsWhatWasCapturedMeanwhileAndRecordResumes)
{
    RecordRig r;
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    r.view->SetSelection(0, 0, false);
    r.control->StartRecording(true);
    r.Run(300);
    ASSERT_TRUE(r.control->ControlPauseRecord->isVisible());
    ASSERT_TRUE(r.control->ControlPauseRecord->Execute());
    EXPECT_TRUE(r.commands->IsPaused());
    EXPECT_EQ(r.control->StateWord(), "Pause");
    EXPECT_TRUE(r.control->ControlRecord->isVisible());
    EXPECT_FALSE(r.control->ControlPauseRecord->isVisible());
    const int64_t before = r.Sound().GetRecordRegion()->Length();
    r.Run(600);
    EXPECT_EQ(r.Sound().GetRecordRegion()->Length(), before);
    ASSERT_TRUE(r.control->ControlRecord->Execute()); // resumes
    EXPECT_FALSE(r.commands->IsPaused());
    EXPECT_EQ(r.control->StateWord(), "Record");
    r.Run(300);
    ASSERT_TRUE(r.control->ControlStopRecord->Execute());

    const int64_t recorded = r.Sound().TotalLength() - kFrames;
    const std::vector<int64_t> runs = Runs(FramesOf(r.Sound()), 1, recorded);
    // Two runs: before the pause and after it, about 300 ms each; the capture skipped about 600 ms between them.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(static_cast<double>(runs[0]), 0.3 * kRate, 0.06 * kRate);
    EXPECT_NEAR(static_cast<double>(runs[1]), 0.3 * kRate, 0.06 * kRate);
    const std::vector<float> frames = FramesOf(r.Sound());
    const int first = FrameOf(frames[static_cast<size_t>(2 * (runs[0] + 1))]);
    const int last = FrameOf(frames[static_cast<size_t>(2 * runs[0])]);
    EXPECT_NEAR(static_cast<double>(first - last), 0.6 * kRate, 0.06 * kRate);
    EXPECT_EQ(r.Sound().UndoCount(), 1u);
}

// While a recording runs the panes stay with the sound being recorded: another window made active meanwhile, of
// another rate and channel count, tells them its format only once the recording has ended.
TEST(RecordCommands, ThePanesKeepTheRecordedSoundsFormatWhileAnotherWindowIsActive)
{
    RecordRig r;
    ScriptedMessageSink boxes;
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    TWaveView other(nullptr, RecordTest::ConstantDocument(kFrames, 0.5f, 1, 44100));
    TWaveView* active = r.view.get();
    r.control->ActiveView = [&] { return active; };
    auto formats = [&] {
        std::vector<std::pair<int, int>> seen;
        for (VisualWindow* w : r.control->VisualWindows)
            seen.emplace_back(w->State().rate, w->State().channels);
        return seen;
    };
    const std::vector<std::pair<int, int>> recorded(PaneCount, {kRate, 2}), clicked(PaneCount, {44100, 1});
    r.Step();
    ASSERT_EQ(formats(), recorded);
    r.control->StartRecording(false);
    ASSERT_TRUE(r.commands->IsRecording());
    active = &other;
    r.Run(300);
    EXPECT_EQ(formats(), recorded) << "the panes follow the recording, not the window clicked";
    r.control->ControlStopRecord->Execute();
    r.Step();
    EXPECT_EQ(formats(), clicked);
    r.control->ActiveView = [&r] { return r.view.get(); };
}

// An edit of the document being recorded stops the recording first: the recording is spliced as its own step and
// the edit follows on the document that holds it.
TEST(RecordCommands, AnEditStopsTheRecordingFirstAndKeepsIt)
{
    RecordRig r;
    ScriptedMessageSink boxes;
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    r.Settings().recordSetFinish = false;
    r.view->SetSelection(8000, 8000, false);
    r.control->StartRecording(false);
    r.Run(450);
    ASSERT_TRUE(r.commands->IsRecording());
    r.view->SetSelection(0, 1000, false);
    r.view->Delete();
    EXPECT_FALSE(r.commands->IsRecording());
    EXPECT_TRUE(Texts(boxes).empty());

    AudioEditor& sound = r.Sound();
    ASSERT_EQ(sound.UndoCount(), 2u);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Delete));
    EXPECT_STREQ(sound.GetUndoName(1), InterfaceText(Text::Record));
    const int64_t recorded = sound.TotalLength() - (kFrames - 1000);
    EXPECT_NEAR(static_cast<double>(recorded), 0.45 * kRate, 0.06 * kRate);
    const std::vector<float> frames = FramesOf(sound);
    EXPECT_TRUE(HoldsDocumentValue(frames, 0, 7000));
    EXPECT_EQ(Runs(frames, 7001, 7000 + recorded), std::vector<int64_t>{recorded - 1});
    EXPECT_TRUE(HoldsDocumentValue(frames, 7000 + recorded, sound.TotalLength()));
    // Undoing the edit brings back the document with the recording in it.
    r.view->Undo();
    EXPECT_EQ(sound.TotalLength(), kFrames + recorded);
}

// A device that goes away ends the recording: what was captured is spliced, and the failure is reported once with
// the recording help topic.
TEST(RecordCommands, ADeviceErrorEndsTheRecordingWithAMessageAndKeepsWhatWasRecorded)
{
    RecordRig r;
    ScriptedMessageSink boxes;
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    r.view->SetSelection(2000, 2000, false);
    r.control->StartRecording(false);
    r.Run(450);
    r.backend.Disconnect();
    r.Run(60);
    EXPECT_FALSE(r.commands->IsRecording());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Type, mtError);
    EXPECT_EQ(boxes.Shown[0].HelpTopic, "RecordError.html");
    EXPECT_FALSE(boxes.Shown[0].Text.empty());

    AudioEditor& sound = r.Sound();
    ASSERT_EQ(sound.UndoCount(), 1u);
    const int64_t recorded = sound.TotalLength() - kFrames;
    EXPECT_NEAR(static_cast<double>(recorded), 0.45 * kRate, 0.06 * kRate);
    EXPECT_EQ(Runs(FramesOf(sound), 2001, 2000 + recorded), std::vector<int64_t>{recorded - 1});
    r.Run(60);
    EXPECT_EQ(boxes.Shown.size(), 1u); // reported once
}

// What happens before a recording starts: the Ctrl-key safety, the auto-save questions and the short-selection
// warning, each with its message, and whether anything records.
TEST(RecordCommands, TheQuestionsBeforeARecordingDecideWhetherItStarts)
{
    // The settings and the document the command meets.
    struct Setup {
        bool safety;
        Qt::KeyboardModifiers keys;
        bool autoSave;
        bool powerDown;
        bool named;
        bool ask;
        bool nameGiven; // the auto-save question's file dialog gives a name
    };
    // What the command did.
    struct Outcome {
        bool records;
        bool autoSavePending;
        bool powerDownPending;
        size_t steps = 1; // undo steps after the stop (an empty selection records nothing)
    };
    struct Selection {
        int64_t start, finish;
    };
    struct Case {
        const char* what;
        Setup setup;
        std::vector<TModalResult> answers;
        Selection selection;
        std::vector<Text> texts;
        Outcome outcome;
    };
    constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
    constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
    const Case cases[] = {
        {"safety without Ctrl",
         {true, kNone, false, false, true, true, false},
         {},
         {0, 16000},
         {Text::RecordNeedsCtrl},
         {false, false, false}},
        {"safety with Ctrl", {true, kCtrl, false, false, true, true, false}, {}, {0, 16000}, {}, {true, false, false}},
        {"an empty selection is warned about and recorded",
         {false, kNone, false, false, true, true, false},
         {},
         {3000, 3000},
         {Text::RecordingUnderOneSecond},
         {true, false, false, 0}},
        {"untitled, auto-save cancelled: records without it",
         {false, kNone, true, false, false, true, false},
         {mrCancel},
         {0, 16000},
         {Text::AutoSaveNeedsName},
         {true, false, false}},
        {"untitled, no name chosen: nothing records",
         {false, kNone, true, false, false, true, false},
         {mrOk},
         {0, 16000},
         {Text::AutoSaveNeedsName},
         {false, false, false}},
        {"untitled, named: records with auto-save",
         {false, kNone, true, false, false, false, true},
         {mrOk},
         {0, 16000},
         {Text::AutoSaveNeedsName},
         {true, true, false}},
        {"named, asked: overwrite and power down agreed",
         {false, kNone, true, true, true, true, false},
         {mrOk, mrOk},
         {0, 16000},
         {Text::AutoSaveOverwrites, Text::PowerOffAfterRecording},
         {true, true, true}},
        {"named, asked: power down refused",
         {false, kNone, true, true, true, true, false},
         {mrOk, mrCancel},
         {0, 16000},
         {Text::AutoSaveOverwrites, Text::PowerOffAfterRecording},
         {true, true, false}},
        {"named, from the command line: nothing asked",
         {false, kNone, true, true, true, false, false},
         {},
         {0, 16000},
         {},
         {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordRig r;
        ScriptedMessageSink boxes;
        boxes.Answers.assign(c.answers.begin(), c.answers.end());
        ControlSet& s = r.Settings();
        s.recordSafety = c.setup.safety;
        s.recordAutoSave = c.setup.autoSave;
        s.recordPowerDown = c.setup.powerDown;
        r.keys = c.setup.keys;
        if (c.setup.named)
            r.Sound().SetFileName(SxTest::ScratchPath("named.wav"));
        int asked = 0;
        r.commands->AskAutoSaveFileName = [&](TWaveView*) {
            ++asked;
            if (c.setup.nameGiven)
                r.Sound().SetFileName(SxTest::ScratchPath("chosen.wav"));
            return c.setup.nameGiven;
        };
        r.view->SetSelection(c.selection.start, c.selection.finish, false);
        r.control->StartRecording(c.setup.ask);
        std::vector<std::string> expected;
        for (Text t : c.texts)
            expected.push_back(InterfaceText(t));
        EXPECT_EQ(Texts(boxes), expected);
        EXPECT_EQ(r.commands->IsRecording(), c.outcome.records);
        EXPECT_EQ(r.commands->AutoSavePending(), c.outcome.autoSavePending);
        EXPECT_EQ(r.commands->PowerDownPending(), c.outcome.powerDownPending);
        EXPECT_EQ(asked, !c.setup.named && !c.answers.empty() && c.answers[0] == mrOk ? 1 : 0);
        r.Run(150);
        r.control->ControlStopRecord->Execute();
        // Stopped by the user: never auto-saved.
        EXPECT_FALSE(r.commands->AutoSavePending());
        EXPECT_EQ(r.Sound().UndoCount(), c.outcome.records ? c.outcome.steps : 0u);
    }
}

TEST(RecordCommands, TheNextRecordTimeIsTheComingWeekdayAndTime)
{
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 2023-11-12 was a Sunday; its 00:00:00 UTC is 1699747200.
    constexpr std::time_t kSunday = 1699747200;
    constexpr std::time_t kDay = 86400;
    struct Case {
        const char* what;
        std::time_t now;
        double time;
        int day;
        std::time_t wait;
    };
    const Case cases[] = {
        {"Sunday 12:00 seen at Sunday 11:00", kSunday + 11 * 3600, 43200, 0, 3600},
        {"Sunday 12:00 seen at Sunday 13:00", kSunday + 13 * 3600, 43200, 0, 6 * kDay + 23 * 3600},
        {"Sunday 12:00 seen at Sunday 12:00", kSunday + 12 * 3600, 43200, 0, 0},
        {"Monday 00:00:30 seen at Saturday 23:00", kSunday + 6 * kDay + 23 * 3600, 30.9, 1, kDay + 3600 + 30},
        {"Wednesday 08:00 seen at Friday 08:00", kSunday + 5 * kDay + 8 * 3600, 28800, 3, 5 * kDay},
        {"Saturday 23:59:59 seen at Sunday 00:00, across the month", kSunday + 14 * kDay, 86399, 6, 6 * kDay + 86399},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextRecordTime(c.time, c.day, c.now) - c.now, c.wait);
    }
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A timed recording waits paused until its time comes, then records; record pressed while it waits starts it at
// once.
TEST(RecordCommands, ATimedRecordingWaitsForItsTime)
{
    for (bool early : {false, true}) {
        SCOPED_TRACE(early ? "record pressed while waiting" : "the time comes");
        RecordRig r;
        ControlSet& s = r.Settings();
        s.recordTimer = true;
        s.recordMode = ControlSet::RecordUnbounded;
        std::tm lt{};
        localtime_r(&r.now, &lt);
        s.recordDay = lt.tm_wday;
        s.recordTime = lt.tm_hour * 3600.0 + lt.tm_min * 60 + lt.tm_sec + 60; // a minute from now
        r.control->StartRecording(false);
        EXPECT_EQ(r.commands->RecordTimerTarget(), r.now + 60);
        EXPECT_TRUE(r.commands->IsPaused());
        EXPECT_EQ(r.control->StateWord(), "Pause");
        r.Run(300);
        EXPECT_EQ(r.Sound().GetRecordRegion()->Length(), 0);
        if (early) {
            r.control->StartRecording(true);
        } else {
            r.now += 60;
            r.Step();
            EXPECT_TRUE(r.commands->IsPaused()); // not later than the target yet
            r.now += 1;
            r.Step();
        }
        EXPECT_FALSE(r.commands->IsPaused());
        EXPECT_EQ(r.commands->RecordTimerTarget(), 0);
        EXPECT_EQ(r.control->StateWord(), "Record");
        r.Run(300);
        EXPECT_GT(r.Sound().GetRecordRegion()->Length(), 0.2 * kRate);
        r.control->ControlStopRecord->Execute();
        EXPECT_EQ(r.Sound().UndoCount(), 1u);
    }
}

// The record popup changes the settings in memory and shows them; turning the timer off drops a waiting recording.
TEST(RecordCommands, TheRecordPopupChangesTheSettings)
{
    RecordRig r;
    ScriptedMessageSink boxes;
    ControlSet& s = r.Settings();
    RecordCommands& c = *r.commands;
    c.RecordPopupUnbounded->trigger();
    EXPECT_EQ(s.recordMode, ControlSet::RecordUnbounded);
    c.RecordPopupLoop->trigger();
    EXPECT_EQ(s.recordMode, ControlSet::RecordBoundedLoop);
    EXPECT_TRUE(c.RecordPopupLoop->isChecked());
    EXPECT_FALSE(c.RecordPopupUnbounded->isChecked());
    c.RecordPopupLevel->trigger();
    EXPECT_TRUE(s.recordLevel);
    EXPECT_TRUE(c.RecordPopupLevel->isChecked());
    c.RecordPopupLevel->trigger();
    EXPECT_FALSE(s.recordLevel);

    c.RecordPopupTimer->trigger();
    ASSERT_TRUE(s.recordTimer);
    s.recordTime = 0;
    s.recordDay = 0;
    r.control->StartRecording(false);
    ASSERT_NE(c.RecordTimerTarget(), 0);
    ASSERT_TRUE(c.IsPaused());
    c.RecordPopupTimer->trigger();
    EXPECT_FALSE(s.recordTimer);
    EXPECT_EQ(c.RecordTimerTarget(), 0);
    EXPECT_FALSE(c.IsRecording());
    EXPECT_EQ(r.Sound().UndoCount(), 0u);

    // Monitoring: on, it runs for the active window at its rate; off again, it stops.
    c.RecordPopupMonitor->trigger();
    EXPECT_TRUE(s.recordMonitor);
    r.Step();
    EXPECT_TRUE(r.Device().IsMonitoring());
    EXPECT_FALSE(c.IsRecording());
    c.RecordPopupMonitor->trigger();
    EXPECT_FALSE(s.recordMonitor);
    EXPECT_FALSE(r.Device().IsMonitoring());
}

// A recording device that cannot be made: the box says recording could not start and offers the help topic; the
// device's own reason follows as detail, and nothing records.
TEST(RecordCommands, ARecordingThatCannotStartShowsItsTextWithTheDevicesReasonUnderIt)
{
    RecordRig r;
    ScriptedMessageSink boxes;
    r.backend.RefuseBits(16);
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    r.control->StartRecording(false);
    EXPECT_FALSE(r.commands->IsRecording());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    const std::string& text = boxes.Shown[0].Text;
    const std::string headline = InterfaceText(Text::CannotStartRecording);
    EXPECT_EQ(text.substr(0, headline.size()), headline);
    EXPECT_NE(text.find("\n\nformat not supported"), std::string::npos) << text;
    EXPECT_EQ(boxes.Shown[0].HelpTopic, "RecordError.html");
    EXPECT_EQ(r.Sound().TotalLength(), kFrames);
}

// The panes learn that a recording runs with every frame, not only when the state changes: a frame never tells
// them it stopped while it goes on.
TEST(RecordCommands, EveryFrameTellsThePanesThatARecordingRuns)
{
    struct StatePane : VisualPane {
        void HandOver(double, const float*, const float*, int) override {}
        void Blit() override {}
        void SetPlayState(int) override {}
        void SetRecordState(int state) override { states.push_back(state); }
        void SetFrameRate(int) override {}
        std::vector<int> states;
    } pane;
    RecordRig r;
    ScriptedMessageSink boxes;
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    r.control->Visuals().Stop(); // the test runs the frames itself
    r.control->Visuals().SetPane(PaneLeft, &pane);
    r.control->StartRecording(false);
    ASSERT_TRUE(r.commands->IsRecording());
    for (int frame = 0; frame < 5; ++frame) {
        r.Step();
        r.control->Visuals().Compute();
    }
    EXPECT_EQ(pane.states, std::vector<int>(5, Svp::Recording));
    r.control->ControlPauseRecord->Execute();
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.states.back(), Svp::RecordPaused);
    r.control->ControlStopRecord->Execute();
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.states.back(), Svp::RecordOff);
    r.control->Visuals().SetPane(PaneLeft, r.control->VisualWindows[PaneLeft]);
}

// The status window shown when a recording starts tells the settings and the selection's duration.
TEST(RecordCommands, TheStatusWindowShowsTheSettingsAndTheDuration)
{
    RecordRig r;
    ScriptedMessageSink boxes;
    ControlSet& s = r.Settings();
    s.recordShowSettings = true;
    s.recordMode = ControlSet::RecordBounded;
    r.view->SetSelection(0, 12000, false);
    r.control->StartRecording(false);
    TRecordHint* hint = r.commands->Hint();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    // The default entry names the device it stands for, the null device too.
    EXPECT_EQ(hint->Device->text().toStdString(), SxAudio::kNullInputName);
    EXPECT_EQ(hint->Settings->text().toStdString(), InterfaceText(Text::RecordLimited));
    EXPECT_EQ(hint->Duration->text().toStdString(), RecordHintDuration(0, true, 0, 12000, kRate).Text);
    EXPECT_TRUE(hint->Duration->font().bold());
    EXPECT_EQ(hint->Duration->palette().color(QPalette::WindowText), QColor(Qt::red));
    r.control->ControlStopRecord->Execute();
    EXPECT_FALSE(hint->isVisible());
}

// While a long job of the recorded sound runs (its progress window pumps events, so the timer ticks), a recording
// that ended by itself waits: it is spliced on the first tick after the job.
TEST(RecordCommands, ARecordingThatEndsDuringALongJobOfItsSoundIsSplicedAfterIt)
{
    RecordRig r;
    ScriptedMessageSink boxes;
    r.Settings().recordMode = ControlSet::RecordBounded;
    r.view->SetSelection(0, kRate, false);
    r.control->StartRecording(false);
    r.Run(300);
    {
        TWaveForm::BusyScope busy(*r.view);
        r.Run(1200);
        EXPECT_FALSE(r.commands->IsRecording());
        EXPECT_EQ(r.Sound().UndoCount(), 0u);
    }
    r.Step();
    EXPECT_EQ(r.Sound().UndoCount(), 1u);
    EXPECT_EQ(Runs(FramesOf(r.Sound()), 1, kRate), std::vector<int64_t>{kRate - 1});
    EXPECT_TRUE(boxes.Shown.empty());
}

namespace {

// A pane that keeps the last frame's data state, time and samples.
struct FeedPane : VisualPane {
    void HandOver(double t, const float* s, const float* spectrum, int state) override
    {
        dataState = state;
        time = t;
        hasSpectrum = spectrum != nullptr;
        samples.clear();
        if (s)
            samples.assign(s, s + 2 * Svp::SampleFrames);
    }
    void Blit() override {}
    void SetPlayState(int) override {}
    void SetRecordState(int) override {}
    void SetFrameRate(int) override {}
    int dataState = -1;
    double time = -1;
    bool hasSpectrum = false;
    std::vector<float> samples;
};

// The frames hold consecutive captured frames of the generator (the right channel the negated left).
bool ConsecutiveCapture(const std::vector<float>& samples)
{
    if (samples.size() != 2 * Svp::SampleFrames)
        return false;
    const int first = FrameOf(samples[0]);
    for (int i = 0; i < Svp::SampleFrames; ++i)
        if (FrameOf(samples[static_cast<size_t>(2 * i)]) != ((first + i) & 0x7FFF) ||
            samples[static_cast<size_t>(2 * i + 1)] != -samples[static_cast<size_t>(2 * i)])
            return false;
    return first >= 0;
}

} // namespace

// What the input captures reaches the panes while a recording runs and while the input is monitored; playback
// takes the monitored input's place.
TEST(RecordCommands, RecordingAndMonitoringFeedThePanes)
{
    FeedPane pane;
    RecordRig r;
    ScriptedMessageSink boxes;
    r.control->Visuals().Stop(); // the test runs the frames itself
    r.control->Visuals().SetPane(PaneLeft, &pane);
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    r.control->StartRecording(false);
    ASSERT_TRUE(r.commands->IsRecording());
    r.Run(600);
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.dataState, Svp::DataRunning);
    EXPECT_TRUE(ConsecutiveCapture(pane.samples));
    EXPECT_GT(pane.time, 0.3);
    r.control->ControlPauseRecord->Execute();
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.dataState, Svp::DataHeld);
    r.control->ControlStopRecord->Execute();
    r.Step();
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.dataState, Svp::DataNone);
    r.control->Visuals().SetPane(PaneLeft, r.control->VisualWindows[PaneLeft]);
}

TEST(RecordCommands, MonitoringFeedsThePanesUntilPlaybackTakesOver)
{
    FeedPane pane;
    RecordRig r;
    r.control->Visuals().Stop();
    r.control->Visuals().SetPane(PaneLeft, &pane);
    r.commands->RecordPopupMonitor->trigger();
    r.Run(600);
    ASSERT_TRUE(r.Device().IsMonitoring());
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.dataState, Svp::DataRunning);
    EXPECT_TRUE(ConsecutiveCapture(pane.samples));
    // Playback stops the monitoring and feeds the panes itself, also once monitoring runs again.
    r.Settings().greenRegion = 0;
    r.control->PlayGreen();
    ASSERT_TRUE(r.control->IsPlaying());
    r.Run(300);
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.dataState, Svp::DataRunning);
    ASSERT_FALSE(pane.samples.empty());
    EXPECT_EQ(pane.samples[2 * 2047], kDocumentValue) << "the document plays";
    r.control->StopPlay();
    r.control->Visuals().SetPane(PaneLeft, r.control->VisualWindows[PaneLeft]);
}

// The still picture of an idle sound stays while the input is only monitored; a real recording replaces it.
TEST(RecordCommands, MonitoringLeavesTheStillPictureAndARecordingReplacesIt)
{
    FeedPane pane;
    RecordRig r;
    ScriptedMessageSink boxes;
    r.control->Visuals().Stop();
    r.control->Visuals().SetPane(PaneLeft, &pane);
    r.commands->RecordPopupMonitor->trigger();
    r.Run(300);
    ASSERT_TRUE(r.Device().IsMonitoring());
    r.control->VisualizePosition(r.view.get(), kRate / 2);
    for (int state : {Svp::DataStill, Svp::DataHeld}) {
        r.Run(100);
        r.control->Visuals().Compute();
        EXPECT_EQ(pane.dataState, state);
        EXPECT_DOUBLE_EQ(pane.time, 0.5);
        ASSERT_FALSE(pane.samples.empty());
        EXPECT_EQ(pane.samples[0], kDocumentValue) << "the sound's frames, not the input's";
    }
    r.Settings().recordMode = ControlSet::RecordUnbounded;
    r.control->StartRecording(false);
    ASSERT_TRUE(r.commands->IsRecording());
    r.Run(300);
    r.control->Visuals().Compute();
    EXPECT_EQ(pane.dataState, Svp::DataRunning);
    EXPECT_TRUE(ConsecutiveCapture(pane.samples));
    r.control->ControlStopRecord->Execute();
    r.control->Visuals().SetPane(PaneLeft, r.control->VisualWindows[PaneLeft]);
}

// A timed recording that waits shows its countdown (at most 99:59:59) and the input's spectrum, but no samples.
TEST(RecordCommands, AWaitingTimedRecordingShowsItsCountdownWithoutSamples)
{
    const struct {
        int64_t wait;
        double shown;
    } cases[] = {{60, 60}, {100 * 3600, 359999}};
    for (const auto& c : cases) {
        FeedPane pane;
        RecordRig r;
        r.control->Visuals().Stop();
        r.control->Visuals().SetPane(PaneLeft, &pane);
        ControlSet& s = r.Settings();
        s.recordTimer = true;
        s.recordMode = ControlSet::RecordUnbounded;
        const std::time_t target = r.now + c.wait;
        std::tm lt{};
        localtime_r(&target, &lt);
        s.recordDay = lt.tm_wday;
        s.recordTime = lt.tm_hour * 3600.0 + lt.tm_min * 60 + lt.tm_sec;
        r.control->StartRecording(false);
        ASSERT_EQ(r.commands->RecordTimerTarget(), target);
        r.Run(300);
        r.control->Visuals().Compute();
        EXPECT_EQ(pane.dataState, Svp::DataHeld) << c.wait;
        EXPECT_DOUBLE_EQ(pane.time, c.shown) << c.wait;
        EXPECT_TRUE(pane.samples.empty());
        EXPECT_TRUE(pane.hasSpectrum);
        r.control->ControlStopRecord->Execute();
        r.control->Visuals().SetPane(PaneLeft, r.control->VisualWindows[PaneLeft]);
    }
}
