// The way every file is replaced: which file a name replaces (links followed, relative ones from their own folder, a
// loop refused), which files are never replaced (a folder, a named pipe, a file nobody may write), the temporary file
// beside that file, and a rename that fails leaving the old file and the held temporary file as they were. The
// writers themselves are tried over links, special modes and refused targets with the CD reader's tests, whose
// program links them all.
#include "platform/system/FileReplacement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

} // namespace
