// The recent-files list: adding and removing with the list's cap, one entry per file whatever name reaches it,
// names of files that have gone kept until picked, the list through the registry, and the menu captions.
#include "shell/RecentFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string MakeFile(const std::string& name)
{
    const std::string path = SxTest::ScratchPath(name);
    std::fclose(std::fopen(path.c_str(), "w"));
    return path;
}

std::vector<std::string> Names(const RecentFiles& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < RecentFiles::kEntries; ++i)
        names.push_back(list.Name(i));
    return names;
}

TEST(RecentFiles, AddingPutsOnTopAndTheEleventhDropsTheOldest)
{
    RecentFiles list;
    std::vector<std::string> files;
    for (int i = 0; i < 11; ++i)
        files.push_back(MakeFile("f" + std::to_string(i) + ".wav"));
    for (const auto& f : files)
        list.Add(f);
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(list.Name(0), RecentFiles::Canonical(files[10]));
    EXPECT_EQ(list.Name(9), RecentFiles::Canonical(files[1])); // files[0] dropped off

    // Adding an entry again moves it to the top; nothing drops.
    list.Add(files[5]);
    EXPECT_EQ(list.Name(0), RecentFiles::Canonical(files[5]));
    EXPECT_EQ(list.Name(1), RecentFiles::Canonical(files[10]));
    EXPECT_EQ(list.Count(), 10);

    // Removing closes the gap; the last entry becomes empty.
    EXPECT_TRUE(list.Remove(files[10]));
    EXPECT_EQ(list.Name(1), RecentFiles::Canonical(files[9]));
    EXPECT_EQ(list.Name(9), "");
    EXPECT_FALSE(list.Remove(files[10]));
    list.Add("");
    EXPECT_EQ(list.Count(), 9);
}

TEST(RecentFiles, OneEntryPerFileWhateverNameReachesIt)
{
    const std::string file = MakeFile("song.wav");
    const std::filesystem::path path(file);
    const std::string link = SxTest::ScratchPath("link.wav");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    const std::string dotted = (path.parent_path() / "." / path.filename()).string();
    const std::string up = (path.parent_path() / ".." / path.parent_path().filename() / path.filename()).string();

    RecentFiles list;
    list.Add(file);
    for (const std::string& other : {link, dotted, up}) {
        list.Add(other);
        EXPECT_EQ(list.Count(), 1) << other;
        EXPECT_EQ(list.Name(0), RecentFiles::Canonical(file)) << other;
    }
    // A relative name from the current folder is the same file too.
    const std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(path.parent_path().c_str()), 0);
    list.Add("./" + path.filename().string());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.Remove(path.filename().string()));
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(list.Count(), 0);

    // Letter case makes another file on Linux.
    const std::string upper = MakeFile("SONG.wav");
    list.Add(file);
    list.Add(upper);
    EXPECT_EQ(list.Count(), 2);
}

TEST(RecentFiles, TheListLivesThroughTheRegistryAndKeepsNamesOfFilesThatHaveGone)
{
    const std::string a = MakeFile("a.wav"), b = MakeFile("b.wav");
    {
        RecentFiles list;
        list.Add(a);
        list.Add(b);
        list.Save();
    }
    std::remove(b.c_str());
    RecentFiles again;
    again.Load();
    EXPECT_EQ(Names(again)[0], RecentFiles::Canonical(b)); // gone, but kept until the user picks it
    EXPECT_EQ(Names(again)[1], RecentFiles::Canonical(a));
    EXPECT_EQ(again.Count(), 2);
    again.Remove(b);
    again.Save();
    RecentFiles third;
    third.Load();
    EXPECT_EQ(third.Count(), 1);
    EXPECT_EQ(third.Name(0), RecentFiles::Canonical(a));
}

TEST(RecentFiles, Captions)
{
    EXPECT_EQ(RecentCaption(0, "/music/a.wav"), "&1 /music/a.wav");
    EXPECT_EQ(RecentCaption(9, "/music/a.wav"), "&10 /music/a.wav");
    EXPECT_EQ(RecentCaption(1, "/music/rock & roll.wav"), "&2 /music/rock && roll.wav");

    std::string hundred = "/";
    for (int i = 0; hundred.size() < 100; ++i)
        hundred += static_cast<char>('a' + i % 26);
    EXPECT_EQ(RecentCaption(2, hundred), "&3 " + hundred.substr(0, 11) + "..." + hundred.substr(100 - 58));
    const std::string seventyFour = hundred.substr(0, 74);
    EXPECT_EQ(RecentCaption(2, seventyFour), "&3 " + seventyFour);

    // Characters are counted, not bytes: 80 Chinese characters are shortened at character boundaries.
    std::string chinese;
    for (int i = 0; i < 80; ++i)
        chinese += "音";
    std::string expected;
    for (int i = 0; i < 11; ++i)
        expected += "音";
    expected += "...";
    for (int i = 0; i < 58; ++i)
        expected += "音";
    EXPECT_EQ(RecentCaption(0, chinese), "&1 " + expected);
}

} // namespace
