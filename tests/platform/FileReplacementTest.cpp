// The way every file is replaced: which file a name replaces (links followed, relative ones from their own folder, a
// loop refused), the temporary file beside that file, and a rename that fails leaving the old file and the held
// temporary file as they were. The writers themselves are tried over links and special modes with the CD reader's
// tests, whose program links them all.
#include "platform/system/FileReplacement.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

TEST(FileReplacement, ANameReplacesTheFileItsLinksLeadTo)
{
    const std::string root = ReplacementFolder("links");
    std::ofstream(root + "/a/b/file") << "old";
    fs::create_symlink("b/file", root + "/a/relative");
    fs::create_symlink(root + "/a/relative", root + "/absolute");
    fs::create_symlink("a/b/none", root + "/dangling");
    fs::create_symlink("loop2", root + "/loop1");
    fs::create_symlink("loop1", root + "/loop2");
    struct Case {
        const char* what;
        std::string name;
        std::string replaced;
    } cases[] = {
        {"a plain file", root + "/a/b/file", root + "/a/b/file"},
        {"a name of no file", root + "/new", root + "/new"},
        {"a relative link", root + "/a/relative", root + "/a/b/file"},
        {"a chain of links", root + "/absolute", root + "/a/b/file"},
        {"a link to no file yet", root + "/dangling", root + "/a/b/none"},
        {"links in a loop", root + "/loop1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string replaced = SxSys::ReplacedFile(c.name);
        EXPECT_EQ(replaced.empty() ? "" : fs::path(replaced).lexically_normal().string(), c.replaced);
        SxSys::FileReplacement replacement;
        EXPECT_EQ(replacement.Begin(c.name), !c.replaced.empty());
        if (!c.replaced.empty()) {
            // The temporary file lies beside the file replaced, so that the rename can put it there.
            EXPECT_EQ(fs::path(replacement.Temporary()).parent_path().lexically_normal(),
                      fs::path(c.replaced).parent_path());
        }
    }
}

TEST(FileReplacement, ARenameThatFailsKeepsTheOldFileAndTheHeldResult)
{
    const std::string root = ReplacementFolder("refused");
    // A folder that is not empty takes the name: no rename replaces it.
    const std::string target = root + "/a/taken";
    fs::create_directories(target + "/inside");
    SxSys::FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target));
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
