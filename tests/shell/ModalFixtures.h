// Fixtures of the tests of modal windows over the real main window: three sound windows of distinct formats, one
// short sound window, and a recorder in place of the power switch, so that no test ever powers anything off.
// Called from the test's main thread only.
#pragma once

#include "ShellFixtures.h"

#include "shell/StatusBar.h"
#include "shell/startup/FormShutdown.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <string>
#include <vector>

namespace ShellTest {

// Three sound windows over the main window, which is installed as the main form as the program's start-up does: 8000
// Hz mono, 44100 Hz stereo and 22050 Hz mono; the second is twenty seconds long, so that an effect's run on it shows
// its progress window and handles events many times over.
struct ThreeSounds {
    MainProgram& program;
    std::vector<TWaveView*> views;
    QMdiSubWindow* second = nullptr;
    TStatusBar* status = nullptr;

    ThreeSounds(MainProgram& main, const std::string& name) : program(main)
    {
        SetMainForm(program.form.get());
        const char* const formats[] = {"-r 8000 -c 1", "-r 44100 -c 2", "-r 22050 -c 1"};
        const char* const lengths[] = {"1", "20", "1"};
        for (int i = 0; i < 3; ++i) {
            const std::string path = SxTest::ScratchPath(name + std::to_string(i) + ".wav");
            EXPECT_TRUE(SxTest::Shell(std::string("sox -n -b 16 ") + formats[i] + " " + SxTest::Quote(path) +
                                      " synth " + lengths[i] + " sine 440 vol 0.5"));
            if (TWaveView* view = program.Open(path))
                views.push_back(view);
        }
        for (QMdiSubWindow* frame : program.form->DocumentArea()->subWindowList())
            if (views.size() == 3 && frame->widget() == views[1])
                second = frame;
        status = program.form->findChild<TStatusBar*>(QStringLiteral("StatusBottom"));
        program.form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    }
    ~ThreeSounds()
    {
        for (TWaveView* view : views)
            view->Sound().SetModified(false);
        SetMainForm(nullptr);
    }
    ThreeSounds(const ThreeSounds&) = delete;
    ThreeSounds& operator=(const ThreeSounds&) = delete;

    bool Ready() const { return views.size() == 3 && second && status; }
    // Where a click makes the second sound active: its title bar, in the main window.
    QPoint SecondsTitle() const { return second->mapTo(program.form.get(), QPoint(second->width() / 2, 6)); }
    // The main window is the active one, the second sound is its active sound and the status bar shows its format.
    bool SecondIsActive() const
    {
        return QApplication::activeWindow() == program.form.get() && program.form->ActiveWaveView() == views[1] &&
               status->PanelText(2).contains(QStringLiteral("44100 Hz"));
    }
    // The second sound's whole length selected and the actions updated, as the idle pass does.
    void SelectAllOfTheSecond()
    {
        views[1]->SetSelection(0, views[1]->Sound().TotalLength(), false);
        program.form->UpdateActions();
    }
};

// The main window, installed as the main form as the program's start-up does, with one short sound window whose
// whole length is selected, so that an effect can run on it.
struct MainWithASound : MainProgram {
    TWaveView* view = nullptr;
    explicit MainWithASound(const std::string& name, QSize size = QSize()) : MainProgram(size)
    {
        SetMainForm(form.get());
        const std::string path = SxTest::ScratchPath(name);
        EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(path) + " synth 1 sine 300"));
        view = Open(path);
        if (view)
            view->SetSelection(0, view->Sound().TotalLength(), false);
        form->UpdateActions();
    }
    ~MainWithASound()
    {
        if (view)
            view->Sound().SetModified(false);
        SetMainForm(nullptr);
    }
};

class RecordingPower : public PowerSwitch {
public:
    RecordingPower() : previous_(SetPowerSwitch(this)) {}
    ~RecordingPower() override { SetPowerSwitch(previous_); }
    RecordingPower(const RecordingPower&) = delete;
    RecordingPower& operator=(const RecordingPower&) = delete;
    bool PowerOff() override
    {
        ++calls;
        return true;
    }
    int calls = 0;

private:
    PowerSwitch* previous_;
};

} // namespace ShellTest
