// The one guard every command runs in, through the real main window offscreen: the error box each kind of failure
// gives, a full temporary disk during Effect > 重新采样 (the error box, and the sound, its undo list and its selection
// as they were), a settings store that refuses its writes when the dialogs that keep settings and the options
// dialogs are confirmed (a message, the command's work done, the program alive), and the windows that keep their place
// once they have closed.
#include "shell/CommandGuard.h"
#include "../engine/SoundFixtures.h"
#include "ShellFixtures.h"
#include "components/DialogSettings.h"
#include "components/Dog.h"
#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "shell/ShellTexts.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/SettingsFile.h"
#include "tools/dialogs/FormAutoTrim.h"
#include "tools/batch/FormBatch.h"
#include "tools/dialogs/FormInsertSilence.h"
#include "tools/cues/FormMerger.h"
#include "tools/dialogs/FormRate.h"
#include "tools/dialogs/FormSetMarker.h"
#include "tools/dialogs/FormViewExtent.h"

#include <QApplication>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

using namespace ShellTest;

namespace {

constexpr int kRate = 8000;

struct Program : MainProgram {
    Program() : MainProgram(QSize(900, 600)) {}

    // A sound window over two seconds of tagged stereo frames.
    TWaveView* Window()
    {
        auto sound = std::make_unique<AudioEditor>();
        SoundFixtures::MakeSound(*sound, 2, kRate, {{2 * kRate, 0.25f}});
        auto* view = new TWaveView(form.get(), std::move(sound));
        form->AddSoundWindow(view);
        QApplication::processEvents();
        return view;
    }
    // The command as its menu item runs it.
    void Trigger(const char* name)
    {
        form->UpdateActions();
        TAction* action = Action(name);
        ASSERT_TRUE(action && action->isEnabled()) << name;
        action->trigger();
    }
};

// While it lives, no file of this process grows past `bytes`, as on a disk that has that much room left; the
// temporary sample files are among them.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// Clicks a button of a modal window as a user does, through the window system.
void Press(QWidget* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST(CommandGuard, EachKindOfFailureGivesItsTextAndACancelNone)
{
    ErrorBoxGuard guard;
    SException fault;
    fault.code = 0xC0000094;
    struct Case {
        const char* what;
        std::function<void()> raise;
        std::string text; // empty: nothing shown
    } cases[] = {
        {"fault", [&] { throw SException(fault); }, [&] { return std::string(StructuredExceptionText(fault)); }()},
        {"no memory", [] { throw std::bad_alloc(); }, StatusText(Serr::StatusNoMemory)},
        {"status", [] { throw Serr::Exception(Serr::StatusCannotWrite); }, StatusText(Serr::StatusCannotWrite)},
        {"cancel", [] { throw Serr::Exception(Serr::StatusCancelled); }, ""},
        {"store", [] { throw Registry::Error("database or disk is full"); },
         std::string(kSettingsStoreFailedText) + "database or disk is full"},
        {"standard", [] { throw std::runtime_error("a standard failure"); }, "a standard failure"},
        {"other", [] { throw 42; }, InterfaceText(Text::UnexpectedError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMessageSink boxes;
        EXPECT_FALSE(guard.Run(c.raise));
        if (c.text.empty()) {
            EXPECT_TRUE(boxes.Shown.empty());
            continue;
        }
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, c.text);
        EXPECT_EQ(boxes.Shown[0].Type, mtError);
    }
    ScriptedMessageSink boxes;
    EXPECT_TRUE(guard.Run([] {}));
    EXPECT_TRUE(boxes.Shown.empty());
}

// A timer or an idle pass that fails while the box of its failure is open fails the same way again; the box is not
// stacked over itself.
TEST(CommandGuard, AFailureRaisedAgainWhileItsBoxIsOpenIsNotShownTwice)
{
    ErrorBoxGuard guard;
    class Reentering : public MessageSink {
    public:
        explicit Reentering(ErrorBoxGuard& guard) : guard_(guard), previous_(SetMessageSink(this)) {}
        ~Reentering() override { SetMessageSink(previous_); }
        TModalResult Show(const MessageRequest& request) override
        {
            texts.push_back(request.Text);
            if (texts.size() < 5) {
                guard_.Run([] { throw Serr::Exception(Serr::StatusCannotWrite); });
                guard_.Run([] { throw Serr::Exception(Serr::StatusCannotRead); });
            }
            return mrOk;
        }
        std::vector<std::string> texts;

    private:
        ErrorBoxGuard& guard_;
        MessageSink* previous_;
    } boxes(guard);
    guard.Run([] { throw Serr::Exception(Serr::StatusCannotWrite); });
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{StatusText(Serr::StatusCannotWrite), StatusText(Serr::StatusCannotRead)}));
}

// The main window installs the guard: a button's OnClick and an action that fail show the box, and a failed OnClick
// of a button that closes its form leaves the form open.
TEST(CommandGuard, TheMainWindowGuardsActionsAndButtons)
{
    Program program;
    ScriptedMessageSink boxes;
    TAction failing(program.form.get());
    failing.OnExecute = [](TAction*) { throw Serr::Exception(Serr::StatusCannotWrite); };
    failing.trigger();
    EXPECT_TRUE(failing.Execute());
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Text, StatusText(Serr::StatusCannotWrite));

    TDog dialog(program.form.get());
    dialog.ButtonOk->OnClick = [] { throw Serr::Exception(Serr::StatusCannotCreate); };
    TModalResult result = mrNone;
    bool openAfterTheFailure = false;
    SxTest::AnswerModal<TDog>([&](TDog& form) {
        Press(form.ButtonOk);
        openAfterTheFailure = form.isVisible() && form.ModalResult() == mrNone;
        Press(form.ButtonCancel);
    });
    result = dialog.ShowModal();
    EXPECT_TRUE(openAfterTheFailure);
    EXPECT_EQ(result, mrCancel);
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[2].Text, StatusText(Serr::StatusCannotCreate));
}

// Resampling onto a temporary disk that is full from the start (the result's file cannot even take its header) or
// fills up on the way: the error box, and nothing of the sound changes.
TEST(CommandGuard, AResampleOnAFullTemporaryDiskLeavesTheSoundAsItWas)
{
    struct Case {
        const char* what;
        rlim_t room;
    } cases[] = {{"full from the start", 0}, {"full on the way", 16 * 1024}};
    Program program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWaveView* w = program.Window();
        AudioEditor& sound = w->Sound();
        sound.SetChannelSelection(1);
        sound.SetStart(1000);
        sound.SetFinish(3000);
        sound.SetCursorPosition(1500);
        const std::vector<float> before = SoundFixtures::ReadAll(sound);
        const size_t undo = sound.UndoCount();
        ScriptedMessageSink boxes;
        std::unique_ptr<FullDisk> full;
        SxTest::AnswerModal<TRateForm>([&](TRateForm& form) {
            form.Rate->setEditText(QStringLiteral("22050"));
            full = std::make_unique<FullDisk>(c.room);
            Press(form.ButtonOk);
        });
        program.Trigger("EffectResample");
        full.reset();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Type, mtError);
        EXPECT_EQ(boxes.Shown[0].Text, StatusText(Serr::StatusCannotWrite));
        EXPECT_EQ(sound.GetRate(), kRate);
        EXPECT_EQ(sound.UndoCount(), undo);
        EXPECT_EQ(sound.GetStart(), 1000);
        EXPECT_EQ(sound.GetFinish(), 3000);
        EXPECT_EQ(sound.GetChannelSelection(), 1);
        EXPECT_EQ(sound.GetCursor(), 1500);
        EXPECT_EQ(SoundFixtures::ReadAll(sound), before);
        EXPECT_TRUE(program.form->isVisible()) << "the program lives on";
        // With room again the same command works.
        SxTest::AnswerModal<TRateForm>([](TRateForm& form) {
            form.Rate->setEditText(QStringLiteral("22050"));
            Press(form.ButtonOk);
        });
        program.Trigger("EffectResample");
        EXPECT_EQ(sound.GetRate(), 22050);
        EXPECT_EQ(sound.UndoCount(), undo + 1);
        sound.SetModified(false);
        program.form->DeleteSoundWindow(w);
    }
}

// OK in the dialogs that remember their last values, with a store that refuses the write: a message says the values
// hold for this run only, the command does its work, and the program goes on.
TEST(CommandGuard, DialogsThatKeepTheirValuesTellWhenTheStoreRefusesThem)
{
    struct Case {
        const char* command;
        const char* key;
        std::function<void()> answer; // arms the answer of the command's dialog: OK
        int64_t length;               // of the sound afterwards
    } cases[] = {
        {"EditInsertSilence", "Insert Silence",
         [] { SxTest::AnswerModal<TInsertSilenceForm>([](TInsertSilenceForm& f) { Press(f.ButtonOk); }); },
         62 * kRate}, // the default minute more
        {"ViewSpecify", "SpecifyViewForm",
         [] { SxTest::AnswerModal<TSpecifyViewForm>([](TSpecifyViewForm& f) { Press(f.ButtonOk); }); }, 2 * kRate},
        {"EditMarkerSet", "Set Marker",
         [] { SxTest::AnswerModal<TSetMarkerForm>([](TSetMarkerForm& f) { Press(f.ButtonOk); }); }, 2 * kRate},
        {"EditAutoTrim", "AutoTrimForm",
         [] { SxTest::AnswerModal<TAutoTrimForm>([](TAutoTrimForm& f) { Press(f.ButtonOk); }); },
         2 * kRate}, // nothing silent to trim
    };
    Program program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TWaveView* w = program.Window();
        w->SetSelection(0, kRate, false);
        SXRegistry(c.key).ClearKey(); // the key is there: the store refuses the values themselves
        ScriptedMessageSink boxes;
        {
            SettingsFile::RefusedWrites refused;
            c.answer();
            program.Trigger(c.command);
        }
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Type, mtWarning);
        EXPECT_TRUE(StartsWith(boxes.Shown[0].Text, kSettingsNotSavedText)) << boxes.Shown[0].Text;
        EXPECT_NE(boxes.Shown[0].Text.find("database or disk is full"), std::string::npos) << "the store's reason";
        EXPECT_EQ(w->Sound().TotalLength(), c.length) << "the command did its work";
        EXPECT_TRUE(program.form->isVisible());
        w->Sound().SetModified(false);
        program.form->DeleteSoundWindow(w);
    }
}

// OK in the options dialogs with a store that refuses the write. What the program holds in memory is applied and the
// user is told it holds for this run only; the tool bars are built from the store, so they stay as they were and
// their dialog stays open with the choices made.
TEST(CommandGuard, OptionsDialogsTellWhenTheStoreRefusesTheirSettings)
{
    struct Case {
        const char* command;
        const char* message;
        bool staysOpen;
    } cases[] = {
        {"OptionColour", kSettingsNotSavedText, false},      {"OptionToolBar", kToolBarsNotSavedText, true},
        {"OptionFileFormats", kSettingsNotSavedText, false}, {"OptionStorage", kSettingsNotSavedText, false},
        {"OptionWindow", kSettingsNotSavedText, false},
    };
    Program program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScriptedMessageSink boxes;
        bool stayedOpen = false;
        {
            SettingsFile::RefusedWrites refused;
            SxTest::AnswerModal<TDog>([&](TDog& form) {
                Press(form.ButtonOk);
                stayedOpen = form.isVisible() && form.ModalResult() == mrNone;
                if (stayedOpen)
                    Press(form.ButtonCancel);
            });
            program.Trigger(c.command);
        }
        EXPECT_EQ(stayedOpen, c.staysOpen);
        ASSERT_EQ(boxes.Shown.size(), 1u) << "told once";
        EXPECT_EQ(boxes.Shown[0].Type, mtWarning);
        EXPECT_TRUE(StartsWith(boxes.Shown[0].Text, c.message)) << boxes.Shown[0].Text;
        EXPECT_TRUE(program.form->isVisible());
    }
}

// The batch window and the file merger keep their place once they have closed, not while they are taken apart: the
// place is stored when the store takes it, and a store that refuses it is told; the program goes on either way.
TEST(CommandGuard, WindowsThatKeepTheirPlaceStoreItAfterClosingAndTellARefusal)
{
    struct Case {
        const char* command;
        const char* key;
        // Arms the window's answer: moved to the place, then closed; `shown` takes where it stood.
        std::function<void(const QPoint&, QRect& shown)> answer;
    } cases[] = {
        {"FileBatchProcessing", "Batch",
         [](const QPoint& place, QRect& shown) {
             SxTest::AnswerModal<TBatchForm>([place, &shown](TBatchForm& f) {
                 f.move(place);
                 shown = f.geometry();
                 Press(f.ButtonCancel);
             });
         }},
        {"ToolMerger", "File Merger",
         [](const QPoint& place, QRect& shown) {
             SxTest::AnswerModal<TFileMergerForm>([place, &shown](TFileMergerForm& f) {
                 f.move(place);
                 shown = f.geometry();
                 Press(f.ButtonCancel);
             });
         }},
    };
    Program program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SXRegistry(c.key).ClearKey();
        const QPoint place(40, 50);
        QRect shown;
        {
            ScriptedMessageSink boxes;
            c.answer(place, shown);
            program.Trigger(c.command);
            EXPECT_TRUE(boxes.Shown.empty());
        }
        const SXRect stored = SXRegistry(c.key).ReadRect("Position", SXRect{});
        EXPECT_EQ(stored.Left, shown.left());
        EXPECT_EQ(stored.Top, shown.top());
        EXPECT_EQ(stored.Width(), shown.width());

        ScriptedMessageSink boxes;
        {
            SettingsFile::RefusedWrites refused;
            c.answer(place + QPoint(10, 10), shown);
            program.Trigger(c.command);
        }
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Type, mtWarning);
        EXPECT_TRUE(StartsWith(boxes.Shown[0].Text, kSettingsNotSavedText)) << boxes.Shown[0].Text;
        EXPECT_EQ(SXRegistry(c.key).ReadRect("Position", SXRect{}).Left, stored.Left) << "the store kept its place";
        EXPECT_TRUE(program.form->isVisible());
    }
}
