// Modal windows over the real main window, answered by clicks through the window system: an interactive batch run
// (开始 and 应用) ends with its progress window's OK and gives back a usable program without spinning while it waits;
// the progress window's Cancel works over the modal batch dialog; and after a dialog's OK or Cancel the same one of
// three sound windows is active.
#include "ModalFixtures.h"
#include "ShellFixtures.h"

#include "components/Action.h"
#include "components/Bitton.h"
#include "components/Dog.h"
#include "components/FormProgress.h"
#include "components/FrameFolder.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "plugins/PluginManager.h"
#include "tools/batch/EditCommand.h"
#include "tools/batch/FormBatch.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/chains/FormEffect.h"
#include "tools/dialogs/FormInformation.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ShellTest;
namespace fs = std::filesystem;

namespace {

void Click(QWidget* button)
{
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

template <class Form> Form* Showing()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<Form*>(w); form && form->isVisible())
            return form;
    return nullptr;
}

// How often a script looks for its next window: seldom enough that the wakes it causes stay few.
constexpr int kPollMs = 20;
// How long a step may wait for its condition before the test fails: far longer than any step takes on a busy machine;
// it only keeps a fault from hanging the suite.
constexpr qint64 kStepLimitMs = 60000;

// Steps run in turn from inside whatever loop runs, each once its condition holds. A step still waiting after the
// limit fails the test and runs its own rescue, then the script's, which end the windows by other means; no step runs
// after that. The script's timers end with it.
class Script {
public:
    void Then(const char* what, std::function<bool()> ready, std::function<void()> act,
              std::function<void()> rescue = {})
    {
        steps_.push_back({what, std::move(ready), std::move(act), std::move(rescue)});
    }
    // Runs the command that opens the first window; answers whether every step ran. `rescue` ends the command's
    // window when a step waited in vain.
    bool Run(const std::function<void()>& command, std::function<void()> rescue = {})
    {
        rescue_ = std::move(rescue);
        Poll(0);
        command();
        return done_ == steps_.size();
    }
    // The object the script's timers and connections live with.
    QObject* Context() const { return context_.get(); }

private:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act, rescue;
    };

    void Next(size_t index)
    {
        QTimer::singleShot(kPollMs, context_.get(), [this, index] { Poll(index); });
    }

    void Poll(size_t index)
    {
        if (index >= steps_.size())
            return;
        if (!clock_.isValid())
            clock_.start();
        Step& step = steps_[index];
        if (step.ready()) {
            ++done_;
            clock_.invalidate();
            // The next step polls already while this one acts: a click may run a whole nested loop.
            Next(index + 1);
            step.act();
            return;
        }
        if (clock_.elapsed() > kStepLimitMs) {
            ADD_FAILURE() << "still waiting for: " << step.what;
            if (step.rescue)
                step.rescue();
            if (rescue_)
                rescue_();
            return;
        }
        Next(index);
    }

    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    std::vector<Step> steps_;
    std::function<void()> rescue_;
    QElapsedTimer clock_;
    size_t done_ = 0;
};

// How often the event dispatcher wakes up in `ms` of waiting: a loop that blocks wakes for the program's timers only,
// one that spins thousands of times. The count and the call after it live with `context`.
void CountWakes(QObject* context, int ms, std::shared_ptr<int> wakes, std::function<void()> next)
{
    auto counter = std::make_shared<QMetaObject::Connection>(QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, context, [wakes] { ++*wakes; }));
    QTimer::singleShot(ms, context, [counter, next = std::move(next)] {
        QObject::disconnect(*counter);
        next();
    });
}

std::string Tone(const std::string& name, double seconds = 0.2)
{
    const std::string path = SxTest::ScratchPath(name);
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(path) + " synth " + std::to_string(seconds) +
                              " sine 300"));
    return path;
}

QMdiSubWindow* FrameOfView(QWidget* view)
{
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<QMdiSubWindow*>(w))
            return frame;
    return nullptr;
}

TBatchProgressForm* WaitingProgress()
{
    auto* progress = Showing<TBatchProgressForm>();
    return progress && progress->Ok->isVisible() ? progress : nullptr;
}

// The batch dialog filled in for a run of the files into a folder of their own, one step of silence each.
void FillIn(TBatchForm& batch, const std::vector<std::string>& files, const std::string& out)
{
    for (const std::string& file : files)
        batch.AddListEntry(file);
    batch.AddEditItem(std::make_unique<Silence>(0.05));
    batch.CommonFolder->setChecked(true);
    batch.FolderFrame->Folder->setText(QString::fromStdString(out));
    batch.Overwrite->setChecked(true);
}

// The rescue of a batch dialog a script could not close.
void CancelBatchDialog()
{
    if (auto* shown = Showing<TBatchForm>())
        shown->SetModalResult(mrCancel);
}

// After a run's window went: the batch dialog is the modal window again and takes input, the main window is enabled.
void ExpectUsable(MainProgram& program, const char* after)
{
    auto* batch = Showing<TBatchForm>();
    ASSERT_NE(batch, nullptr) << after;
    EXPECT_EQ(Showing<TBatchProgressForm>(), nullptr) << after;
    EXPECT_TRUE(batch->isEnabled()) << after;
    EXPECT_EQ(QApplication::activeModalWidget(), batch) << after;
    EXPECT_TRUE(program.form->isEnabled()) << after;
}

TEST(ModalWindows, AnInteractiveBatchRunEndsWithItsOkAndGivesBackAUsableProgram)
{
    MainProgram program;
    const std::string source = Tone("batch/in.wav");
    const std::string out = SxTest::ScratchPath("batch/out");
    fs::create_directories(out);
    ASSERT_NE(program.Open(source), nullptr);
    TBatchForm* batch = nullptr;
    auto wakes = std::make_shared<int>(0);
    bool ownerDisabled = false;
    Script script;
    auto pressOk = [&](const char* run) {
        return [&, run] {
            TBatchProgressForm* progress = WaitingProgress();
            ownerDisabled = !batch->isEnabled();
            // The wait for OK sleeps in the event loop, then OK is clicked as a user would.
            *wakes = 0;
            CountWakes(script.Context(), 300, wakes, [progress, run] {
                if (progress && WaitingProgress() == progress)
                    Click(progress->Ok);
                else
                    ADD_FAILURE() << run << ": the progress window went by itself";
            });
        };
    };
    auto forceOk = [] {
        if (TBatchProgressForm* progress = WaitingProgress())
            progress->SetModalResult(mrOk);
    };
    script.Then(
        "the batch dialog", [&] { return (batch = qobject_cast<TBatchForm*>(QApplication::activeModalWidget())); },
        [&] {
            FillIn(*batch, {source}, out);
            Click(batch->Begin);
        });
    script.Then(
        "the progress window's OK after 开始", [] { return WaitingProgress() != nullptr; }, pressOk("开始"));
    script.Then(
        "the batch dialog back after 开始", [] { return Showing<TBatchProgressForm>() == nullptr; },
        [&] {
            EXPECT_LT(*wakes, 100) << "the wait for OK spins";
            EXPECT_TRUE(ownerDisabled) << "the batch dialog is disabled while its run's window shows";
            ExpectUsable(program, "开始");
            // 应用 runs the steps over the sound window the dialog was opened over, once the list is empty.
            batch->FileList->clear();
            IdleRunner::RunOnce();
            Click(batch->RunProcess);
        },
        forceOk);
    script.Then(
        "the progress window's OK after 应用", [] { return WaitingProgress() != nullptr; }, pressOk("应用"));
    script.Then(
        "the batch dialog back after 应用", [] { return Showing<TBatchProgressForm>() == nullptr; },
        [&] {
            EXPECT_LT(*wakes, 100) << "the wait for OK spins";
            ExpectUsable(program, "应用");
            Click(batch->ButtonCancel);
        },
        forceOk);
    const bool ran = script.Run([&] { program.Action("FileBatchProcessing")->trigger(); }, CancelBatchDialog);
    EXPECT_TRUE(ran);
    EXPECT_EQ(Showing<TBatchForm>(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(program.form->isEnabled());
    EXPECT_TRUE(fs::exists(out + "/in.wav"));
}

TEST(ModalWindows, TheProgressWindowsCancelWorksOverTheBatchDialog)
{
    MainProgram program;
    std::vector<std::string> files;
    // The first file is long enough to be under way when the run first looks at it; the run starts at a low
    // priority and the first pause between its events chooses 暂停, so it is still going (paused, taking events)
    // when the Cancel is clicked, however fast the files go.
    for (int i = 0; i < 6; ++i)
        files.push_back(Tone("cancel/in" + std::to_string(i) + ".wav", i == 0 ? 1800 : 2));
    const int options = StartupOptions;
    StartupOptions |= StartupLowPriority;
    const ProgressTiming timing = CurrentProgressTiming();
    CurrentProgressTiming().Sleep = [](int) {
        if (auto* progress = Showing<TBatchProgressForm>(); progress && progress->Priority->currentIndex() != 5)
            progress->Priority->setCurrentIndex(5);
    };
    const std::string out = SxTest::ScratchPath("cancel/out");
    fs::create_directories(out);
    TBatchForm* batch = nullptr;
    Script script;
    script.Then(
        "the batch dialog", [&] { return (batch = qobject_cast<TBatchForm*>(QApplication::activeModalWidget())); },
        [&] {
            FillIn(*batch, files, out);
            Click(batch->Begin);
        });
    script.Then(
        "the run under way",
        [] {
            auto* progress = Showing<TBatchProgressForm>();
            return progress && progress->Cancel->isVisible();
        },
        [] { Click(Showing<TBatchProgressForm>()->Cancel); });
    script.Then(
        "the progress window's OK", [] { return WaitingProgress() != nullptr; }, [] { Click(WaitingProgress()->Ok); },
        [] {
            if (auto* progress = Showing<TBatchProgressForm>())
                progress->SetModalResult(progress->Ok->isVisible() ? mrOk : mrCancel);
        });
    script.Then(
        "the batch dialog back", [] { return Showing<TBatchProgressForm>() == nullptr; },
        [&] {
            ExpectUsable(program, "Cancel");
            Click(batch->ButtonCancel);
        },
        [] {
            if (TBatchProgressForm* progress = WaitingProgress())
                progress->SetModalResult(mrOk);
        });
    EXPECT_TRUE(script.Run([&] { program.Action("FileBatchProcessing")->trigger(); }, CancelBatchDialog));
    CurrentProgressTiming() = timing;
    StartupOptions = options;
    int written = 0;
    for (const auto& entry : fs::directory_iterator(out))
        written += entry.is_regular_file();
    EXPECT_LT(written, static_cast<int>(files.size())) << "the run stopped at the Cancel";
    EXPECT_TRUE(program.form->isEnabled());
}

TEST(ModalWindows, TheSameOfThreeSoundWindowsIsActiveAfterADialogsOkOrCancel)
{
    MainProgram program;
    std::vector<TWaveView*> views;
    for (int i = 0; i < 3; ++i)
        views.push_back(program.Open(Tone("three/sound" + std::to_string(i) + ".wav", 1)));
    ASSERT_EQ(views.size(), 3u);
    QMdiArea* area = program.form->DocumentArea();
    TEffectAction* doppler = nullptr;
    for (TEffectAction* a : program.form->EffectActions())
        if (a->EffectLocation() == MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Doppler)))
            doppler = a;
    ASSERT_NE(doppler, nullptr);

    struct Case {
        const char* what;
        std::function<void()> command;
        bool ok;
    } cases[] = {
        {"Effect > 多普勒..., Cancel", [&] { doppler->trigger(); }, false},
        {"Effect > 多普勒..., OK", [&] { doppler->trigger(); }, true},
        {"File > 信息..., Cancel", [&] { program.Action("FileInformation")->trigger(); }, false},
        {"File > 信息..., OK", [&] { program.Action("FileInformation")->trigger(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.form->activateWindow();
        area->setActiveSubWindow(FrameOfView(views[1]));
        QApplication::processEvents();
        ASSERT_EQ(program.form->ActiveWaveView(), views[1]);
        program.form->UpdateActions();
        Script script;
        TDog* dialog = nullptr;
        script.Then(
            "the dialog",
            [&] {
                dialog = Showing<TEffectWrapper>();
                if (!dialog)
                    dialog = Showing<TInformationForm>();
                return dialog != nullptr;
            },
            [&] { Click(c.ok ? dialog->ButtonOk : dialog->ButtonCancel); },
            [] {
                if (auto* shown = Showing<TDog>())
                    shown->SetModalResult(mrCancel);
            });
        EXPECT_TRUE(script.Run(c.command));
        // What the window system and the document area do once the dialog went.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(program.form->ActiveWaveView(), views[1]);
        EXPECT_EQ(area->currentSubWindow(), FrameOfView(views[1]));
        EXPECT_TRUE(program.form->isEnabled());
    }
    EXPECT_TRUE(views[1]->Sound().CanUndo()) << "OK applied the effect to the window that was active";
    EXPECT_FALSE(views[0]->Sound().CanUndo());
    EXPECT_FALSE(views[2]->Sound().CanUndo());
}

} // namespace

// A later start hands a file over (`-same`) while an effect's settings window runs over the main window: the file
// opens behind it, and the settings window keeps the activation and the keyboard, which the main window, disabled
// beneath it, could not use.
TEST(ModalWindows, AFileHandedOverWhileAnEffectWindowRunsLeavesTheKeysWithIt)
{
    MainWithASound program("handed-over-first.wav");
    ASSERT_NE(program.view, nullptr);
    const std::string other = SxTest::ScratchPath("handed-over-other.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(other) + " synth 1 sine 500"));
    const std::string text = "\"" + other + "\" ";

    bool mainWasActivated = false;
    bool keptTheKeys = false;
    int sounds = 0;
    QObject watch;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &watch, [&](QWindow* now) {
        if (now && now == program.form->windowHandle())
            mainWasActivated = true;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* effect = qobject_cast<TEffectWrapper*>(QApplication::activeWindow());
        if (!effect)
            return;
        poll.stop();
        program.requests.CopyData(text.c_str(), text.size() + 1);
        keptTheKeys = QTest::qWaitFor(
            [&] {
                return mainWasActivated && QApplication::activeWindow() == effect && QApplication::focusWidget() &&
                       QApplication::focusWidget()->window() == effect;
            },
            5000);
        sounds = static_cast<int>(program.form->DocumentArea()->subWindowList().size());
        effect->ButtonCancel->click();
    });
    poll.start(10);
    QTimer::singleShot(0, &poll, [&] { program.Action("EffectEcho")->trigger(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive() && !ModalWindowOpen(); }, 20000));
    EXPECT_EQ(sounds, 2) << "the file opened behind the settings window";
    EXPECT_TRUE(mainWasActivated) << "the hand-over brought the main window to the front";
    EXPECT_TRUE(keptTheKeys) << "the settings window has the activation and the keyboard again";
    EXPECT_TRUE(program.form->isEnabled());
}
