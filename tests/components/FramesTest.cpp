#include "components/FrameArranger.h"
#include "components/FrameFolder.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utility>

namespace {

using Bar = std::vector<std::pair<std::string, int>>; // caption and position, in list order

// A frame holding five buttons A..E of the current tool bar (actions 0..4) and three available ones F..H (5..7).
struct Arranger {
    TArrangerFrame frame;
    Arranger()
    {
        const char* current[] = {"A", "B", "C", "D", "E"};
        for (int i = 0; i < 5; ++i)
            frame.AddCurrent(current[i], QIcon(), i, i);
        const char* available[] = {"F", "G", "H"};
        for (int i = 0; i < 3; ++i)
            frame.AddAvailable(available[i], QIcon(), 5 + i);
    }
    static Bar Of(QListWidget* list)
    {
        Bar bar;
        for (int i = 0; i < list->count(); ++i)
            bar.emplace_back(list->item(i)->text().toStdString(), TArrangerFrame::Data(list->item(i)).position);
        return bar;
    }
    Bar Current() { return Of(frame.ToBar); }
    std::vector<std::string> Available()
    {
        std::vector<std::string> names;
        for (const auto& item : Of(frame.FromBar))
            names.push_back(item.first);
        return names;
    }
    void Pick(QListWidget* list, std::initializer_list<const char*> names)
    {
        list->clearSelection();
        for (const char* name : names)
            list->findItems(name, Qt::MatchExactly).at(0)->setSelected(true);
    }
};

TEST(ArrangerFrame, AddedItemsStandBeforeTheButtonTheyWereDroppedOn)
{
    Arranger a;
    EXPECT_EQ(a.Available(), (std::vector<std::string>{"分隔符", "F", "G", "H"}));
    a.Pick(a.frame.FromBar, {"F", "H"});
    a.frame.ToBarDragDrop(a.frame.FromBar, 3);
    EXPECT_EQ(a.Current(), (Bar{{"A", 0}, {"B", 1}, {"C", 2}, {"F", 3}, {"H", 4}, {"D", 5}, {"E", 6}, {"", 32767}}));
    EXPECT_EQ(a.Available(), (std::vector<std::string>{"分隔符", "G"}));
    EXPECT_EQ(a.frame.ToBar->selectedItems().size(), 2);
}

TEST(ArrangerFrame, MovesKeepTheOthersInOrder)
{
    const struct {
        std::initializer_list<const char*> moved;
        int row;
        Bar result;
    } cases[] = {
        {{"A"}, 3, {{"B", 0}, {"C", 1}, {"A", 2}, {"D", 3}, {"E", 4}, {"", 32767}}},
        {{"A", "B"}, 5, {{"C", 0}, {"D", 1}, {"E", 2}, {"A", 3}, {"B", 4}, {"", 32767}}},
        {{"E"}, 0, {{"E", 0}, {"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"", 32767}}},
        {{"B", "D"}, 4, {{"A", 0}, {"C", 1}, {"B", 2}, {"D", 3}, {"E", 4}, {"", 32767}}},
    };
    for (const auto& c : cases) {
        Arranger a;
        a.Pick(a.frame.ToBar, c.moved);
        a.frame.ToBarDragDrop(a.frame.ToBar, c.row);
        EXPECT_EQ(a.Current(), c.result) << c.row;
        EXPECT_EQ(a.frame.ToBar->selectedItems().size(), static_cast<qsizetype>(c.moved.size())) << c.row;
    }
}

TEST(ArrangerFrame, SeparatorsAreCopiesAndTheEndMarkerStays)
{
    Arranger a;
    for (int row : {0, 3}) {
        a.Pick(a.frame.FromBar, {"分隔符"});
        a.frame.ToBarDragDrop(a.frame.FromBar, row);
    }
    EXPECT_EQ(a.Current(),
              (Bar{{"分隔符", 0}, {"A", 1}, {"B", 2}, {"分隔符", 3}, {"C", 4}, {"D", 5}, {"E", 6}, {"", 32767}}));
    EXPECT_EQ(a.Available(), (std::vector<std::string>{"分隔符", "F", "G", "H"}));

    // Removing a separator and a button: the button goes back in action order, the separator is gone.
    a.frame.ToBar->clearSelection();
    a.frame.ToBar->item(0)->setSelected(true);
    a.frame.ToBar->item(5)->setSelected(true); // D
    a.frame.RemoveExecute();
    EXPECT_EQ(a.Available(), (std::vector<std::string>{"分隔符", "D", "F", "G", "H"}));
    EXPECT_EQ(a.Current().size(), 6u);

    // The end marker alone: selectable, but Remove is off and moving it does nothing.
    a.frame.ToBar->clearSelection();
    a.frame.ToBar->item(a.frame.ToBar->count() - 1)->setSelected(true);
    EXPECT_FALSE(a.frame.RemoveButton->isEnabled());
    const Bar before = a.Current();
    a.frame.RemoveExecute();
    a.frame.ToBarDragDrop(a.frame.ToBar, 0);
    EXPECT_EQ(a.Current(), before);
    EXPECT_EQ(a.Current().back(), (std::pair<std::string, int>{"", 32767}));
}

struct Folder {
    ScriptedMessageSink sink;
    TFolderFrame frame;
    bool Check(const std::string& path)
    {
        frame.Folder->setText(QString::fromStdString(path));
        return frame.CheckFolder();
    }
};

TEST(FolderFrame, CheckFolderAsksBeforeCreatingAndReportsWhyNot)
{
    namespace fs = std::filesystem;
    const std::string base = SxTest::ScratchPath("folders");
    fs::create_directories(base + "/there");
    std::ofstream(base + "/file") << "x";
    const struct {
        std::string path;
        bool allowCreate;
        std::vector<TModalResult> answers;
        bool result;
        bool exists; // afterwards
        std::vector<std::string> shown;
    } cases[] = {
        {"", true, {}, false, false, {"请输入一个有效的文件夹。"}},
        {base + "/there", true, {}, true, true, {}},
        {base + "/there", false, {}, true, true, {}},
        {base + "/new/deep", false, {}, false, false, {"文件夹不存在。"}},
        {base + "/new/deep", true, {mrNo}, false, false, {base + "/new/deep\n文件夹不存在，需要创建它吗？"}},
        // "/" separates folders here: every missing parent is made.
        {base + "/new/deep", true, {mrYes}, true, true, {base + "/new/deep\n文件夹不存在，需要创建它吗？"}},
        {base + "/file/sub",
         true,
         {mrYes},
         false,
         false,
         {base + "/file/sub\n文件夹不存在，需要创建它吗？", "无法创建文件夹。"}},
    };
    for (const auto& c : cases) {
        Folder f;
        f.frame.AllowCreate = c.allowCreate;
        f.sink.Answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(f.Check(c.path), c.result) << c.path;
        EXPECT_EQ(!c.path.empty() && fs::is_directory(c.path), c.exists) << c.path;
        std::vector<std::string> shown;
        for (const MessageRequest& request : f.sink.Shown)
            shown.push_back(request.Text);
        EXPECT_EQ(shown, c.shown) << c.path;
        EXPECT_EQ(f.frame.Folder->text().toStdString(), c.path); // the text is never rewritten
    }
}

// On a new account the data home does not exist. The program's data folder is made there with every missing folder
// above it, each for the user alone; a folder that exists keeps its mode. Where it cannot be made, the answer is
// still that folder (writing into it fails and says so), never the temporary folder, which every user can write.
TEST(UserFolders, TheDataFolderIsMadeForTheUserAloneAndIsNeverTheTemporaryFolder)
{
    const std::string saved = std::getenv("XDG_DATA_HOME");
    const std::string account = SxTest::ScratchPath("account");
    std::filesystem::create_directories(account);
    ::chmod(account.c_str(), 0755);
    const std::string data = account + "/.local/share";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(AppDataFolder(), data + "/sonatrix");
    for (const std::string& made : {account + "/.local", data, data + "/sonatrix"}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << made;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
    struct stat info {};
    ASSERT_EQ(::stat(account.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    const std::string blocked = SxTest::ScratchPath("blocked");
    std::ofstream(blocked) << "a file where the data home should be";
    setenv("XDG_DATA_HOME", (blocked + "/share").c_str(), 1);
    EXPECT_EQ(AppDataFolder(), blocked + "/share/sonatrix");
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// Each test program has folders of its own: the home, the settings, the data, the runtime and the temporary folders
// all lie in its scratch folder, and a program it starts sees the same. So no test reads or writes the user's files,
// and two runs of the suite side by side never meet.
TEST(UserFolders, EveryTestProgramHasFoldersOfItsOwn)
{
    const std::string scratch = SxTest::ScratchDir() + "/";
    const auto inside = [&scratch](const std::string& path) { return path.rfind(scratch, 0) == 0; };
    std::string printed;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_TRUE(inside(value)) << name << "=" << value;
        printed += std::string(value) + "\n";
    }
    for (const QString& path :
         {QDir::homePath(), QDir::tempPath(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
          QString::fromStdString(AppDataFolder())})
        EXPECT_TRUE(inside(path.toStdString())) << path.toStdString();
    EXPECT_EQ(SxTest::Output("printf '%s\\n' \"$HOME\" \"$XDG_CONFIG_HOME\" \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" "
                             "\"$TMPDIR\""),
              printed);
}

TEST(FolderFrame, AnEmptyFolderShowsTheMusicFolder)
{
    TFolderFrame frame;
    frame.SetFolder("");
    EXPECT_EQ(frame.Folder->text().toStdString(), MusicFolder());
    frame.SetFolder("/srv/audio");
    EXPECT_EQ(frame.Folder->text(), "/srv/audio");
}

} // namespace

TEST(FolderFrame, TheBrowseButtonShowsTheFolderOutlinedAndNoMagenta)
{
    TFolderFrame frame;
    frame.Browse->Repaint();
    const QImage face = frame.Browse->Surface().copy();
    int magenta = 0, outline = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const QRgb pixel = face.pixel(x, y) & 0xFFFFFF;
            magenta += pixel == 0xFF00FF;
            outline += pixel == 0x808000; // the folder's olive outline
        }
    EXPECT_EQ(magenta, 0) << "the picture's magenta is left out";
    // The whole outline shows: the body's 12 x 8 border and the tab's top and sides.
    EXPECT_GE(outline, 2 * 12 + 2 * 6 + 5 + 2);
}
