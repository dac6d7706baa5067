// The batch dialog: presets saved, listed, loaded and removed (the process rows with their commands restored in
// order); the file list's exact duplicates, playlists, drops and pastes; the sub-folder walk against Python's
// os.walk with the same rules (hidden folders left out, a link loop ended); dragging a process row; and pictures of
// the dialog and of the progress window for a person to look at. Also the dialog's page changes that wait for good
// values, the rate's up-down, the windows hidden by a minimised run, the add-files dialog's types, and the mix
// volume of the add-edit dialog.
#include "tools/batch/FormBatch.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/Fader.h"
#include "components/FrameFolder.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/OpenFilter.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "pages/formats/FormCustomOpen.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "tests/support/ApplicationStyle.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/SettingsFile.h"
#include "tests/tools/batch/BatchFixtures.h"
#include "tools/batch/BatchFiles.h"
#include "tools/batch/EditCommand.h"
#include "tools/batch/FormAddEdit.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/batch/FormFilePattern.h"
#include "tools/common/MainWindowServices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const TBatchForm& form)
{
    std::vector<std::string> entries;
    for (int i = 0; i < form.FileList->count(); ++i)
        entries.push_back(form.FileList->item(i)->text().toStdString());
    return entries;
}

std::vector<std::string> Rows(const TBatchForm& form)
{
    std::vector<std::string> rows;
    for (int i = 0; i < form.EffectList->topLevelItemCount(); ++i) {
        auto* row = static_cast<TProcessItem*>(form.EffectList->topLevelItem(i));
        rows.push_back(std::to_string(row->Image()) + "|" + row->text(0).toStdString() + "|" +
                       row->text(1).toStdString() + "|" +
                       (row->Command() ? row->Command()->Record() : std::string("-")));
    }
    return rows;
}

void Touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

class BatchDialog : public ::testing::Test {
protected:
    AudioManager formats{false};
};

TEST_F(BatchDialog, PresetsSaveLoadAndRemoveWithTheirProcessRows)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    form.AddEffectItem("Sonatrix", "回声", "Long hall");
    form.AddChainItem("My chain");
    form.AddEditItem(std::make_unique<Selection>(PositionSpec{0, 1.5, 1}, PositionSpec{1, 50, 0}));
    form.AddEditItem(std::make_unique<AutoTrim>(0.25, 0.01, 2));
    form.AddEditItem(std::make_unique<SimpleEdit>(EditCommand::Cut));
    form.ConvertAll->setChecked(true);
    form.Overwrite->setChecked(true);
    form.CommonFolder->setChecked(true);
    form.FolderFrame->Folder->setText(QString::fromStdString(SxTest::ScratchDir()));
    form.InfoModes[2]->setChecked(true);
    form.BatchInfo().Set(Sap::InfoArtist, "Someone");
    const std::vector<std::string> saved = Rows(form);
    ASSERT_EQ(saved.size(), 5u);
    ASSERT_TRUE(form.SavePreset("Round trip"));
    EXPECT_EQ(BatchTest::StoredData("Batch\\Presets\\Round trip\\Process", "2C"),
              Selection(PositionSpec{0, 1.5, 1}, PositionSpec{1, 50, 0}).Record());
    EXPECT_EQ(BatchTest::StoredData("Batch\\Presets\\Round trip\\Process", "0P"), std::string("Long hall") + '\0');
    EXPECT_EQ(BatchTest::StoredData("Batch\\Presets\\Round trip\\Info", "Artist"), std::string("Someone") + '\0');

    TBatchForm other(nullptr, nullptr, nullptr);
    other.PresetBox->clear();
    other.ListPresets();
    EXPECT_GE(other.PresetBox->findText(QStringLiteral("Round trip")), 0);
    ASSERT_TRUE(other.LoadPreset("Round trip"));
    EXPECT_EQ(Rows(other), saved);
    EXPECT_TRUE(other.ConvertAll->isChecked());
    EXPECT_TRUE(other.Overwrite->isChecked());
    EXPECT_TRUE(other.CommonFolder->isChecked());
    EXPECT_EQ(other.InfoMode(), 2);
    EXPECT_STREQ(other.BatchInfo().Get(Sap::InfoArtist), "Someone");

    // A missing preset changes nothing; information mode 0 clears the list even with an "Info" key stored.
    EXPECT_FALSE(other.LoadPreset("Not there"));
    EXPECT_EQ(Rows(other), saved);
    BatchTest::PlantValue("Batch\\Presets\\No info", "InfoMode", BatchTest::StoredInteger, std::string(4, '\0'));
    BatchTest::PlantValue("Batch\\Presets\\No info\\Info", "Artist", BatchTest::StoredString, std::string("X") + '\0');
    ASSERT_TRUE(other.LoadPreset("No info"));
    EXPECT_EQ(other.BatchInfo().Get(Sap::InfoArtist), nullptr);
    EXPECT_TRUE(Rows(other).empty());

    // An edit record that cannot be read keeps its caption and reads back as a chain row once saved again.
    BatchTest::PlantValue("Batch\\Presets\\Odd\\Process", "0", BatchTest::StoredString, std::string("剪切") + '\0');
    BatchTest::PlantValue("Batch\\Presets\\Odd\\Process", "0C", BatchTest::StoredBinary, std::string(3, '\0'));
    ASSERT_TRUE(other.LoadPreset("Odd"));
    ASSERT_EQ(Rows(other), std::vector<std::string>{"2|剪切||-"});

    other.DeletePreset("Round trip");
    other.PresetBox->clear();
    other.ListPresets();
    EXPECT_LT(other.PresetBox->findText(QStringLiteral("Round trip")), 0);
    EXPECT_FALSE(other.LoadPreset("Round trip"));
}

// SQLite's count of the changes other connections have made to the settings file, read through a connection of the
// test's own.
class StoreChanges {
public:
    StoreChanges() { sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr); }
    ~StoreChanges() { sqlite3_close(db); }
    StoreChanges(const StoreChanges&) = delete;
    StoreChanges& operator=(const StoreChanges&) = delete;
    sqlite3_int64 Version() const
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr);
        const sqlite3_int64 version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return version;
    }

private:
    sqlite3* db = nullptr;
};

// A preset saved as it stands leaves the settings file as it was (every run saves its list as the default preset,
// and a file written costs its log's syncs at the next start and end), while a changed list writes what it holds:
// rows that went are gone, and a row that changed its kind keeps no value of the kind it was. The rows of a hidden
// list have no icons yet (nothing is drawn, no image is read); shown, they have theirs.
TEST_F(BatchDialog, APresetSavedAsItStandsWritesNothingAndAChangedListOnlyWhatItHolds)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    form.AddEffectItem("Sonatrix", "回声", "Long hall");
    form.AddEditItem(std::make_unique<SimpleEdit>(EditCommand::Cut));
    form.AddChainItem("My chain");
    ASSERT_TRUE(form.SavePreset("Same"));
    const StoreChanges changes;
    const sqlite3_int64 before = changes.Version();
    ASSERT_NE(before, -1);
    ASSERT_TRUE(form.SavePreset("Same"));
    EXPECT_EQ(changes.Version(), before) << "the same preset was written again";

    form.EffectList->clear();
    form.AddChainItem("Other chain");
    ASSERT_TRUE(form.SavePreset("Same"));
    EXPECT_NE(changes.Version(), before);
    const std::string key = "Batch\\Presets\\Same\\Process";
    EXPECT_EQ(BatchTest::StoredData(key, "0"), std::string("Other chain") + '\0');
    for (const char* gone : {"0P", "1", "1C", "2"})
        EXPECT_TRUE(BatchTest::StoredData(key, gone).empty()) << gone;
    TBatchForm other(nullptr, nullptr, nullptr);
    ASSERT_TRUE(other.LoadPreset("Same"));
    EXPECT_EQ(Rows(other), std::vector<std::string>{"1|Other chain||-"});

    EXPECT_TRUE(other.EffectList->topLevelItem(0)->icon(0).isNull());
    TBatchForm shown(nullptr, nullptr, nullptr);
    shown.show();
    shown.PageControl->setCurrentWidget(shown.Process);
    ASSERT_TRUE(shown.LoadPreset("Same"));
    ASSERT_EQ(shown.EffectList->topLevelItemCount(), 1);
    EXPECT_FALSE(shown.EffectList->topLevelItem(0)->icon(0).isNull());
}

// Counts the sections a header measures (its texts, through the style).
class HeaderMeasures : public QProxyStyle {
public:
    int measured = 0;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_HeaderSection)
            ++const_cast<HeaderMeasures*>(this)->measured;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// A hidden process list (the batch run from the command line never shows its window) lays nothing out, however its
// column and rows change: the event loop's next pass measures no header text for it. Shown, it is laid out before it
// is first drawn, its header over its rows as wide as they are.
TEST_F(BatchDialog, AHiddenProcessListLaysNothingOutAndIsLaidOutAsItShows)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    QHeaderView* header = form.EffectList->header();
    HeaderMeasures measures;
    header->setStyle(&measures);
    form.AddChainItem("My chain");
    header->resizeSection(0, 150);
    // A pass of the event loop as the progress window makes one: its own zero timer ends it, after those started
    // before it.
    QEventLoop pass;
    QTimer::singleShot(0, &pass, &QEventLoop::quit);
    pass.exec();
    EXPECT_EQ(measures.measured, 0) << "the hidden list was laid out";

    form.show();
    form.PageControl->setCurrentWidget(form.Process);
    ASSERT_TRUE(form.EffectList->isVisible());
    EXPECT_GT(measures.measured, 0);
    EXPECT_EQ(header->geometry().height(), header->sizeHint().height());
    EXPECT_EQ(header->geometry().width(), form.EffectList->viewport()->width());
    EXPECT_EQ(header->geometry().bottom() + 1, form.EffectList->viewport()->geometry().top());
    header->setStyle(nullptr);
}

// A preset is stored whole or not at all: a store that refuses one of its values (as a full disk does, through a
// trigger planted with SQLite itself) keeps the preset as it was, every value of it, and the refusal is raised.
TEST_F(BatchDialog, APresetIsStoredWholeOrNotAtAll)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    form.AddChainItem("My chain");
    ASSERT_TRUE(form.SavePreset("Whole"));
    form.ConvertAll->setChecked(true);
    form.Overwrite->setChecked(true);
    form.InfoModes[1]->setChecked(true);
    form.AddChainItem("Other chain");
    const auto plant = [](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Registry::DatabasePath().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    plant("CREATE TRIGGER refuse_mode BEFORE UPDATE ON vals WHEN NEW.name = 'InfoMode' "
          "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    EXPECT_THROW(form.SavePreset("Whole"), Registry::Error);
    plant("DROP TRIGGER refuse_mode;");

    TBatchForm other(nullptr, nullptr, nullptr);
    ASSERT_TRUE(other.LoadPreset("Whole"));
    EXPECT_FALSE(other.ConvertAll->isChecked());
    EXPECT_FALSE(other.Overwrite->isChecked());
    EXPECT_EQ(other.InfoMode(), 0);
    EXPECT_EQ(Rows(other), std::vector<std::string>{"1|My chain||-"});
}

// Counts the captions of tabs measured through the style (a tab bar measures a tab with its caption as it lays it out
// or makes it current).
class TabMeasures : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    mutable std::vector<std::string> measured;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
            type == CT_TabBarTab && tab && !tab->text.isEmpty())
            measured.push_back(tab->text.toStdString());
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// A hidden batch window (the run from the command line never shows it) measures none of its tabs' captions, which
// would load the Chinese font's glyphs for no one, through its making, a preset loaded and a pass of the event loop.
// Shown, its tabs carry their captions, measured as it shows.
TEST_F(BatchDialog, AHiddenWindowMeasuresNoTabCaptionAndShownItsTabsAreCaptioned)
{
    const SxTest::ApplicationStyle<TabMeasures> style;
    TBatchForm form(nullptr, nullptr, nullptr);
    form.LoadPreset(InterfaceText(Text::DefaultPreset));
    QEventLoop pass;
    QTimer::singleShot(0, &pass, &QEventLoop::quit);
    pass.exec();
    EXPECT_EQ(style->measured, std::vector<std::string>{}) << "a hidden window measured its tabs";

    form.show();
    QTabBar* bar = form.PageControl->tabBar();
    ASSERT_TRUE(bar->isVisible());
    const std::vector<std::string> captions = {"处理", "转换", "文件夹", "信息"};
    ASSERT_EQ(bar->count(), 4);
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_EQ(bar->tabText(i).toStdString(), captions[i]);
        EXPECT_NE(std::find(style->measured.begin(), style->measured.end(), captions[i]), style->measured.end()) << i;
    }
    EXPECT_EQ(form.PageControl->currentWidget(), form.Convert);
}

// A name that would be a key path of its own ("\" alone names the key that holds every preset; "a\b" a key below
// "a") is no preset name. Typed, it is refused with a message before anything is stored; no road of the dialog or
// of the command line (load, save, delete) reaches another key with it, and every preset stays. Brackets and a
// leading dot are ordinary characters of a name. The buttons are clicked through the window system.
TEST_F(BatchDialog, ANameThatIsNoKeyNameIsRefusedAndEveryPresetStays)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    ASSERT_TRUE(form.SavePreset("Kept"));
    ASSERT_TRUE(form.SavePreset("Also kept"));
    form.show(); // loads the default preset, which makes its key
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const auto stored = [] {
        std::vector<std::string> keys, values;
        const SXRegistry presets("Batch\\Presets");
        presets.GetKeyNames(keys);
        presets.GetValueNames(values);
        std::sort(keys.begin(), keys.end());
        return std::make_pair(keys, values);
    };
    const auto before = stored();
    ASSERT_GE(before.first.size(), 3u);
    ASSERT_TRUE(before.second.empty());

    ScriptedMessageSink boxes;
    boxes.DefaultAnswer = mrYes; // the refusal may not hang on an answer
    const auto type = [&form](const std::string& name) {
        form.PresetBox->setEditText(QString());
        QTest::keyClicks(form.PresetBox->lineEdit(), QString::fromStdString(name));
    };
    const auto click = [&form](QWidget* button) {
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, button->mapTo(&form, button->rect().center()));
    };
    for (const std::string name : {"\\", "\\\\", "Kept\\", "\\Kept", "Kept\\Inner", "a\\b"}) {
        SCOPED_TRACE(name);
        boxes.Shown.clear();
        type(name);
        ASSERT_EQ(form.PresetBox->currentText().toStdString(), name);
        ASSERT_TRUE(form.AddPreset->GetEnabled());
        click(form.AddPreset);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Type, mtError);
        EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::CannotSavePreset) + name + "\n" + kKeyNameRule);
        EXPECT_LT(form.PresetBox->findText(QString::fromStdString(name)), 0);
        EXPECT_FALSE(form.RemovePreset->GetEnabled());
        EXPECT_FALSE(form.LoadPreset(name));
        EXPECT_FALSE(form.SavePreset(name));
        form.DeletePreset(name);
        EXPECT_EQ(stored(), before);
    }
    EXPECT_FALSE(form.LoadPreset(""));
    EXPECT_FALSE(form.SavePreset(""));
    form.DeletePreset("");
    EXPECT_EQ(stored(), before);

    boxes.Shown.clear();
    type(".Live [2]");
    click(form.AddPreset);
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_GE(form.PresetBox->findText(QStringLiteral(".Live [2]")), 0);
    ASSERT_TRUE(form.RemovePreset->GetEnabled());
    click(form.RemovePreset);
    ASSERT_EQ(boxes.Shown.size(), 1u); // the question, answered Yes
    EXPECT_EQ(stored(), before);
    form.hide();
}

// Only "*" and "?" are wildcards. A path chosen as a file is that file, whatever its name holds ("[", "]", "\", a
// leading dot, "?" or "*"); a pattern is a pattern even where a file has its very name; "?" is one character however
// many bytes it takes; a pattern reaches hidden names only when it begins with a dot; an entry that names no ordinary
// file is reported as such, not dropped.
TEST_F(BatchDialog, OnlyStarsAndQuestionMarksAreWildcards)
{
    const std::string folder = SxTest::ScratchPath("names") + "/";
    for (const char* name :
         {"Song [Live].wav", "back\\slash.wav", ".dot.wav", "odd?.wav", "oddX.wav", "plain.wav", "音.wav", "notes.txt"})
        Touch(folder + name);
    fs::create_directories(folder + "folder.wav");
    const bool file = false, pattern = true;
    const struct {
        std::string entry;
        bool pattern;
        std::vector<std::string> files;
    } cases[] = {
        {"Song [Live].wav", file, {"Song [Live].wav"}},
        {"back\\slash.wav", file, {"back\\slash.wav"}},
        {".dot.wav", file, {".dot.wav"}},
        {"odd?.wav", file, {"odd?.wav"}},
        {"odd?.wav", pattern, {"odd?.wav", "oddX.wav"}},
        {"*.wav", file, {}},
        {"Song [Live]*", pattern, {"Song [Live].wav"}},
        {"back\\*", pattern, {"back\\slash.wav"}},
        {"[Ss]ong*", pattern, {}},
        {"*.wav", pattern, {"Song [Live].wav", "back\\slash.wav", "odd?.wav", "oddX.wav", "plain.wav", "音.wav"}},
        {".*", pattern, {".dot.wav"}},
        {"?.wav", pattern, {"音.wav"}},
        {"odd?.*", pattern, {"odd?.wav", "oddX.wav"}},
        {"*.*",
         pattern,
         {"Song [Live].wav", "back\\slash.wav", "notes.txt", "odd?.wav", "oddX.wav", "plain.wav", "音.wav"}},
        {"missing.wav", file, {}},
        {"folder.wav", file, {}},
        {"", file, {}},
        {"", pattern, {}},
    };
    TBatchForm form(nullptr, nullptr, nullptr);
    ExpandedFiles all;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry + (c.pattern ? " (pattern)" : " (file)"));
        std::vector<std::string> expected;
        for (const std::string& name : c.files)
            expected.push_back(folder + name);
        const ExpandedFiles found = ExpandEntries({{folder + c.entry, c.pattern}});
        EXPECT_EQ(found.files, expected);
        EXPECT_EQ(found.unmatched,
                  c.files.empty() ? std::vector<std::string>{folder + c.entry} : std::vector<std::string>{});
        if (c.pattern)
            form.AddPattern(folder + c.entry);
        else
            form.AddFileOrPlaylist(folder + c.entry);
        all.files.insert(all.files.end(), expected.begin(), expected.end());
        all.unmatched.insert(all.unmatched.end(), found.unmatched.begin(), found.unmatched.end());
    }
    // The dialog's list stands for the same, in list order: a file and a pattern of one text are two rows.
    EXPECT_EQ(form.FileList->count(), static_cast<int>(std::size(cases)));
    const ExpandedFiles listed = form.ExpandFileList();
    EXPECT_EQ(listed.files, all.files);
    EXPECT_EQ(listed.unmatched, all.unmatched);
}

// Where a file is literally named "*.wav": a folder added with the pattern "*.wav" (through the Add Folder dialog, or
// with its sub-folders) stands for every matching file, that one too; the file chosen, dropped or named relative to
// the root as the working folder is that file alone. Kept sub-folders are the part below the folder added, whatever
// the working folder.
TEST_F(BatchDialog, AFolderPatternIsAPatternAndAFileIsAFile)
{
    const std::string folder = SxTest::ScratchPath("star");
    for (const char* name : {"*.wav", "a.wav", "b.wav", "notes.txt", "Sub/*.wav", "Sub/c.wav"})
        Touch(folder + "/" + name);
    const fs::path working = fs::current_path();
    const std::string fromRoot = folder.substr(1); // the folder relative to "/"
    struct Case {
        const char* what;
        std::function<void(TBatchForm&)> add;
        std::vector<std::string> files;   // below the folder, "//" marking the sub-folder part
        std::vector<std::string> outputs; // below the common folder, sub-folders kept
    };
    const Case cases[] = {
        {"Add Folder with *.wav",
         [&](TBatchForm& form) {
             form.show();
             SxTest::AnswerModal<TFilePatternForm>([&](TFilePatternForm& dialog) {
                 dialog.Folder->Folder->setText(QString::fromStdString(folder));
                 dialog.Filter->setEditText(QStringLiteral("*.wav"));
                 QTest::mouseClick(dialog.ButtonOk, Qt::LeftButton);
             });
             QTest::mouseClick(form.AddFolder, Qt::LeftButton);
         },
         {"/*.wav", "/a.wav", "/b.wav"},
         {"*.wav", "a.wav", "b.wav"}},
        {"the folder's pattern with its sub-folders",
         [&](TBatchForm& form) { form.AddFolderPattern(folder, "*.wav", true); },
         {"/*.wav", "/a.wav", "/b.wav", "//Sub/*.wav", "//Sub/c.wav"},
         {"*.wav", "a.wav", "b.wav", "Sub/*.wav", "Sub/c.wav"}},
        {"the file chosen",
         [&](TBatchForm& form) { form.AddFileOrPlaylist(folder + "/*.wav"); },
         {"/*.wav"},
         {"*.wav"}},
        {"the file dropped", [&](TBatchForm& form) { form.DropFiles({folder + "/*.wav"}); }, {"/*.wav"}, {"*.wav"}},
        {"the file named from the root",
         [&](TBatchForm& form) {
             fs::current_path("/");
             form.AddFileOrPlaylist(fromRoot + "/Sub/*.wav");
         },
         {"/Sub/*.wav"},
         {"*.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBatchForm form(nullptr, nullptr, nullptr);
        c.add(form);
        std::vector<std::string> expected, outputs;
        for (const std::string& file : c.files)
            expected.push_back(folder + file);
        for (const std::string& output : c.outputs)
            outputs.push_back("/out/" + output);
        const ExpandedFiles expanded = form.ExpandFileList();
        fs::current_path(working);
        EXPECT_EQ(expanded.files, expected);
        EXPECT_TRUE(expanded.unmatched.empty());
        std::vector<std::string> named;
        for (const std::string& file : expanded.files)
            named.push_back(OutputName({true, "/out", true, ""}, file));
        EXPECT_EQ(named, outputs);
        form.hide();
    }
}

// Thousands of files in one folder, each chosen by name, with a pattern and a name that finds nothing among them:
// every file is found in list order, and the folder is read once for the whole list. inotify reports each opening
// of the folder, so this holds whatever the machine's speed: the work grows with the list, not with its square.
TEST_F(BatchDialog, ThousandsOfFilesInOneFolderAreFoundWithOneReadingOfTheFolder)
{
    constexpr int count = 5000;
    const std::string folder = SxTest::ScratchPath("many") + "/";
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("take " + std::to_string(count - i) + " [" + std::to_string(i % 7) + "].wav");
        std::ofstream(folder + names.back()) << "x";
    }
    TBatchForm form(nullptr, nullptr, nullptr);
    for (const std::string& name : names)
        form.AddFileOrPlaylist(folder + name);
    form.AddPattern(folder + "take *.wav");
    form.AddFileOrPlaylist(folder + "gone.wav");
    ASSERT_EQ(form.FileList->count(), count + 2);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
    const ExpandedFiles expanded = form.ExpandFileList();
    int readings = 0;
    bool overflow = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            readings += (event->mask & IN_ISDIR) && event->len == 0 ? 1 : 0;
            overflow = overflow || (event->mask & IN_Q_OVERFLOW);
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(readings, 1);

    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(folder + name);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted)
        expected.push_back(folder + name);
    EXPECT_EQ(expanded.files, expected);
    EXPECT_EQ(expanded.unmatched, std::vector<std::string>{folder + "gone.wav"});
}

TEST_F(BatchDialog, FileListKeepsExactDuplicatesOutAndReadsPlaylistsDropsAndPastes)
{
    const std::string folder = SxTest::ScratchPath("list");
    for (const char* name : {"A.WAV", "a.wav", "b.wav"})
        Touch(folder + "/" + name);
    std::ofstream(folder + "/list.m3u") << "#EXTM3U\nb.wav\nA.WAV\n";
    TBatchForm form(nullptr, nullptr, nullptr);
    form.AddFileOrPlaylist(folder + "/A.WAV");
    form.AddFileOrPlaylist(folder + "/a.wav");
    form.AddFileOrPlaylist(folder + "/A.WAV");
    form.AddFileOrPlaylist(folder + "/list.m3u");
    form.DropFiles({folder + "/b.wav", folder + "/missing.wav"});
    EXPECT_EQ(Entries(form), (std::vector<std::string>{folder + "/A.WAV", folder + "/a.wav", folder + "/b.wav"}));

    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/a.wav")),
                   QUrl::fromLocalFile(QString::fromStdString(folder + "/list.m3u"))});
    QApplication::clipboard()->setMimeData(data);
    form.RemoveAllFileAction->Execute();
    form.ListPasteClick();
    EXPECT_EQ(Entries(form), (std::vector<std::string>{folder + "/a.wav", folder + "/b.wav", folder + "/A.WAV"}));
    form.FileList->setCurrentRow(0);
    form.RemoveFileAction->Execute();
    EXPECT_EQ(form.FileList->currentRow(), 0);
    EXPECT_EQ(form.FileList->count(), 2);
}

// Clipboard contents that count how often their kinds are asked for.
class CountedClipboard : public QMimeData {
public:
    bool hasFormat(const QString& kind) const override
    {
        ++asked;
        return QMimeData::hasFormat(kind);
    }
    QStringList formats() const override
    {
        ++asked;
        return QMimeData::formats();
    }
    mutable int asked = 0;
};

// The paste key follows the clipboard while the list shows; a dialog that never shows (a run from the command line)
// leaves the clipboard alone at every idle pass, where asking it is a round trip to the X server.
TEST_F(BatchDialog, ThePasteKeyAsksTheClipboardOnlyWhileTheListShows)
{
    const std::string file = SxTest::ScratchPath("paste") + "/a.wav";
    Touch(file);
    TBatchForm form(nullptr, nullptr, nullptr);
    auto* files = new CountedClipboard; // the clipboard's from here on
    files->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QApplication::clipboard()->setMimeData(files);
    ASSERT_EQ(QApplication::clipboard()->mimeData(), files) << "the platform's clipboard copies what it is given";

    IdleRunner::RunOnce();
    EXPECT_EQ(files->asked, 0);

    form.show();
    IdleRunner::RunOnce();
    EXPECT_GT(files->asked, 0);
    EXPECT_TRUE(form.ListPaste->isEnabled());

    auto* text = new QMimeData;
    text->setText(QStringLiteral("no files"));
    QApplication::clipboard()->setMimeData(text);
    IdleRunner::RunOnce();
    EXPECT_FALSE(form.ListPaste->isEnabled());
    form.hide();
    QApplication::clipboard()->clear();
}

// The walk against os.walk with the same rules: hidden folders skipped, a folder reached again through a link not
// entered again. Entries are root + "/" + relative folder + pattern.
TEST_F(BatchDialog, SubfolderWalkEqualsPythonsOsWalk)
{
    if (!SxTest::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string root = SxTest::ScratchPath("music") + "/";
    for (const char* file : {"top.mp3", "Rock/r.mp3", "Rock/Live/l.mp3", "Jazz/j.mp3", ".hidden/h.mp3",
                             "Rock/.cache/c.mp3", "Jazz/Deep/Deeper/d.mp3"})
        Touch(root + file);
    fs::create_directory_symlink(root + "Rock", root + "Rock/Live/back"); // a loop
    fs::create_directory_symlink(root + "Jazz/Deep", root + "Alias");     // a second way into one folder

    const std::string script = SxTest::ScratchPath("walk.py");
    std::ofstream(script) << "import os, sys\n"
                             "root = sys.argv[1]\n"
                             "seen = {(os.stat(root).st_dev, os.stat(root).st_ino)}\n"
                             "def walk(rel):\n"
                             "    for name in sorted(os.listdir(root + rel)):\n"
                             "        path = root + rel + name\n"
                             "        if name.startswith('.') or not os.path.isdir(path):\n"
                             "            continue\n"
                             "        st = os.stat(path)\n"
                             "        if (st.st_dev, st.st_ino) in seen:\n"
                             "            continue\n"
                             "        seen.add((st.st_dev, st.st_ino))\n"
                             "        print(root + '/' + rel + name + '/*.mp3')\n"
                             "        walk(rel + name + '/')\n"
                             "walk('')\n";
    std::stringstream printed(SxTest::Output("python3 " + SxTest::Quote(script) + " " + SxTest::Quote(root)));
    std::vector<std::string> expected;
    for (std::string line; std::getline(printed, line);)
        expected.push_back(line);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SubfolderEntries(root, "*.mp3"), expected);

    TBatchForm form(nullptr, nullptr, nullptr);
    form.AddPattern(root + "*.mp3");
    form.AddSubfolders(root, "*.mp3");
    EXPECT_EQ(form.FileList->count(), static_cast<int>(expected.size()) + 1);
    EXPECT_EQ(form.FileList->item(1)->text().toStdString(), root + "/Alias/*.mp3");

    // The entries expand to the files (hidden ones left out), and an output keeps the sub-folder part.
    std::vector<std::string> files = form.ExpandFileList().files;
    EXPECT_NE(std::find(files.begin(), files.end(), root + "/Rock/Live/l.mp3"), files.end());
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.find("/.") != std::string::npos; }),
              0);
    OutputNaming naming{true, "/out", true, "wav"};
    EXPECT_EQ(OutputName(naming, root + "/Rock/Live/l.mp3"), "/out/Rock/Live/l.wav");
    naming.preserveSubfolders = false;
    EXPECT_EQ(OutputName(naming, root + "/Rock/Live/l.mp3"), "/out/l.wav");
    EXPECT_EQ(NormalizePath(root + "/Rock/x.mp3"), root + "Rock/x.mp3");
    EXPECT_EQ(RelativeSourcePath("/a/b.wav"), "b.wav");
}

// Adding a folder with a store that refuses to keep it: the user is told and the folder's entry is added all the same.
TEST_F(BatchDialog, AFolderAddedWithARefusedStoreIsToldAndAdded)
{
    const std::string folder = SxTest::ScratchPath("refused");
    Touch(folder + "/a.wav");
    TBatchForm form(nullptr, nullptr, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ScriptedMessageSink boxes;
    {
        SettingsFile::RefusedWrites refused;
        SxTest::AnswerModal<TFilePatternForm>([&](TFilePatternForm& pattern) {
            pattern.Folder->Folder->setText(QString::fromStdString(folder));
            QTest::mouseClick(pattern.ButtonOk, Qt::LeftButton);
        });
        QTest::mouseClick(form.AddFolder, Qt::LeftButton);
    }
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Type, mtWarning);
    EXPECT_EQ(boxes.Shown[0].Text.rfind(kSettingsNotSavedText, 0), 0u) << boxes.Shown[0].Text;
    EXPECT_EQ(Entries(form), std::vector<std::string>{folder + "/*.*"});
    EXPECT_TRUE(form.isVisible());
}

TEST_F(BatchDialog, DraggingTheFirstRowOntoTheThirdPlacesItLast)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    form.AddChainItem("one");
    form.AddChainItem("two");
    form.AddEditItem(std::make_unique<Silence>(2));
    form.EffectList->setCurrentItem(form.EffectList->topLevelItem(0));
    form.EffectList->DropOn(form.EffectList->topLevelItem(2));
    const std::vector<std::string> rows = Rows(form);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 5), "1|two");
    EXPECT_EQ(rows[1].substr(0, 2), "2|");
    EXPECT_EQ(rows[2].substr(0, 5), "1|one");
    EXPECT_EQ(form.EffectList->currentItem(), form.EffectList->topLevelItem(2));
    // Back up onto the first.
    form.EffectList->DropOn(form.EffectList->topLevelItem(0));
    EXPECT_EQ(Rows(form)[0].substr(0, 5), "1|one");
}

// A page is left only when the number fields hold good values: a bad rate keeps the conversion page (its message
// shown over it), whether the tab is clicked or the page chosen by a call, and a good rate lets the change through.
// The folder page with a common folder that is missing (and not made) is not left either.
TEST_F(BatchDialog, PageChangeWaitsForGoodValues)
{
    ScriptedMessageSink boxes;
    TBatchForm form(nullptr, nullptr, nullptr);
    form.show();
    form.ConvertAll->setChecked(true);
    form.RateBox->setChecked(true);
    form.UpdateControls();
    ASSERT_TRUE(form.Rate->isEnabled()) << "the default save format takes any rate";
    QTabBar* tabs = form.PageControl->tabBar();
    const auto click = [&](QWidget* page) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(form.PageControl->indexOf(page)).center());
    };

    form.Rate->setEditText(QStringLiteral("12x"));
    click(form.Process);
    EXPECT_EQ(form.PageControl->currentWidget(), form.Convert);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_NE(boxes.Shown[0].Text.find("速率"), std::string::npos) << boxes.Shown[0].Text;
    form.PageControl->setCurrentWidget(form.Folder);
    EXPECT_EQ(form.PageControl->currentWidget(), form.Convert);
    EXPECT_EQ(boxes.Shown.size(), 2u);
    form.Rate->setEditText(QStringLiteral("500")); // below the range
    click(form.Information);
    EXPECT_EQ(form.PageControl->currentWidget(), form.Convert);
    EXPECT_EQ(boxes.Shown.size(), 3u);

    form.Rate->setEditText(QStringLiteral("48000"));
    click(form.Process);
    EXPECT_EQ(form.PageControl->currentWidget(), form.Process);
    EXPECT_EQ(boxes.Shown.size(), 3u);
    // A disabled rate is not asked about.
    form.ConvertAll->setChecked(false);
    form.UpdateControls();
    form.Rate->setEditText(QStringLiteral("12x"));
    click(form.Convert);
    EXPECT_EQ(form.PageControl->currentWidget(), form.Convert);
    EXPECT_EQ(boxes.Shown.size(), 3u);

    form.CommonFolder->setChecked(true);
    form.FolderFrame->Folder->setText(QString::fromStdString(SxTest::ScratchPath("not made")));
    click(form.Folder);
    boxes.Answers = {mrNo}; // do not make the missing folder
    click(form.Information);
    EXPECT_EQ(form.PageControl->currentWidget(), form.Folder);
    EXPECT_EQ(boxes.Shown.size(), 4u);
    form.FolderFrame->Folder->setText(QString::fromStdString(SxTest::ScratchDir()));
    click(form.Information);
    EXPECT_EQ(form.PageControl->currentWidget(), form.Information);
    EXPECT_EQ(boxes.Shown.size(), 4u);
}

// The rate's up-down steps it by 100 within its range and is enabled exactly when the rate is.
TEST_F(BatchDialog, RateUpDownStepsByAHundredWithTheRate)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    form.show();
    ASSERT_TRUE(form.RateBuddy);
    EXPECT_EQ(form.RateBuddy->Associate(), form.Rate);
    const struct {
        bool convert, rateBox;
    } states[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& state : states) {
        form.ConvertAll->setChecked(state.convert);
        form.RateBox->setChecked(state.rateBox);
        form.UpdateControls();
        EXPECT_EQ(form.RateBuddy->isEnabled(), form.Rate->isEnabled()) << state.convert << state.rateBox;
        EXPECT_EQ(form.RateBuddy->isEnabled(), state.convert && state.rateBox) << state.convert << state.rateBox;
    }
    const struct {
        double from;
        bool up;
        double to;
    } steps[] = {
        {44100, true, 44200}, {44100, false, 44000}, {44150, true, 44200}, {192000, true, 192000}, {1000, false, 1000}};
    for (const auto& step : steps) {
        form.Rate->SetValue(step.from);
        form.RateBuddy->Step(step.up);
        EXPECT_EQ(form.Rate->Value(), step.to) << step.from << (step.up ? " up" : " down");
    }
}

// What a minimised run asks of the main window: to hide it and the control window, and to show them again (the
// control window only when it was visible), while the dialog itself is hidden.
class RecordingWindows : public MainWindowServices {
public:
    RecordingWindows(QWidget& dialog, bool controlVisible) : dialog(dialog), controlVisible(controlVisible)
    {
        SetMainWindowServices(this);
    }
    ~RecordingWindows() override { SetMainWindowServices(nullptr); }
    bool HideWindows() override
    {
        calls.push_back(std::string("hide") + (dialog.isVisible() ? " beside the dialog" : ""));
        return controlVisible;
    }
    void ShowWindows(bool control) override
    {
        calls.push_back(std::string(control ? "show with control" : "show") +
                        (dialog.isVisible() ? " beside the dialog" : ""));
    }
    QWidget& dialog;
    bool controlVisible;
    std::vector<std::string> calls;
};

TEST_F(BatchDialog, MinimisedRunHidesAndRestoresTheWindows)
{
    ManagerFileOpener opener(formats);
    AudioEditor::SetFileOpener(&opener);
    const std::string source = SxTest::ScratchPath("minimised/in.wav");
    fs::create_directories(fs::path(source).parent_path());
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(source) + " synth 0.1 sine 300"));
    const std::string out = SxTest::ScratchPath("minimised/out");
    fs::create_directories(out);

    const struct {
        bool minimize, controlVisible;
        std::vector<std::string> calls;
    } cases[] = {{false, true, {}}, {true, false, {"hide", "show"}}, {true, true, {"hide", "show with control"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimize) + std::to_string(c.controlVisible));
        TBatchForm form(nullptr, nullptr, nullptr);
        RecordingWindows windows(form, c.controlVisible);
        bool clean = false;
        // The run waits for OK on its progress window once it is done, however long it takes: OK is clicked there
        // as a user would, past the modal batch dialog beneath it.
        QTimer presser;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&presser, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* progress = dynamic_cast<TBatchProgressForm*>(w); progress && progress->Ok->isVisible()) {
                    if (waited.elapsed() > 10000) {
                        ADD_FAILURE() << "OK could not be clicked";
                        progress->SetModalResult(mrOk);
                    }
                    QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {},
                                      progress->Ok->mapTo(progress, progress->Ok->rect().center()));
                }
        });
        presser.start(20);
        form.Begin->disconnect();
        QObject::connect(form.Begin, &QPushButton::clicked, [&] {
            clean = form.BeginExecute(false);
            EXPECT_TRUE(form.isVisible());
            form.SetModalResult(mrOk);
        });
        QTimer::singleShot(0, SxTest::TestContext(), [&] {
            form.AddListEntry(source);
            form.AddEditItem(std::make_unique<Silence>(0.05));
            form.CommonFolder->setChecked(true);
            form.FolderFrame->Folder->setText(QString::fromStdString(out));
            form.Overwrite->setChecked(true);
            form.Minimize->setChecked(c.minimize);
            QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                              form.Begin->mapTo(&form, form.Begin->rect().center()));
        });
        EXPECT_EQ(form.ShowModal(), mrOk);
        EXPECT_TRUE(clean);
        EXPECT_EQ(windows.calls, c.calls);
    }
    AudioEditor::SetFileOpener(nullptr);
}

// The add-files dialog offers the types File > Open offers, in the same order, its first entry with playlists too.
TEST_F(BatchDialog, AddFilesOffersTheOpenDialogsTypesAndPlaylists)
{
    OpenSoundDialog open;
    const QStringList opened = open.Prepare("打开声音文件", "", OpenFileFilter(&formats))->nameFilters();
    ASSERT_GT(opened.size(), 2);
    ASSERT_TRUE(opened[0].contains(QStringLiteral("*.wav"))) << opened[0].toStdString();

    TBatchForm form(nullptr, nullptr, nullptr);
    QStringList offered;
    QString title;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                offered = dialog->nameFilters();
                title = dialog->windowTitle();
                dialog->reject();
            }
    });
    closer.start(20);
    form.AddFilesClick();
    EXPECT_EQ(title, QStringLiteral("添加文件"));
    ASSERT_EQ(offered.size(), opened.size());
    QString first = opened[0];
    first.replace(QStringLiteral("("), QStringLiteral("(*.m3u "));
    EXPECT_EQ(offered[0], first);
    for (int i = 1; i < opened.size(); ++i)
        EXPECT_EQ(offered[i], opened[i]) << i;
    EXPECT_EQ(form.FileList->count(), 0);
}

// Pictures for a person to look at: the dialog with files and three steps, the progress window mid-run, the add-edit
// dialog's mix page and the add-files dialog.
TEST_F(BatchDialog, Pictures)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    form.show(); // showing loads the default preset, so the rows come afterwards
    for (const char* name : {"/music/Rock/song one.wav", "/music/Rock/song two.flac", "/music//Jazz/*.mp3"})
        form.AddListEntry(name);
    form.AddEffectItem("Sonatrix", "回声", "Long hall");
    form.AddChainItem("Master chain");
    form.AddEditItem(std::make_unique<Selection>(PositionSpec{0, 1.5, 0}, PositionSpec{0, 0, 2}));
    form.PageControl->setCurrentWidget(form.Process);
    QApplication::processEvents();
    const std::string folder = SX_SHOT_FOLDER;
    EXPECT_TRUE(form.grab().save(QString::fromStdString(folder + "/batch-dialog.png")));

    TBatchProgressForm progress(nullptr, 4, QStringLiteral("批处理"));
    progress.show();
    progress.SetFile("/music/Rock/song one.wav", true);
    progress.AddMessage(InterfaceText(Text::Done), BatchInformation);
    progress.SetFile("/music/Rock/song two.flac", true);
    progress.SetStep(2);
    progress.AddMessage(std::string(EditCommandName(0)) + ": " + InterfaceText(Text::MarkerBeyondEnd), BatchWarning);
    progress.SetCaptionSuffix(std::string("Master chain/保存 - 2/2"));
    progress.Bar->setValue(40);
    QApplication::processEvents();
    EXPECT_TRUE(progress.grab().save(QString::fromStdString(folder + "/batch-progress.png")));

    TAddEditForm adder;
    adder.show();
    adder.EditCommandList->setCurrentIndex(8);
    adder.MixVolume->SetValue(-6);
    QApplication::processEvents();
    EXPECT_TRUE(adder.grab().save(QString::fromStdString(folder + "/batch-add-edit-mix.png")));

    QTimer grabber;
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                    types->showPopup();
                QApplication::processEvents();
                dialog->grab().save(QString::fromStdString(folder + "/batch-add-files.png"));
                dialog->reject();
            }
    });
    grabber.start(50);
    form.AddFilesClick();
}

} // namespace

namespace {

// The add-edit dialog: the page each command shows, the quick selections, and the command made from the controls.
TEST(AddEditDialog, PagesQuickSelectionsAndTheCommandMade)
{
    TAddEditForm form;
    const struct {
        int item;
        QWidget* TAddEditForm::*page;
    } pages[] = {{0, &TAddEditForm::Selection}, {1, &TAddEditForm::Other},  {8, &TAddEditForm::Mix},
                 {9, &TAddEditForm::Silence},   {10, &TAddEditForm::Other}, {11, &TAddEditForm::AutoTrim},
                 {12, &TAddEditForm::Channel}};
    for (const auto& p : pages) {
        form.EditCommandList->setCurrentIndex(p.item);
        EXPECT_EQ(form.PageControl->currentWidget(), form.*(p.page)) << p.item;
    }
    // Back from the empty page: a command with a page of its own becomes copy.
    form.EditCommandList->setCurrentIndex(8);
    form.PageControl->setCurrentWidget(form.Other);
    form.PageChange();
    EXPECT_EQ(form.EditCommandList->currentIndex(), 1);

    form.EditCommandList->setCurrentIndex(0);
    const struct {
        int quick;
        std::string describe;
    } quick[] = {{0, "[" + FormatPositionSpec({0, 0, 0}) + "] - [" + FormatPositionSpec({0, 0, 2}) + "]"},
                 {2, "[" + FormatPositionSpec({0, 1, 2}) + "] - [" + FormatPositionSpec({0, 0, 2}) + "]"},
                 {7, "[50.0%] - [" + FormatPositionSpec({0, 30, 1}) + "]"},
                 {9, "[" + FormatPositionSpec({0, 0, 2}) + "] - [" + FormatPositionSpec({0, 0, 2}) + "]"}};
    for (const auto& q : quick) {
        form.QuickSelect->setCurrentIndex(q.quick);
        form.QuickSelectChange();
        const std::unique_ptr<EditCommand> command = form.MakeCommand();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->Describe(), q.describe) << q.quick;
    }
    EXPECT_FALSE(form.StartTimeEdit->isEnabled() == form.StartPercentEdit->isEnabled());

    form.EditCommandList->setCurrentIndex(11);
    form.Length->SetValue(0.25);
    form.Volume->SetValue(-40);
    form.TrimMode->setCurrentIndex(0);
    EXPECT_EQ(form.MakeCommand()->Describe(), "0.250s, -40.00dB, 前导");
    form.EditCommandList->setCurrentIndex(8);
    EXPECT_EQ(form.MakeCommand()->Describe(), "0.000dB");
    form.MixVolume->SetValue(-6);
    EXPECT_EQ(form.MakeCommand()->Describe(), "-6.000dB");
    form.EditCommandList->setCurrentIndex(12);
    form.ChannelSelection->setCurrentIndex(1);
    EXPECT_EQ(form.MakeCommand()->Describe(), "右声道");
    form.EditCommandList->setCurrentIndex(5);
    EXPECT_EQ(form.MakeCommand()->Kind(), EditCommand::Delete);

    // Add keeps the dialog open and hands each command over.
    int added = 0;
    form.OnAdd = [&](TAddEditForm& f) { added += f.MakeCommand() ? 1 : 0; };
    form.ButtonOk->Click();
    form.ButtonOk->Click();
    EXPECT_EQ(added, 2);
    EXPECT_EQ(form.ModalResult(), mrNone);
}

// The mix volume is a volume frame of -60 to +10 dB starting at 0 dB; what is typed in its box becomes the mix
// command's gain, stored as Python's struct packs it; a level outside the range is refused with its message.
TEST(AddEditDialog, MixVolumeFrameAndItsRecord)
{
    if (!SxTest::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    TAddEditForm form;
    form.EditCommandList->setCurrentIndex(8);
    TVolumeFrame* frame = form.MixVolume;
    EXPECT_TRUE(form.Mix->isAncestorOf(frame));
    EXPECT_EQ(frame->Value(), 0);
    EXPECT_EQ(frame->VolumeBox->Min(), -60);
    EXPECT_EQ(frame->VolumeBox->Max(), 10);
    EXPECT_EQ(frame->VolumeFader->GetMin(), -60);
    EXPECT_EQ(frame->VolumeFader->GetMax(), 10);

    const char* typed[] = {"0", "-20", "10", "-60"};
    std::vector<std::pair<std::string, std::string>> records;
    for (const char* level : typed)
        records.emplace_back("<iid", std::string("8, 8, 10 ** (") + level + " / 20)");
    const std::vector<std::string> packed = BatchTest::StructPack(records);
    std::vector<std::string> added;
    form.OnAdd = [&](TAddEditForm& f) { added.push_back(f.MakeCommand()->Record()); };
    for (const char* level : typed) {
        frame->VolumeBox->setEditText(QString::fromLatin1(level));
        form.ButtonOk->Click();
    }
    EXPECT_EQ(added, packed);

    ScriptedMessageSink boxes;
    frame->VolumeBox->setEditText(QStringLiteral("12"));
    form.ButtonOk->Click();
    EXPECT_EQ(added.size(), packed.size());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_NE(boxes.Shown[0].Text.find("混音音量"), std::string::npos) << boxes.Shown[0].Text;
}

} // namespace
