// The road a newcomer takes through the program, driven through the real main window offscreen: open a WAV that
// sox wrote, see it in a sound window of the document area, select with the mouse, cut, undo, play it to the end on
// a device that runs on virtual time, save it, and close. sox reads every file back; the samples saved are compared
// with the samples sox wrote.
#include "ShellFixtures.h"
#include "display/OverviewBox.h"
#include "display/WaveBox.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "playback/DevicePlay.h"
#include "shell/control/ControlView.h"
#include "shell/MainForm.h"
#include "shell/startup/StartupRequest.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tools/dialogs/FormFileFormat.h"
#include "tools/common/SaveAsDialog.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Save As answered as a user would: the name given, the sound's own format.
class ScriptedSaveAs : public SaveAsDialog {
public:
    explicit ScriptedSaveAs(std::string name) : name_(std::move(name)) { SetSaveAsDialog(this); }
    ~ScriptedSaveAs() override { SetSaveAsDialog(nullptr); }
    bool Run(QWidget*, const Request& request, Answer& answer) override
    {
        ++runs;
        if (!request.format)
            return false;
        answer.name = name_;
        answer.format = request.format->Clone();
        answer.format->moduleName = request.format->moduleName;
        answer.extension = "wav";
        return true;
    }
    int runs = 0;

private:
    std::string name_;
};

// The main window with a playback device on virtual time.
struct MainRoadProgram : ShellTest::MainProgram {
    MainRoadProgram() : MainProgram(QSize(900, 600)) {}

    // Lets the sound window compute its columns and paint.
    void Settle(TWaveView* view)
    {
        for (int round = 0; round < 3; ++round) {
            view->MainBox()->Boxer().IsIdle(true);
            view->Overview()->Boxer().IsIdle(true);
            QCoreApplication::processEvents();
        }
        IdleRunner::RunOnce();
    }
    QPoint At(QWidget* w, int x, int y) { return w->mapTo(form.get(), QPoint(x, y)); }
    void Drag(QWidget* w, int from, int to)
    {
        QWindow* window = form->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, At(w, from, 30));
        QTest::mouseMove(window, At(w, from + 10, 30));
        QTest::mouseMove(window, At(w, to, 30));
        QTest::mouseRelease(window, Qt::LeftButton, {}, At(w, to, 30));
    }
    // Service periods of 15 virtual milliseconds until the playback ends by itself; answers how many it took.
    int PlayOut(int limit)
    {
        int steps = 0;
        while (form->Control()->IsPlaying() && steps < limit) {
            clock.AdvanceMs(Device::kTimerPeriodMs);
            ticker->Step();
            ++steps;
        }
        form->Control()->Timer();
        return steps;
    }
    bool Execute(const char* action)
    {
        TAction* a = form->FindAction(QString::fromLatin1(action));
        return a && a->Execute();
    }
};

} // namespace

TEST(MainRoad, OpenSelectCutUndoPlaySaveAndClose)
{
    const std::string original = SxTest::ScratchPath("road.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 '" + original + "' synth 0.5 sine 440 vol 0.5"));
    const std::string wrote = ShellTest::SoxSamples(original);
    const int64_t frames = ShellTest::SoxFrames(original);
    ASSERT_EQ(frames, 22050);
    const std::string working = SxTest::ScratchPath("working.wav");
    ASSERT_TRUE(SxTest::Shell("cp '" + original + "' '" + working + "'"));

    MainRoadProgram program;
    TMainForm& form = *program.form;
    ScriptedMessageSink boxes;

    // Open: one sound window in the document area, the file's length and name, the status bar filled.
    TWaveView* view = form.OpenFileWindow(working);
    ASSERT_NE(view, nullptr);
    for (const MessageRequest& r : boxes.Shown)
        ADD_FAILURE() << r.Text;
    ASSERT_EQ(form.SoundWindows().size(), 1u);
    EXPECT_EQ(form.DocumentArea()->subWindowList().size(), 1);
    EXPECT_EQ(form.ActiveWaveView(), view);
    EXPECT_EQ(view->windowTitle().toStdString(), std::filesystem::path(working).filename().string());
    EXPECT_EQ(view->Sound().TotalLength(), frames);
    program.Settle(view);
    form.UpdateStatusBar();
    EXPECT_FALSE(form.StatusPanelText(1).isEmpty());

    // Select with the mouse: the dragged range becomes the selection.
    TWaveBox* box = view->MainBox();
    program.Drag(box, 100, 300);
    const int64_t start = view->GetStart(), finish = view->GetFinish();
    EXPECT_EQ(start, box->SampleAtX(100));
    EXPECT_EQ(finish, box->SampleAtX(300));
    ASSERT_GT(finish, start);

    // Cut takes the selection out; undo brings it back.
    ASSERT_TRUE(program.Execute("EditCut"));
    EXPECT_EQ(view->Sound().TotalLength(), frames - (finish - start));
    EXPECT_TRUE(view->Sound().IsModified());

    ASSERT_TRUE(program.Execute("EditUndo"));
    EXPECT_EQ(view->Sound().TotalLength(), frames);

    // Play the whole sound to its end: the device stops by itself, the output consumed every frame.
    form.Control()->Settings().greenRegion = 0;
    ASSERT_TRUE(program.Execute("ControlPlayGreen"));
    EXPECT_TRUE(form.Control()->IsPlayingView(view));
    EXPECT_EQ(form.Control()->StateWord(), "Play");
    const int steps = program.PlayOut(1000);
    EXPECT_FALSE(form.Control()->IsPlaying());
    EXPECT_EQ(form.Control()->StateWord(), "Stop");
    EXPECT_GE(program.backend.FramesConsumed(), frames);
    EXPECT_GE(steps, static_cast<int>(frames * 1000 / 44100 / Device::kTimerPeriodMs));

    // Save As under a new name: sox reads back exactly the samples it wrote at the start.
    const std::string copy = SxTest::ScratchPath("copy.wav");
    {
        ScriptedSaveAs saveAs(copy);
        ASSERT_TRUE(program.Execute("FileSaveAs"));
        EXPECT_EQ(saveAs.runs, 1);
    }
    EXPECT_EQ(ShellTest::SoxSamples(copy), wrote);
    EXPECT_EQ(view->Sound().GetFileName(), copy);
    EXPECT_EQ(view->windowTitle().toStdString(), std::filesystem::path(copy).filename().string());
    for (const MessageRequest& r : boxes.Shown)
        EXPECT_NE(r.Type, mtError) << r.Text;

    // Cut again and save in place: sox reads the file back one selection shorter, and the sound is saved.
    view->SetSelection(start, finish, false);
    ASSERT_TRUE(program.Execute("EditCut"));
    ASSERT_TRUE(program.Execute("FileSave"));
    EXPECT_EQ(ShellTest::SoxFrames(copy), frames - (finish - start));
    EXPECT_FALSE(view->Sound().IsModified());

    // Nothing is modified: the main window closes without a question and takes its sound windows along.
    const size_t asked = boxes.Shown.size();
    EXPECT_TRUE(form.close());
    EXPECT_EQ(boxes.Shown.size(), asked);
    EXPECT_TRUE(form.SoundWindows().empty());
}

TEST(MainRoad, AFileThatCannotBeOpenedShowsOneMessageAndLeavesNoWindow)
{
    const std::string folder = SxTest::ScratchPath("a-folder");
    ASSERT_TRUE(SxTest::Shell("mkdir -p '" + folder + "'"));
    const std::string damaged = SxTest::ScratchPath("damaged.wav");
    {
        std::ofstream out(damaged, std::ios::binary);
        out << "RIFF\x10\0\0\0WAVEdata";
    }
    struct Case {
        const char* what;
        std::string path;
        bool asks; // no type takes it: the format question comes instead of a message, and is cancelled
    };
    const Case cases[] = {{"missing", SxTest::ScratchPath("nothing-here.wav"), false},
                          {"folder", folder, false},
                          {"damaged", damaged, true}};
    MainRoadProgram program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMessageSink boxes;
        std::string asked;
        if (c.asks)
            SxTest::AnswerModal<TFileFormatForm>([&asked](TFileFormatForm& form) {
                asked = form.Path();
                form.ButtonCancel->click();
            });
        EXPECT_EQ(program.form->OpenFileWindow(c.path), nullptr);
        EXPECT_EQ(asked, c.asks ? c.path : std::string());
        ASSERT_EQ(boxes.Shown.size(), c.asks ? 0u : 1u);
        if (!c.asks) {
            EXPECT_EQ(boxes.Shown[0].Type, mtError);
            EXPECT_NE(boxes.Shown[0].Text.find(c.path), std::string::npos);
        }
        EXPECT_TRUE(program.form->SoundWindows().empty());
        EXPECT_TRUE(program.form->DocumentArea()->subWindowList().empty());
    }
}

// A picture for a person to look at: the main window with two sound windows tiled in its document area, and the
// control window beside it.
TEST(MainRoad, PictureOfTheMainWindowWithTwoSoundsAndTheControlWindow)
{
    const std::string first = SxTest::ScratchPath("sine.wav");
    const std::string second = SxTest::ScratchPath("sweep.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 '" + first + "' synth 2 sine 3 vol 0.8"));
    ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 1 -b 16 '" + second + "' synth 2 sine 2-40 vol 0.6 fade 0 2 1.5"));
    MainRoadProgram program;
    TMainForm& form = *program.form;
    TWaveView* a = form.OpenFileWindow(first);
    TWaveView* b = form.OpenFileWindow(second);
    ASSERT_TRUE(a && b);
    form.TileSoundWindows();
    program.Settle(a);
    program.Settle(b);
    b->SetSelection(b->Sound().TotalLength() / 4, b->Sound().TotalLength() / 2, false);
    program.Settle(b);
    form.UpdateStatusBar();
    TControlView* control = form.Control();
    control->resize(217, form.height());
    control->show();
    QCoreApplication::processEvents();

    const QPixmap main = form.grab();
    const QPixmap side = control->grab();
    QPixmap picture(main.width() + side.width() + 8, std::max(main.height(), side.height()));
    picture.fill(Qt::darkGray);
    {
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, main);
        painter.drawPixmap(main.width() + 8, 0, side);
    }
    std::string path = SX_SHOT_FOLDER;
    path += "/MainWindow.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(path)));
}
