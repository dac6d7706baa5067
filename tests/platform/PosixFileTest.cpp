// Temporary files held in use and the clean-up of the ones nobody holds: what a killed process leaves goes, what a
// live one holds stays, and nothing but the program's own temporary names is touched.
#include "platform/system/PosixFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string NewFolder(const std::string& name)
{
    const std::string folder = SxTest::ScratchPath(name);
    fs::create_directories(folder);
    return folder;
}

void Touch(const std::string& path)
{
    std::ofstream(path) << "data";
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TempFile, IsHeldWhileItLivesAndGoesWithIt)
{
    const std::string folder = NewFolder("held");
    std::string name;
    {
        SxSys::TempFile file;
        ASSERT_TRUE(file.Create(folder, "sxv"));
        name = file.Name();
        EXPECT_EQ(fs::path(name).parent_path().string(), folder);
        EXPECT_EQ(fs::path(name).filename().string().size(), 9u);
        EXPECT_EQ(fs::path(name).filename().string().rfind("sxv", 0), 0u);
        EXPECT_EQ(fs::file_size(name), 0u);
        EXPECT_TRUE(SxSys::IsFileHeld(name.c_str()));

        // The hold keeps others out, not this process's own writer and readers.
        const int writer = SxSys::CreateTruncated(name.c_str());
        ASSERT_GE(writer, 0);
        const int reader = SxSys::OpenExisting(name.c_str(), true, false, SxSys::ShareExclusive);
        EXPECT_GE(reader, 0);
        SxSys::CloseDescriptor(reader);
        SxSys::CloseDescriptor(writer);

        SxSys::TempFile moved = std::move(file);
        EXPECT_TRUE(file.Empty());
        EXPECT_EQ(moved.Name(), name);
        EXPECT_TRUE(SxSys::IsFileHeld(name.c_str()));
    }
    EXPECT_FALSE(fs::exists(name));

    // A kept file stays, nobody holds it, and the sharing locks apply to it again.
    SxSys::TempFile kept;
    ASSERT_TRUE(kept.Create(folder + "/", "sxv"));
    name = kept.Name();
    kept.Keep();
    EXPECT_TRUE(kept.Empty());
    EXPECT_TRUE(fs::exists(name));
    EXPECT_FALSE(SxSys::IsFileHeld(name.c_str()));
    const int exclusive = SxSys::OpenExisting(name.c_str(), true, false, SxSys::ShareExclusive);
    ASSERT_GE(exclusive, 0);
    EXPECT_EQ(SxSys::OpenExisting(name.c_str(), true, false, SxSys::ShareDenyNothing), -1);
    SxSys::CloseDescriptor(exclusive);

    SxSys::TempFile none;
    EXPECT_FALSE(none.Create(folder + "/missing", "sxv"));
    EXPECT_TRUE(none.Empty());
    EXPECT_FALSE(SxSys::IsFileHeld((folder + "/missing/x").c_str()));
}

TEST(TempFile, OnlyStaleFilesOfTheProgramAreRemoved)
{
    const std::string folder = NewFolder("stale");
    const std::string outside = NewFolder("outside");
    // What killed runs left: the program's names, held by nobody.
    Touch(folder + "/sxvAbC123");
    Touch(folder + "/sxv000000");
    // Held by this process, as a temporary file and through an open with a sharing mode.
    SxSys::TempFile ours;
    ASSERT_TRUE(ours.Create(folder, "sxv"));
    Touch(folder + "/sxvOPEN01");
    const int open = SxSys::OpenExisting((folder + "/sxvOPEN01").c_str(), true, false, SxSys::ShareDenyNothing);
    ASSERT_GE(open, 0);
    // Held by another process that lives on.
    Touch(folder + "/sxvCHILD1");
    SxTest::ChildProcess child([&](const std::function<void()>& ready) {
        SxSys::TempFile its;
        its.Create(folder, "sxv");
        if (SxSys::OpenExisting((folder + "/sxvCHILD1").c_str(), true, false, SxSys::ShareDenyWrite) >= 0)
            ready();
    });
    ASSERT_TRUE(child.Ready());
    std::vector<std::string> childFiles;
    for (const std::string& name : SxSys::ListFolder(folder))
        if (name.rfind("sxv", 0) == 0 && fs::path(ours.Name()).filename() != name && name != "sxvAbC123" &&
            name != "sxv000000" && name != "sxvOPEN01")
            childFiles.push_back(name);
    ASSERT_EQ(childFiles.size(), 2u); // its temporary file and the one it opened

    // Not the program's temporary names, or not plain files of this user's alone.
    const std::vector<std::string> others = {"sxvAbC12", "sxvAbC1234", "sxv-bC123", "SXVAbC123", "song.wav"};
    for (const std::string& name : others)
        Touch(folder + "/" + name);
    Touch(outside + "/target");
    fs::create_symlink(outside + "/target", folder + "/sxvLINK01");
    fs::create_directory(folder + "/sxvDIR001");
    Touch(folder + "/sxvTWO001");
    fs::create_hard_link(folder + "/sxvTWO001", outside + "/second-name");
    const std::vector<std::string> before = Sorted(SxSys::ListFolder(folder));

    EXPECT_EQ(SxSys::RemoveUnheldFiles(folder, "sxv"), 2);
    std::vector<std::string> expected = before;
    std::erase(expected, "sxvAbC123");
    std::erase(expected, "sxv000000");
    EXPECT_EQ(Sorted(SxSys::ListFolder(folder)), expected);
    EXPECT_TRUE(fs::exists(outside + "/target"));

    // Once the other process is gone, so is its hold.
    child.Kill();
    SxSys::CloseDescriptor(open);
    EXPECT_EQ(SxSys::RemoveUnheldFiles(folder, "sxv"), 3);
    EXPECT_TRUE(fs::exists(ours.Name()));
    EXPECT_FALSE(fs::exists(folder + "/sxvOPEN01"));
    for (const std::string& name : childFiles)
        EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;

    EXPECT_EQ(SxSys::RemoveUnheldFiles(folder + "/missing", "sxv"), 0);
    EXPECT_TRUE(SxSys::ListFolder(folder + "/missing").empty());
}

} // namespace
