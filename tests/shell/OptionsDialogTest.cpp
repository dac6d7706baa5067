// The options at start-up and exit, the option dialogs under the offscreen platform (with pictures of them to
// look at), settings backups made and restored from the start-up options, and the installation of the defaults.
#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "components/NumEdit.h"
#include "engine/File.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/SettingsBackup.h"
#include "engine/Switches.h"
#include "engine/Texts.h"
#include "engine/Version.h"
#include "platform/ui/Dialogs.h"
#include "plugins/PluginManager.h"
#include "shell/OptionsCommands.h"
#include "shell/options/FormStartupOptions.h"
#include "shell/options/FormStorage.h"
#include "shell/options/FormWindowOptions.h"
#include "tests/support/TestContext.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cfenv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Joins the folder that the SX_SHOT_FOLDER macro names at compile time with the file name.
// QImage::save makes no folders, so that folder has to exist before a test saves its picture
// there.
std::string ShotPath(const char* name)
{
    std::string path = SX_SHOT_FOLDER;
    path += '/';
    path += name;
    return path;
}

// Runs act on the modal dialog of that class once it shows.
template <typename Form, typename Act> void WhenShown(Act act)
{
    // The zero timer is only queued here and fires once an event loop runs, which is the dialog's
    // own modal loop. So WhenShown has to come before the call that opens the dialog, since that
    // call does not return until the dialog closes. act is copied into the timer, while what the
    // callers capture by reference stays alive because they are still blocked in that call.
    QTimer::singleShot(0, SxTest::TestContext(), [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<Form*>(w); form && form->isVisible()) {
                act(form);
                return;
            }
        // Reached when no visible top-level widget has the wanted class, so a dialog that failed
        // to open is reported as a failure instead of act being silently passed over.
        ADD_FAILURE() << "the dialog did not show";
    });
}

// A form asked to close with OK, as the modal loop asks it: answers whether it may.
bool CloseWithOk(TForm& form)
{
    // The result has to be set before CloseQuery, which checks the fields on OK but not on Cancel.
    // It is put back to mrNone afterwards so that the same form can be asked again with other
    // values.
    form.SetModalResult(mrOk);
    const bool closes = form.CloseQuery();
    form.SetModalResult(mrNone);
    return closes;
}

// Options, StartupOptions and the command line are shared by the whole process, so the fixture
// puts them back around each test. The stored settings are wiped in SetUp rather than in TearDown,
// so a test starts from an empty store whatever ran before it.
class OptionsDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        // Deletes the vendor key, above the program's own root, so that neither a version nor
        // presets nor options of an earlier test are found.
        Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
        Options = SXOptions{};
        StartupOptions = kDefaultStartupOptions;
    }
    void TearDown() override
    {
        Options = SXOptions{};
        StartupOptions = kDefaultStartupOptions;
        SetCommandLine({});
    }
    // Stands in for the message boxes: a test puts the replies into Answers beforehand and
    // afterwards reads from Shown what was asked, so no box waits for a click.
    ScriptedMessageSink boxes;
};

TEST_F(OptionsDialogs, StorageFoldersAreCheckedBeforeTheDialogCloses)
{
    SXOptions options;
    options.SoundFolder = SxTest::ScratchDir();
    options.TempoararyFolder = SxTest::ScratchDir();
    options.UseLastFolder = false;
    options.UseRam = false;
    TStorageForm form(nullptr, options);
    EXPECT_TRUE(form.UseInitial->isChecked());
    EXPECT_TRUE(form.UseDisk->isChecked());
    EXPECT_TRUE(form.Source->Folder->isEnabled());
    form.UseLast->setChecked(true);
    EXPECT_FALSE(form.Source->Folder->isEnabled()) << "the sound folder only counts when it is chosen";
    form.UseInitial->setChecked(true);

    // Two levels are absent here, "new sounds" and "inner" within it, so answering Yes has to
    // create the parent folder as well.
    const std::string missing = SxTest::ScratchPath("new sounds") + "/inner";
    // The order of the cases matters. The refused creation of the missing folder comes before the
    // accepted one, because after Yes the folder exists and no question would be asked. The path
    // under /proc is one where no folder can be created, so Yes there leads to a second message
    // and the dialog stays open.
    struct Case {
        std::string folder;
        std::vector<TModalResult> answers;
        bool closes;
        std::vector<std::string> shown;
    } cases[] = {
        {"", {}, false, {InterfaceText(Text::EnterValidFolder)}},
        {missing, {mrNo}, false, {missing + "\n" + InterfaceText(Text::CreateFolderQuestion)}},
        {"/proc/self/sounds",
         {mrYes},
         false,
         {"/proc/self/sounds\n" + std::string(InterfaceText(Text::CreateFolderQuestion)),
          InterfaceText(Text::CannotCreateFolder)}},
        {missing, {mrYes}, true, {missing + "\n" + InterfaceText(Text::CreateFolderQuestion)}},
        {SxTest::ScratchDir(), {}, true, {}},
    };
    for (const Case& c : cases) {
        boxes.Shown.clear();
        // Replaces the whole list of answers, so that one left unused by a case cannot answer a
        // question of the next.
        boxes.Answers.assign(c.answers.begin(), c.answers.end());
        form.Source->Folder->setText(QString::fromStdString(c.folder));
        EXPECT_EQ(CloseWithOk(form), c.closes) << c.folder;
        std::vector<std::string> shown;
        for (const auto& b : boxes.Shown)
            shown.push_back(b.Text);
        EXPECT_EQ(shown, c.shown) << c.folder;
    }
    EXPECT_TRUE(fs::is_directory(missing)) << "created on Yes";

    // Cancel takes nothing, so nothing is checked.
    boxes.Shown.clear();
    // An empty folder is what the first case refused on OK, so a silent close here shows that
    // Cancel skips the check.
    form.Source->Folder->setText("");
    form.SetModalResult(mrCancel);
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(OptionsDialogs, StorageOptionsAreTakenAndWrittenOnOk)
{
    const std::string temp = SxTest::ScratchPath("temporary");
    // The folder is made in advance so that OK finds it and has no reason to ask about creating
    // it, which would add a message box to the run.
    fs::create_directories(temp);
    QImage shot;
    WhenShown<TStorageForm>([&](TStorageForm* form) {
        EXPECT_TRUE(form->UseLast->isChecked());
        EXPECT_EQ(form->Source->Folder->text().toStdString(), MusicFolder())
            << "an empty sound folder shows the music folder";
        form->UseRAM->setChecked(true);
        form->Temporary->Folder->setText(QString::fromStdString(temp));
        form->UndoLevels->setEditText("100");
        form->UseCueFile->setChecked(true);
        // The picture has to be taken while the dialog is open. It is kept in a local outside the
        // lambda and saved after the dialog has closed; a null image later means that the lambda
        // did not get this far.
        shot = form->grab().toImage();
        form->ButtonOk->Click();
    });
    OptionStorageExecute(nullptr);
    EXPECT_TRUE(Options.UseRam);
    EXPECT_EQ(Options.TempoararyFolder, temp) << "the folder is taken also when memory is chosen";
    EXPECT_EQ(Options.UndoLevels, 100);
    EXPECT_TRUE(Options.UseCueFile);
    EXPECT_TRUE(Options.UseLastFolder);
    // Read back into a separate SXOptions, so these checks cover what was written to the store and
    // not just the global Options.
    SXOptions stored;
    ReadOptionValues(stored);
    EXPECT_TRUE(stored.UseRam);
    EXPECT_EQ(stored.TempoararyFolder, temp);
    EXPECT_EQ(stored.UndoLevels, 100);
    EXPECT_TRUE(stored.UseCueFile);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(ShotPath("OptionsStorage.png"))));

    // Too many undo levels keep the dialog open; Cancel then leaves everything.
    WhenShown<TStorageForm>([&](TStorageForm* form) {
        form->UndoLevels->setEditText("100001");
        form->ButtonOk->Click();
        // The OK click returns without closing the dialog, so a second zero timer looks at it from
        // the still running modal loop. Its click on Cancel is what ends that loop; without it
        // OptionStorageExecute would not return. With the form as context, the timer is dropped if
        // the form is destroyed first.
        QTimer::singleShot(0, form, [form] {
            EXPECT_TRUE(form->isVisible());
            form->ButtonCancel->Click();
        });
    });
    boxes.Shown.clear();
    OptionStorageExecute(nullptr);
    EXPECT_EQ(boxes.Shown.size(), 1u);
    // The 100 comes from the first dialog of this test, so the refused 100001 has not replaced it.
    EXPECT_EQ(Options.UndoLevels, 100);
}

TEST_F(OptionsDialogs, WindowOptionsRedrawTheSoundsOnlyForWhatTheyDrawWith)
{
    // Each case changes one control and says whether the refresh callback is expected. The first
    // three leave the drawing of open sounds alone; the other four change their scales, overview
    // or play cursor.
    struct Case {
        const char* what;
        std::function<void(TWindowOptionsForm*)> change;
        bool refresh;
    } cases[] = {
        {"confirm save", [](TWindowOptionsForm* f) { f->ConfirmSave->setChecked(true); }, false},
        {"main window mode", [](TWindowOptionsForm* f) { f->MainWindow[1]->setChecked(true); }, false},
        {"initial zoom", [](TWindowOptionsForm* f) { f->Initial->setCurrentIndex(9); }, false},
        {"amplitudes", [](TWindowOptionsForm* f) { f->YAxis[4]->setChecked(true); }, true},
        {"times", [](TWindowOptionsForm* f) { f->XAxis[2]->setChecked(true); }, true},
        {"overview", [](TWindowOptionsForm* f) { f->DrawOverview->setChecked(false); }, true},
        {"play cursor", [](TWindowOptionsForm* f) { f->HideCursor->setChecked(true); }, true},
    };
    for (const Case& c : cases) {
        // Resetting Options makes each dialog start from the defaults, so the change under test is
        // the only difference and a refresh cannot come from an earlier case.
        Options = SXOptions{};
        std::vector<int> refreshed;
        WhenShown<TWindowOptionsForm>([&](TWindowOptionsForm* form) {
            c.change(form);
            form->ButtonOk->Click();
        });
        OptionWindowExecute(nullptr, [&](int kind) { refreshed.push_back(kind); });
        // Comparing the whole vector checks the number of calls too: exactly one call with kind 0,
        // or none.
        EXPECT_EQ(refreshed, c.refresh ? std::vector<int>{0} : std::vector<int>{}) << c.what;
    }
    SXOptions stored;
    ReadOptionValues(stored);
    EXPECT_TRUE(stored.HideCursor);
    // The stored axis is the button index plus one. The "times" case checked XAxis[2] and the runs
    // after it started from the defaults again, with XAxis[0] checked, so the last one wrote 1.
    EXPECT_EQ(stored.XAxis, 1) << "each run wrote the values it showed";

    Options = SXOptions{};
    QImage shot;
    WhenShown<TWindowOptionsForm>([&](TWindowOptionsForm* form) {
        EXPECT_TRUE(form->MainWindow[2]->isChecked());
        EXPECT_TRUE(form->XAxis[0]->isChecked());
        EXPECT_EQ(form->Preset->Text(), "1.00000");
        form->XAxis[1]->setChecked(true);
        form->Preset->setEditText("0.25");
        shot = form->grab().toImage();
        form->ButtonOk->Click();
    });
    // The callback is an empty std::function although the time axis changes, which is a change
    // that asks for a redraw. OptionWindowExecute therefore has to test the callback before
    // calling it, as calling an empty one throws.
    OptionWindowExecute(nullptr, {});
    EXPECT_EQ(Options.XAxis, 2);
    EXPECT_DOUBLE_EQ(Options.PresetZoom, 0.25);
    ReadOptionValues(stored);
    EXPECT_DOUBLE_EQ(stored.PresetZoom, 0.25);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(ShotPath("OptionsWindow.png"))));
}

// Item i of the list stands for bit i of the word. The form works on the caller's variable by
// reference: OK writes the checked items into it and Cancel leaves it alone. The buttons are
// clicked without a modal loop, so the same form can be used several times.
TEST_F(OptionsDialogs, StartupOptionsTakeExactlyTheCheckedItems)
{
    // 0x0A9 is binary 1010 1001, so items 0, 3, 5 and 7 are expected to be checked and the other
    // eight not.
    uint32_t word = 0x0A9;
    TStartupOptionsForm form(nullptr, word);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sonatrix 配置选项"));
    // Called directly because the form is not run as a modal dialog here; the checks of the list
    // that follow depend on it.
    form.FormShow();
    ASSERT_EQ(form.CheckList->count(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(form.CheckList->item(i)->checkState() == Qt::Checked, ((0x0A9 >> i) & 1) != 0) << i;
    form.show();
    const QImage shot = form.grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(ShotPath("StartupOptions.png"))));

    // Cancel keeps the word; unchecking everything clears all twelve bits, the no-OpenGL bit too.
    form.ButtonCancel->Click();
    EXPECT_EQ(word, 0x0A9u);
    for (int i = 0; i < 12; ++i)
        form.CheckList->item(i)->setCheckState(Qt::Unchecked);
    form.ButtonOk->Click();
    EXPECT_EQ(word, 0u);
    form.CheckList->item(1)->setCheckState(Qt::Checked);
    form.CheckList->item(11)->setCheckState(Qt::Checked);
    form.ButtonOk->Click();
    // Item 1 gives 0x002 and item 11 gives 0x800, together 0x802.
    EXPECT_EQ(word, 0x802u);
}

TEST_F(OptionsDialogs, BackupsAreMadeAndRestoredFromTheStartupOptions)
{
    // Two kinds of setting go into the backup: a number, which is later overwritten, and a string
    // in a nested key, which is later deleted. The restore has to replace the one and create the
    // other again.
    SXRegistry("Options").WriteInteger("UndoLevels", 42);
    SXRegistry("Presets\\Effect\\Echo").WriteString("Hall", "big");
    uint32_t word = 8;
    TStartupOptionsForm form(nullptr, word);
    const std::string backup = SxTest::ScratchPath("Sonatrix 设置.sxs");
    // Replacing the two Ask functions keeps real file dialogs from opening. The name has a space
    // and Chinese characters, so the backup also has to cope with such paths.
    form.AskBackupFile = [&] { return backup; };
    form.AskRestoreFile = [&] { return backup; };
    form.Backup->Click();
    EXPECT_TRUE(boxes.Shown.empty());
    ASSERT_TRUE(fs::exists(backup));

    SXRegistry("Options").WriteInteger("UndoLevels", 3);
    Registry::DeleteKey(Registry::OpenKey(std::string(SXRegistry::RootKey) + "\\Presets", false));
    form.Restore->Click();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(SXRegistry("Options").ReadInteger("UndoLevels", 0), 42);
    EXPECT_EQ(SXRegistry("Presets\\Effect\\Echo").ReadString("Hall", ""), "big");

    // A cancelled file dialog does nothing; failures say so once.
    form.AskBackupFile = [] { return std::string(); };
    form.Backup->Click();
    EXPECT_TRUE(boxes.Shown.empty());
    // The folder in this path is not created, so the backup file cannot be made.
    form.AskBackupFile = [] { return SxTest::ScratchPath("no-folder") + "/backup.sxs"; };
    form.Backup->Click();
    const std::string damaged = SxTest::ScratchPath("damaged.sxs");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Restore reads it.
    std::ofstream(damaged) << "key garbage";
    form.AskRestoreFile = [&] { return damaged; };
    form.Restore->Click();
    // One message comes from the failed backup and one from the failed restore; the cancelled
    // dialog before them added none. The assertion stops the test before the list is indexed if
    // there are fewer.
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Text, "无法创建 Sonatrix 注册表设置的备份文件。");
    EXPECT_EQ(boxes.Shown[1].Text, "无法从 Sonatrix 备份文件还原其注册表设置。");
    EXPECT_EQ(SXRegistry("Options").ReadInteger("UndoLevels", 0), 42) << "nothing of the damaged file was taken";
}

TEST_F(OptionsDialogs, TheStartupOptionsShowOnlyWithTheConfigSwitch)
{
    // "-configure" begins with "-config" but is a different switch, so a match by prefix would be
    // wrong. "-CONFIG" below shows that upper and lower case count as the same.
    SetCommandLine({"-configure"});
    ShowStartupOptionsIfAsked(nullptr); // not shown: it would wait here for ever
    SetCommandLine({"-CONFIG"});
    WhenShown<TStartupOptionsForm>([](TStartupOptionsForm* form) {
        form->CheckList->item(5)->setCheckState(Qt::Checked);
        form->ButtonOk->Click();
    });
    ShowStartupOptionsIfAsked(nullptr);
    // Item 5 adds 0x20; the other 0x08 was already set in the default word that SetUp restored.
    EXPECT_EQ(StartupOptions, 0x28u);

    // The masking bit masks every floating-point exception of this thread.
    feenableexcept(FE_DIVBYZERO);
    // A trap for division by zero was switched on just before, so the zero from fegetexcept is the
    // work of this call and not the state the thread happened to be in.
    MaskFloatExceptionsIfAsked();
    EXPECT_EQ(fegetexcept(), 0);
}

TEST_F(OptionsDialogs, DefaultsInstallAsTheVersionsSay)
{
    // A defaults file with one preset, beside a stand-in executable.
    const std::string folder = SxTest::ScratchPath("install") + "/";
    fs::create_directories(folder);
    SXRegistry("Presets\\Effect\\Echo").WriteString("Hall", "big");
    {
        File file;
        ASSERT_TRUE(file.Create((folder + "SXPreset.reg").c_str()));
        // Writes the Presets key under the root into the file. The block then ends the file
        // object's life before the installs below read SXPreset.reg.
        ASSERT_GT(WriteKeyRecord(file, SXRegistry::RootKey, "Presets"), 0);
    }
    // The case table keeps program.c_str(), so this string has to outlive it and stay unchanged.
    const std::string program = ProgramVersionText();
    // Wipes the store, including the preset written above, so that finding the preset again can
    // only mean it was imported from the file. A null version leaves the store without one, as for
    // a new user.
    auto reset = [](const char* version) {
        Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
        if (version)
            SXRegistry().WriteString("Version", version);
    };
    auto imported = [] { return SXRegistry("Presets\\Effect\\Echo").ReadString("Hall", "") == "big"; };

    // No version or an older one imports without a question. The same version imports only when
    // the installation was asked for. A newer stored one, such as 99.99, brings up the question
    // whether or not it was asked for, and then just mrYes imports.
    struct Case {
        const char* stored;
        bool asked;
        std::vector<TModalResult> answers;
        bool imports;
        size_t questions;
    } cases[] = {
        {nullptr, false, {}, true, 0},          {"0.01", false, {}, true, 0},
        {program.c_str(), false, {}, false, 0}, {program.c_str(), true, {}, true, 0},
        {"99.99", false, {mrNo}, false, 1},     {"99.99", true, {mrYes}, true, 1},
        {"99.99", true, {mrCancel}, false, 1}, // the question closed without an answer
    };
    QWidget form;
    form.move(300, 200);
    for (const Case& c : cases) {
        reset(c.stored);
        // Cleared so that the check below sees the no-OpenGL bit being set by InstallDefaults
        // itself, and no other bit with it.
        StartupOptions = 0;
        boxes.Shown.clear();
        boxes.Answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(InstallDefaults(&form, c.asked, folder), c.imports) << (c.stored ? c.stored : "none");
        EXPECT_EQ(imported(), c.imports) << (c.stored ? c.stored : "none");
        ASSERT_EQ(boxes.Shown.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::ReinstallOlderSettingsQuestion));
            EXPECT_EQ(boxes.Shown[0].Type, mtWarning);
        }
        // The install folder and this program's version are recorded even when nothing was
        // imported, so a newer stored version is replaced by the running one also after No.
        EXPECT_EQ(SXRegistry().ReadString("InstallFolder", ""), folder);
        EXPECT_EQ(SXRegistry().ReadString("Version", ""), program);
        EXPECT_EQ(StartupOptions, uint32_t{StartupNoOpenGL});
    }
    EXPECT_EQ(form.pos(), QPoint(0, 0)) << "moved to the top-left corner";

    // The "install" switch installs as not asked for: with this version stored there is nothing to import.
    reset(program.c_str());
    InstallDefaultsIfAsked(nullptr);
    // Without the switch nothing was installed, which shows as the missing InstallFolder value;
    // the version cannot tell, since reset stored it.
    EXPECT_FALSE(SXRegistry().ValueExists("InstallFolder"));
    SetCommandLine({"-install"});
    boxes.Shown.clear();
    InstallDefaultsIfAsked(nullptr);
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_FALSE(imported());
    EXPECT_EQ(SXRegistry().ReadString("InstallFolder", ""), ExecutableFolder());
}

TEST_F(OptionsDialogs, TheInstallQuestionComesWithoutPresetsOrWithAnotherVersion)
{
    // The question is left out in one case alone: this program's version is stored and the Presets
    // key exists. "self" stands for that version, whose text is fetched at run time.
    struct Case {
        const char* stored;
        bool presets;
        bool asks;
    } cases[] = {
        {nullptr, false, true}, {nullptr, true, true}, {"0.01", true, true},
        {"self", false, true},  {"self", true, false},
    };
    const std::string program = ProgramVersionText();
    for (const Case& c : cases) {
        Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
        if (c.stored)
            SXRegistry().WriteString("Version", std::string(c.stored) == "self" ? program : c.stored);
        // Constructing the object is enough to create an empty Presets key; no value has to be
        // written into it.
        if (c.presets)
            SXRegistry("Presets");
        boxes.Shown.clear();
        boxes.Answers = {mrNo};
        AskToInstallDefaults(nullptr);
        ASSERT_EQ(boxes.Shown.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::InstallSettingsQuestion));
            EXPECT_EQ(boxes.Shown[0].Type, mtError);
            EXPECT_FALSE(SXRegistry().ValueExists("InstallFolder")) << "No installs nothing";
        }
    }
}

TEST_F(OptionsDialogs, TheMainWindowIsPlacedAtStartAndRememberedAtExit)
{
    QWidget window;
    window.resize(400, 300);
    window.move(20, 30);
    {
        // The rectangle holds left, top, right and bottom, so 50, 60, 650, 460 is a window at (50,
        // 60) of 600 by 400. The values differ from the window's own placement and size, so the
        // checks below show that they were read.
        SXRegistry reg("Options");
        reg.WriteRect("MainWindowLocation", SXRect{50, 60, 650, 460});
        reg.WriteBool("Visible", false);
        reg.WriteInteger("CheckTime", 1234);
        reg.WriteInteger("StartupOptions", 0x30);
    }
    const OptionsAtStart atStart = ReadOptions(&window);
    EXPECT_FALSE(atStart.ControlVisible);
    EXPECT_EQ(atStart.CheckTime, 1234);
    EXPECT_EQ(StartupOptions, 0x30u);
    EXPECT_FALSE(Options.AutoScroll) << "no screen reader runs here";
    // No sound folder was stored, so the music folder is put in its place.
    EXPECT_EQ(Options.SoundFolder, MusicFolder());
    EXPECT_EQ(window.pos(), QPoint(50, 60));
    EXPECT_EQ(window.size(), QSize(600, 400));
    EXPECT_EQ(WindowRect(&window), (SXRect{50, 60, 650, 460}));

    // A maximised window keeps the rectangle stored before; a normal one stores its own.
    window.show();
    window.setWindowState(Qt::WindowMaximized);
    WriteExitOptions(&window, true);
    EXPECT_EQ(SXRegistry("Options").ReadRect("MainWindowLocation", {}), (SXRect{50, 60, 650, 460}));
    // The store held false until now; the true passed to WriteExitOptions has replaced it.
    EXPECT_TRUE(ReadControlVisible());
    window.setWindowState(Qt::WindowNoState);
    window.resize(500, 350);
    window.move(70, 80);
    WriteExitOptions(&window, true);
    // The window at (70, 80) of 500 by 350 gives the right edge 70 + 500 = 570 and the bottom edge
    // 80 + 350 = 430.
    EXPECT_EQ(SXRegistry("Options").ReadRect("MainWindowLocation", {}), (SXRect{70, 80, 570, 430}));

    // A remembered rectangle that is too narrow leaves the designed placement.
    SXRegistry("Options").WriteRect("MainWindowLocation", SXRect{0, 0, 40, 300});
    QWidget designed;
    designed.resize(320, 240);
    designed.move(5, 6);
    ReadOptions(&designed);
    EXPECT_EQ(designed.pos(), QPoint(5, 6));
    EXPECT_EQ(designed.size(), QSize(320, 240));
}

TEST_F(OptionsDialogs, ZeroSnapTogglesAndIsWritten)
{
    // Starts from the default that SetUp restored, in which ZeroSnap is off, so the first call
    // turns it on and the second off.
    EditMarkerSnapExecute();
    EXPECT_TRUE(Options.ZeroSnap);
    // The fallback passed to ReadBool is the opposite of the expected value, here and after the
    // second call, so a value that was not written fails the test.
    EXPECT_TRUE(SXRegistry("Options").ReadBool("ZeroSnap", false));
    EditMarkerSnapExecute();
    EXPECT_FALSE(SXRegistry("Options").ReadBool("ZeroSnap", true));
}

} // namespace
