// The way every file is replaced: which file a name replaces (links followed, relative ones from their own folder, a
// loop refused), which files are never replaced (a folder, a named pipe, a file nobody may write), the temporary file
// beside that file, a rename that fails leaving the old file and the held temporary file as they were, and a target
// that another program changed while the new content was written, looked at again before the rename. The
// writers themselves are tried over links, special modes and refused targets with the CD reader's tests, whose
// program links them all.
#include "platform/system/FileReplacement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReplacementFolder(const std::string& name)
{
    const std::string folder = SxTest::ScratchPath(name);
    fs::create_directories(folder + "/a/b");
    return folder;
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileReplacement, ANameReplacesTheFileItsLinksLeadToAndOnlyARegularFileSomeoneMayWrite)
{
    using Kind = SxSys::ReplacementTarget::Kind;
    const std::string root = ReplacementFolder("links");
    std::ofstream(root + "/a/b/file") << "old";
    std::ofstream(root + "/a/b/read-only") << "old";
    ASSERT_EQ(::chmod((root + "/a/b/read-only").c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo((root + "/a/b/pipe").c_str(), 0666), 0);
    fs::create_symlink("b/file", root + "/a/relative");
    fs::create_symlink(root + "/a/relative", root + "/absolute");
    fs::create_symlink("a/b/none", root + "/dangling");
    fs::create_symlink("a/b/pipe", root + "/to-pipe");
    fs::create_symlink("loop2", root + "/loop1");
    fs::create_symlink("loop1", root + "/loop2");
    struct Case {
        const char* what;
        std::string name;
        std::string replaced;
        Kind kind;
    } cases[] = {
        {"a plain file", root + "/a/b/file", root + "/a/b/file", Kind::File},
        {"a name of no file", root + "/new", root + "/new", Kind::None},
        {"a relative link", root + "/a/relative", root + "/a/b/file", Kind::File},
        {"a chain of links", root + "/absolute", root + "/a/b/file", Kind::File},
        {"a link to no file yet", root + "/dangling", root + "/a/b/none", Kind::None},
        {"links in a loop", root + "/loop1", "", Kind::BadLinks},
        {"a file nobody may write", root + "/a/b/read-only", root + "/a/b/read-only", Kind::Refused},
        {"a named pipe", root + "/a/b/pipe", root + "/a/b/pipe", Kind::Refused},
        {"a link to a named pipe", root + "/to-pipe", root + "/a/b/pipe", Kind::Refused},
        {"a folder", root + "/a/b", root + "/a/b", Kind::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string replaced = SxSys::ReplacedFile(c.name);
        EXPECT_EQ(replaced.empty() ? "" : fs::path(replaced).lexically_normal().string(), c.replaced);
        const SxSys::ReplacementTarget place = SxSys::LookAtTarget(c.name);
        EXPECT_EQ(place.replaced, replaced);
        EXPECT_EQ(static_cast<int>(place.kind), static_cast<int>(c.kind));
        SxSys::FileReplacement replacement;
        const bool begun = replacement.Begin(c.name);
        EXPECT_EQ(begun, c.kind == Kind::File || c.kind == Kind::None);
        if (begun) {
            // The temporary file lies beside the file replaced, so that the rename can put it there.
            EXPECT_EQ(fs::path(replacement.Temporary()).parent_path().lexically_normal(),
                      fs::path(c.replaced).parent_path());
        } else {
            EXPECT_TRUE(replacement.Empty());
            EXPECT_FALSE(replacement.PutInPlace());
        }
    }
    // The refused files are as they were, and nothing was made beside them.
    EXPECT_EQ(Contents(root + "/a/b/read-only"), "old");
    EXPECT_TRUE(fs::is_fifo(root + "/a/b/pipe"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root + "/a/b"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"file", "pipe", "read-only"}));
}

TEST(FileReplacement, ARenameThatFailsKeepsTheOldFileAndTheHeldResult)
{
    const std::string root = ReplacementFolder("refused");
    // A folder that is not empty takes the name once the replacement has begun: no rename replaces it.
    const std::string target = root + "/a/taken";
    SxSys::FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target));
    fs::create_directories(target + "/inside");
    std::ofstream(replacement.Temporary()) << "new";
    EXPECT_TRUE(replacement.Finish());
    EXPECT_FALSE(replacement.PutInPlace());
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
    EXPECT_EQ(Contents(replacement.Temporary()), "new");
    EXPECT_TRUE(SxSys::IsFileHeld(replacement.Temporary().c_str()));

    // The next replacement of a plain file puts its result in place and leaves no temporary file.
    const std::string plain = root + "/a/plain";
    std::ofstream(plain) << "old";
    SxSys::FileReplacement next;
    ASSERT_TRUE(next.Begin(plain));
    std::ofstream(next.Temporary()) << "new";
    EXPECT_TRUE(next.PutInPlace());
    EXPECT_EQ(Contents(plain), "new");
    EXPECT_TRUE(next.Empty());
}

// What stands under a folder, by name: the kind of each entry, where a link leads, a file's mode and content. The
// program's temporary files ("sxv") are left out.
std::map<std::string, std::string> Standing(const std::string& root)
{
    std::map<std::string, std::string> standing;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.path().filename().string().starts_with("sxv"))
            continue;
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        if (S_ISLNK(info.st_mode))
            standing[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (S_ISFIFO(info.st_mode))
            standing[name] = "pipe";
        else if (S_ISDIR(info.st_mode))
            standing[name] = "folder";
        else
            standing[name] = "file " + std::to_string(info.st_mode & 07777) + " " + Contents(entry.path().string());
    }
    return standing;
}

bool HasTemporaryFile(const std::string& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("sxv"))
            return true;
    return false;
}

// Between Begin and the rename another program changes what stands at the name. What Begin would refuse is refused
// again: nothing stands otherwise than the change left it and the temporary file is gone. A target that went, or that
// is still (or again) a regular file someone may write where the name leads, takes the new content; a folder makes
// the rename fail, which keeps the result held. The name is a plain file, or a link to one ("linked").
TEST(FileReplacement, ATargetChangedWhileTheNewContentIsWrittenIsLookedAtAgainBeforeTheRename)
{
    enum class Outcome { Placed, Refused, Held };
    struct Case {
        const char* what;
        bool linked;
        std::function<void(const std::string& name, const std::string& file)> change;
        Outcome outcome;
    } cases[] = {
        {"nothing changed", false, [](const std::string&, const std::string&) {}, Outcome::Placed},
        {"nothing changed, linked", true, [](const std::string&, const std::string&) {}, Outcome::Placed},
        {"removed", false, [](const std::string& name, const std::string&) { fs::remove(name); }, Outcome::Placed},
        {"the linked file removed", true, [](const std::string&, const std::string& file) { fs::remove(file); },
         Outcome::Placed},
        {"replaced by another plain file", false,
         [](const std::string& name, const std::string&) {
             std::ofstream(name + ".other") << "other";
             fs::rename(name + ".other", name);
         },
         Outcome::Placed},
        {"swapped for a named pipe", false,
         [](const std::string& name, const std::string&) {
             fs::remove(name);
             ::mkfifo(name.c_str(), 0666);
         },
         Outcome::Refused},
        {"the linked file swapped for a named pipe", true,
         [](const std::string&, const std::string& file) {
             fs::remove(file);
             ::mkfifo(file.c_str(), 0666);
         },
         Outcome::Refused},
        {"swapped for a link to another file", false,
         [](const std::string& name, const std::string&) {
             std::ofstream(name + ".other") << "other";
             fs::remove(name);
             fs::create_symlink(fs::path(name).filename().string() + ".other", name);
         },
         Outcome::Refused},
        {"the link led to another file", true,
         [](const std::string& name, const std::string& file) {
             std::ofstream(file + ".other") << "other";
             fs::remove(name);
             fs::create_symlink(file + ".other", name);
         },
         Outcome::Refused},
        {"the link swapped for a plain file", true,
         [](const std::string& name, const std::string&) {
             fs::remove(name);
             std::ofstream(name) << "other";
         },
         Outcome::Refused},
        {"the link made a loop", true,
         [](const std::string& name, const std::string&) {
             fs::remove(name);
             fs::create_symlink(fs::path(name).filename(), name);
         },
         Outcome::Refused},
        {"made read-only", false, [](const std::string& name, const std::string&) { ::chmod(name.c_str(), 0444); },
         Outcome::Refused},
        {"the linked file made read-only", true,
         [](const std::string&, const std::string& file) { ::chmod(file.c_str(), 0444); }, Outcome::Refused},
        {"swapped for a folder", false,
         [](const std::string& name, const std::string&) {
             fs::remove(name);
             fs::create_directories(name + "/inside");
         },
         Outcome::Held},
    };
    const std::string root = ReplacementFolder("changed");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = root + "/" + std::to_string(index++);
        fs::create_directories(folder + "/files");
        const std::string file = folder + "/files/take.wav";
        const std::string name = c.linked ? folder + "/link.wav" : file;
        std::ofstream(file) << "old";
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        if (c.linked)
            fs::create_symlink("files/take.wav", name);

        SxSys::FileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(name));
        std::ofstream(replacement.Temporary()) << "new";
        const std::string temporary = replacement.Temporary();
        c.change(name, file);
        const std::map<std::string, std::string> changed = Standing(folder);

        const bool placed = replacement.PutInPlace();
        EXPECT_EQ(placed, c.outcome == Outcome::Placed);
        EXPECT_EQ(replacement.Refused(), c.outcome == Outcome::Refused);
        switch (c.outcome) {
        case Outcome::Placed:
            EXPECT_EQ(Contents(name), "new");
            EXPECT_TRUE(fs::is_regular_file(file));
            EXPECT_EQ(fs::is_symlink(name), c.linked);
            EXPECT_FALSE(HasTemporaryFile(folder + "/files"));
            break;
        case Outcome::Refused:
            EXPECT_EQ(Standing(folder), changed);
            EXPECT_TRUE(replacement.Empty());
            EXPECT_FALSE(fs::exists(temporary));
            EXPECT_FALSE(HasTemporaryFile(folder + "/files"));
            break;
        case Outcome::Held:
            EXPECT_EQ(Standing(folder), changed);
            EXPECT_EQ(Contents(temporary), "new");
            EXPECT_TRUE(SxSys::IsFileHeld(temporary.c_str()));
            break;
        }
    }
}

} // namespace
