// The main window's close with modified sounds and what it stores for the next run, and the file commands' handling of
// saves that cannot be made and of drops that hold no sound, through the real main window offscreen and real files
// read back with sox.
#include "ShellFixtures.h"
#include "components/Fader.h"
#include "display/WaveBox.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Holders.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "pages/formats/FormAudio.h"
#include "pages/formats/FormConfig.h"
#include "pages/formats/FormCustomOpen.h"
#include "pages/formats/FormMP3.h"
#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "playback/ControlSet.h"
#include "plugins/PluginManager.h"
#include "shell/MainForm.h"
#include "shell/NewSound.h"
#include "shell/control/ControlView.h"
#include "shell/startup/StartupRequest.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/PermissionBits.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "tools/common/SaveAsDialog.h"
#include "tools/dialogs/FormFileFormat.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// A second of stereo sound written by sox into a folder of its own.
std::string MainWindowSoundFile(const std::string& name)
{
    const std::string folder = SxTest::ScratchPath("folder");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c 2 -b 16 '" + path + "' synth 1 sine 200"));
    return path;
}

// Save As answered with a name and a type of the built-in module: the dialog's own choice of format for it.
class ChosenType : public SaveAsDialog {
public:
    ChosenType(std::string name, const char* type) : name_(std::move(name)), type_(type) { SetSaveAsDialog(this); }
    ~ChosenType() override { SetSaveAsDialog(nullptr); }
    bool Run(QWidget*, const Request& request, Answer& answer) override
    {
        requests.push_back(request);
        answer.name = name_;
        answer.format = FormatForType(BuiltinModuleName, type_, request.format, request.rate, request.channels);
        answer.extension = "wav";
        return answer.format != nullptr;
    }
    std::vector<Request> requests;

private:
    std::string name_;
    const char* type_;
};

struct MainWindowProgram : ShellTest::MainProgram {
    // A sound window whose sound lost its first 1000 frames.
    TWaveView* OpenModified(const std::string& path)
    {
        TWaveView* view = form->OpenFileWindow(path);
        if (!view)
            return nullptr;
        view->SetSelection(0, 1000, false);
        TAction* cut = form->FindAction(QStringLiteral("EditCut"));
        IdleRunner::RunOnce();
        EXPECT_TRUE(cut && cut->Execute());
        EXPECT_TRUE(view->Sound().IsModified());
        return view;
    }
};

} // namespace

TEST(MainWindow, CloseAsksAboutAModifiedSoundAndFollowsTheAnswer)
{
    struct Case {
        const char* what;
        TModalResult answer;
        bool closes;
        int64_t framesOnDisk; // what sox reads afterwards
    };
    const Case cases[] = {{"yes saves and closes", mrYes, true, 8000 - 1000},
                          {"no closes without saving", mrNo, true, 8000},
                          {"cancel keeps everything", mrCancel, false, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MainWindowSoundFile("close.wav");
        MainWindowProgram program;
        TWaveView* view = program.OpenModified(path);
        ASSERT_NE(view, nullptr);
        ScriptedMessageSink boxes;
        boxes.Answers = {c.answer};
        EXPECT_EQ(program.form->close(), c.closes);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Type, mtConfirmation);
        EXPECT_NE(boxes.Shown[0].Text.find("close.wav"), std::string::npos);
        EXPECT_EQ(program.form->SoundWindows().empty(), c.closes);
        EXPECT_EQ(ShellTest::SoxFrames(path), c.framesOnDisk);
        if (!c.closes) {
            EXPECT_TRUE(view->Sound().IsModified());
            EXPECT_EQ(view->Sound().TotalLength(), 8000 - 1000);
        }
    }
}

TEST(MainWindow, ASaveThatCannotBeMadeReportsOnceAndKeepsTheSoundModified)
{
    const std::string path = MainWindowSoundFile("gone.wav");
    MainWindowProgram program;
    TWaveView* view = program.OpenModified(path);
    ASSERT_NE(view, nullptr);
    // The file and its folder vanish while the sound is open.
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    ScriptedMessageSink boxes;
    TAction* save = program.form->FindAction(QStringLiteral("FileSave"));
    ASSERT_NE(save, nullptr);
    save->Execute();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Type, mtError);
    EXPECT_NE(boxes.Shown[0].Text.find("gone.wav"), std::string::npos);
    EXPECT_TRUE(view->Sound().IsModified());
    EXPECT_EQ(view->Sound().TotalLength(), 8000 - 1000);
    // Nothing is lost: the sound still reads as it was edited.
    std::vector<float> frames(2 * 10);
    auto reader = view->Sound().CreateReader();
    EXPECT_EQ(reader->Read(frames.data(), 0, 10), 10);
    // The close that follows asks again: No lets the program end.
    boxes.Answers = {mrNo};
    EXPECT_TRUE(program.form->close());
}

// The control window's volume, balance and layout are stored when the program closes and are what the next run opens
// with; a settings store that refuses them does not keep the program from closing, and keeps the values it had.
TEST(MainWindow, TheControlWindowsValuesOutliveTheProgramAndARefusingStoreLetsItClose)
{
    SXRegistry(kControlKey).ClearKey();
    {
        MainWindowProgram program;
        TControlView* control = program.form->Control();
        control->VolumeBar->SetPosition(40, true);
        control->BalanceBar->SetPosition(-30, true);
        control->SetLayout(TControlView::LayoutHorizontal, false);
        EXPECT_TRUE(program.form->close());
    }
    const SXRegistry key(kControlKey);
    EXPECT_EQ(key.ReadInteger(ControlValue::Volume, -1), 40);
    EXPECT_EQ(key.ReadInteger(ControlValue::Balance, -1), -30);
    EXPECT_EQ(key.ReadInteger(ControlValue::Layout, -1), TControlView::LayoutHorizontal);
    {
        MainWindowProgram again;
        TControlView* control = again.form->Control();
        EXPECT_EQ(control->VolumeBar->Position(), 40);
        EXPECT_EQ(control->BalanceBar->Position(), -30);
        EXPECT_EQ(control->Layout(), TControlView::LayoutHorizontal);
        control->VolumeBar->SetPosition(75, true);
        ScriptedMessageSink boxes;
        {
            SettingsFile::RefusedWrites refused;
            EXPECT_TRUE(again.form->close());
        }
        EXPECT_TRUE(boxes.Shown.empty());
    }
    EXPECT_EQ(SXRegistry(kControlKey).ReadInteger(ControlValue::Volume, -1), 40);
}

TEST(MainWindow, DropsOfWhatIsNoSoundAreReportedPerNameAndOpenNothing)
{
    const std::string folder = SxTest::ScratchPath("dropped-folder");
    std::filesystem::create_directories(folder);
    const std::string text = SxTest::ScratchPath("notes.txt");
    std::ofstream(text) << "not a sound";
    const std::string sound = MainWindowSoundFile("dropped.wav");
    MainWindowProgram program;
    ScriptedMessageSink boxes;
    // The text no type recognises brings up the format question; cancelled, it opens nothing and says nothing more.
    std::string asked;
    SxTest::AnswerModal<TFileFormatForm>([&asked](TFileFormatForm& form) {
        asked = form.Path();
        form.ButtonCancel->click();
    });
    program.form->DropFiles({folder, text, SxTest::ScratchPath("missing.wav"), sound, "/tmp/track01.cda"});
    // One message for each name that holds no file, one for the CD track, and the sound opened.
    ASSERT_EQ(program.form->SoundWindows().size(), 1u);
    EXPECT_EQ(program.form->SoundWindows()[0]->Sound().TotalLength(), 8000);
    EXPECT_EQ(asked, text);
    ASSERT_EQ(boxes.Shown.size(), 3u);
    for (const MessageRequest& r : boxes.Shown)
        EXPECT_EQ(r.Type, mtError);
    EXPECT_NE(boxes.Shown[0].Text.find(folder), std::string::npos);
    EXPECT_NE(boxes.Shown[1].Text.find("missing.wav"), std::string::npos);
}

// A sound file that is there but may not be read says that reading it was refused, rather than that it is missing or
// of an unknown type; it opens nothing and opens as ever once it may be read again. A missing file keeps its text.
TEST(MainWindow, AFileThatMayNotBeReadSaysAccessIsRefused)
{
    const std::string sound = MainWindowSoundFile("locked.wav");
    const std::string missing = SxTest::ScratchPath("folder/gone.wav");
    MainWindowProgram program;
    struct Case {
        const char* what;
        std::string path;
        bool locked;
        std::string text;
    } cases[] = {
        {"a file of mode 000", sound, true, InterfaceText(Text::FileReadRefused)},
        {"a name that holds no file", missing, false, StatusText(Serr::StatusCannotOpen)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMessageSink boxes;
        if (c.locked)
            std::filesystem::permissions(c.path, std::filesystem::perms::none);
        TWaveView* view = nullptr;
        {
            SxTest::PermissionBitsApply bits;
            view = program.form->OpenFileWindow(c.path);
        }
        if (c.locked)
            std::filesystem::permissions(c.path,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(view, nullptr);
        EXPECT_TRUE(program.form->SoundWindows().empty());
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, c.path + "\n" + c.text);
        EXPECT_EQ(boxes.Shown[0].Type, mtError);
    }
    TWaveView* view = program.form->OpenFileWindow(sound);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Sound().TotalLength(), 8000);
}

TEST(MainWindow, NewSoundSavedAsAndTheSelectionSavedOnItsOwn)
{
    NewSoundSettings settings;
    settings.Channels = 1;
    settings.Rate = 11025;
    settings.Seconds = 2.0;
    SaveNewSoundSettings(settings);
    MainWindowProgram program;
    ScriptedMessageSink boxes;
    // The "new" switch: no dialog, the stored settings.
    program.form->FileNewExecute(nullptr);
    ASSERT_EQ(program.form->SoundWindows().size(), 1u);
    TWaveView* view = program.form->ActiveWaveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Sound().GetChannels(), 1);
    EXPECT_EQ(view->Sound().GetRate(), 11025);
    EXPECT_EQ(view->Sound().TotalLength(), 22050);

    // Save of an untitled sound asks for a name; sox reads back the new sound's shape.
    const std::string whole = SxTest::ScratchPath("new.wav");
    {
        ChosenType dialog(whole, "Wave");
        ASSERT_TRUE(program.form->SaveWave(view));
        ASSERT_EQ(dialog.requests.size(), 1u);
        EXPECT_FALSE(dialog.requests[0].selection);
    }
    EXPECT_EQ(ShellTest::Soxi("-r", whole), "11025");
    EXPECT_EQ(ShellTest::Soxi("-c", whole), "1");
    EXPECT_EQ(ShellTest::Soxi("-s", whole), "22050");
    EXPECT_FALSE(view->Sound().IsModified());
    EXPECT_EQ(view->Sound().GetFileName(), whole);

    // Save Selection writes only the selection to another file; the sound keeps its own name.
    view->SetSelection(1000, 4000, false);
    const std::string part = SxTest::ScratchPath("part.wav");
    {
        ChosenType dialog(part, "Wave");
        program.form->FileSaveSelectionExecute();
        ASSERT_EQ(dialog.requests.size(), 1u);
        EXPECT_TRUE(dialog.requests[0].selection);
    }
    EXPECT_EQ(ShellTest::Soxi("-s", part), "3000");
    EXPECT_EQ(ShellTest::Soxi("-r", part), "11025");
    EXPECT_EQ(view->Sound().GetFileName(), whole);
    for (const MessageRequest& r : boxes.Shown)
        EXPECT_NE(r.Type, mtError) << r.Text;
}

TEST(MainWindow, SaveAsACancelledDialogChangesNothing)
{
    const std::string path = MainWindowSoundFile("kept.wav");
    MainWindowProgram program;
    TWaveView* view = program.OpenModified(path);
    ASSERT_NE(view, nullptr);
    struct Cancel : SaveAsDialog {
        Cancel() { SetSaveAsDialog(this); }
        ~Cancel() override { SetSaveAsDialog(nullptr); }
        bool Run(QWidget*, const Request&, Answer&) override { return false; }
    } cancel;
    program.form->FileSaveAsExecute();
    EXPECT_EQ(view->Sound().GetFileName(), path);
    EXPECT_TRUE(view->Sound().IsModified());
    EXPECT_EQ(ShellTest::SoxFrames(path), 8000);
    ScriptedMessageSink boxes;
    boxes.DefaultAnswer = mrNo;
    EXPECT_TRUE(program.form->close());
}

TEST(MainWindow, StatusPanelsFollowTheUnitChosenAndTheChoiceOutlivesTheWindow)
{
    const std::string path = MainWindowSoundFile("units.wav"); // 8000 frames at 8000 Hz, stereo 16-bit
    struct Case {
        int panel;
        int unit;
        QString text;
    };
    // The length panel and the selection panel (selection 2000..6000), as a user reads them.
    const Case cases[] = {{1, 6, QStringLiteral("1.000 s")},
                          {1, 7, QStringLiteral("8,000 smp")},
                          {1, 8, QStringLiteral("32,000 B")},
                          {2, 7, QStringLiteral("2,000 到 6,000 (4,000 smp)")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        {
            MainWindowProgram program;
            TWaveView* view = program.form->OpenFileWindow(path);
            ASSERT_NE(view, nullptr);
            view->SetSelection(2000, 6000, false);
            program.form->StatusUnitClick(c.panel, c.unit);
            EXPECT_EQ(program.form->StatusPanelText(c.panel), c.text);
            QMenu* menu = program.form->StatusPopup(c.panel);
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->actions().size(), 9);
            EXPECT_TRUE(menu->actions()[c.unit]->isChecked());
        }
        // The next main window reads the unit back.
        MainWindowProgram again;
        ASSERT_NE(again.form->OpenFileWindow(path), nullptr);
        again.form->ActiveWaveView()->SetSelection(2000, 6000, false);
        EXPECT_EQ(again.form->StatusUnit(c.panel), c.unit);
        EXPECT_EQ(again.form->StatusPanelText(c.panel), c.text);
    }
}

TEST(MainWindow, ThePointMenuCarriesTheViewCommandsWithTheirCaptions)
{
    MainWindowProgram program;
    TWaveView* view = program.form->OpenFileWindow(MainWindowSoundFile("point.wav"));
    ASSERT_NE(view, nullptr);
    QStringList captions;
    for (QAction* action : view->MenuWave->actions())
        captions << action->text();
    // The main window's view all and view selection, in the order of their menu, behind select all.
    const qsizetype all = captions.indexOf(QStringLiteral("查看全部(&W)"));
    ASSERT_GE(all, 0) << captions.join(u' ').toStdString();
    EXPECT_EQ(captions.value(all + 1), QStringLiteral("查看选区(&L)"));
}

// After the keyboard went elsewhere (a menu, a title bar, another window's control), a click in the wave gives it
// back to the sound window: its keys work again.
TEST(MainWindow, AClickInTheWaveGivesTheSoundWindowTheKeyboard)
{
    MainWindowProgram program;
    TWaveView* view = program.form->OpenFileWindow(MainWindowSoundFile("keys.wav"));
    ASSERT_NE(view, nullptr);
    program.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    TWaveBox* box = view->MainBox();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() / 2, box->height() / 4));
    ASSERT_EQ(QApplication::focusWidget(), box);
    const int64_t start = view->Sound().GetStart(), finish = view->Sound().GetFinish();
    ASSERT_NE(start, finish);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ShiftModifier); // the start moves to the finish
    EXPECT_EQ(view->Sound().GetStart(), finish);
    EXPECT_TRUE(program.form->close());
}

TEST(MainWindow, FileOpenShowsTheProgramsOpenDialogWithItsPreview)
{
    const std::string path = MainWindowSoundFile("chosen.wav");
    MainWindowProgram program;
    bool previewShown = false;
    SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
        auto* panel = dialog.findChild<TCustomOpenForm*>();
        previewShown = panel && panel->isVisible();
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(path));
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(program.form->FindAction(QStringLiteral("FileOpen"))->Execute());
    EXPECT_TRUE(previewShown);
    TWaveView* view = program.form->ActiveWaveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Sound().GetFileName(), path);
    EXPECT_EQ(program.form->InitialFolder(), std::filesystem::path(path).parent_path().string());
}

TEST(MainWindow, TheFileTypesSettingsAndTheFileLibrarysSettingsAreReachable)
{
    MainWindowProgram program;
    // The Save As quality link and the raw format's Custom reach a type's settings through the installed editor:
    // the MP3 page in a page form with the type's presets.
    PluginPtr<Sap::AudioFile> mpeg(CurrentAudioManager()->CreateAudioFile(BuiltinModuleName, "MPEG Audio"));
    ASSERT_TRUE(mpeg);
    bool pageShown = false;
    bool presetsShown = false;
    SxTest::AnswerModal<TAudioForm>([&](TAudioForm& form) {
        pageShown = form.findChild<TMP3Form*>() != nullptr;
        presetsShown = form.PresetGroup->isVisible() && form.KeyText() == "File\\";
        form.ButtonCancel->Click();
    });
    EXPECT_STREQ(CurrentAudioSettingsEditor().EditAudioFileSettings(mpeg.get(), program.form.get(), false),
                 "设置已被取消。");
    EXPECT_TRUE(pageShown);
    EXPECT_TRUE(presetsShown);

    // Options > plug-ins > files holds the built-in file module, whose item opens the library's settings.
    QMenu* options = nullptr;
    for (QAction* a : program.form->menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("选项(&O)"))
            options = a->menu();
    ASSERT_NE(options, nullptr);
    emit options->aboutToShow();
    auto* files = program.form->findChild<QMenu*>(QStringLiteral("OptionFilePluginMenu"));
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->isEnabled());
    ASSERT_FALSE(files->actions().isEmpty());
    QAction* library = files->actions().front();
    EXPECT_EQ(library->text(), QStringLiteral("Sonatrix*..."));
    EXPECT_EQ(library->statusTip(), QStringLiteral("配置“Sonatrix*...”插件模块。"));
    bool libraryShown = false;
    SxTest::AnswerModal<TConfigForm>([&](TConfigForm& form) {
        libraryShown = true;
        form.ButtonCancel->Click();
    });
    library->trigger();
    EXPECT_TRUE(libraryShown);
    // No built-in effect or visual module has settings of its own: their submenus stay disabled.
    EXPECT_FALSE(program.form->findChild<QMenu*>(QStringLiteral("OptionEffectPluginMenu"))->isEnabled());
    EXPECT_FALSE(program.form->findChild<QMenu*>(QStringLiteral("OptionVisualPluginMenu"))->isEnabled());
}
