// The file object and the file-name helpers on real files in the scratch folder.
#include "engine/File.h"
#include "engine/CueSheet.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"
#include "engine/SettingsBackup.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file, so the bytes are on disk before the path is returned.
std::string MakeFile(const std::string& name, const std::string& contents)
{
    const std::string path = SxTest::ScratchPath(name);
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// Stream-buffer iterators copy the bytes unformatted, white space included. A file that can't be
// opened reads as an empty string.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(File, OpenNeedsAnAccessBitAndAnExistingFile)
{
    const std::string path = MakeFile("a.bin", "12345");
    // None of these values asks for reading or writing. 0x10 appears again in 0x11 below, where
    // the open succeeds and starts at the end: alone it is a starting position without access.
    for (uint8_t flags : {uint8_t{0x00}, uint8_t{0x0C}, uint8_t{0x10}}) {
        File file;
        // The cast prints the flags as a number, since a uint8_t would be streamed as a character.
        EXPECT_FALSE(file.Open(path.c_str(), flags)) << int(flags);
        EXPECT_EQ(file.handle, -1);
    }
    File missing;
    EXPECT_FALSE(missing.Open(SxTest::ScratchPath("missing").c_str(), File::OpenRead | File::ShareDenyNone));
    EXPECT_EQ(missing.handle, -1);
    // POSIX lets a folder be opened for reading, so the refusal has to come from File itself and
    // not from the system's open.
    File folder;
    EXPECT_FALSE(folder.Open(SxTest::ScratchDir().c_str(), File::OpenRead | File::ShareDenyNone));
}

TEST(File, OpenAtEndAndSizeKeepThePosition)
{
    const std::string path = MakeFile("b.bin", "0123456789");
    File file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x11));
    // A move of 0 from the current position changes nothing and returns where the file stands:
    // here 10, the end.
    EXPECT_EQ(file.Seek(0, File::Current), 10);
    EXPECT_EQ(file.Size(), 10);
    EXPECT_EQ(file.Seek(0, File::Current), 10);

    EXPECT_EQ(file.Seek(3, File::Begin), 3);
    EXPECT_EQ(file.Size(), 10);
    char buffer[16] = {};
    // Reads bytes 3 to 6 and leaves the position at 7. Of the next 16 asked for only bytes 7 to 9
    // remain, hence 3, and after that 0 marks the end without being an error.
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file.Read(buffer, 16), 3) << "short only at the end";
    EXPECT_EQ(file.Read(buffer, 16), 0);
    file.Close();
    EXPECT_EQ(file.handle, -1);
    file.Close(); // closing twice is harmless
}

TEST(File, CreateTruncatesAndPositionsAre64Bit)
{
    const std::string path = MakeFile("c.bin", "old contents");
    File file;
    ASSERT_TRUE(file.Create(path.c_str(), 0));
    EXPECT_EQ(file.Size(), 0);
    // The operand is 64 bits wide before the shift, as 5 << 30 doesn't fit an int. The offset is
    // 5368709127; cut to 32 bits it would become 1073741831, so a narrowed position shows up in
    // the comparisons below.
    const int64_t far = (int64_t{5} << 30) + 7; // beyond 4 GiB: a sparse file
    EXPECT_EQ(file.Seek(far, File::Begin), far);
    // Seeking past the end doesn't lengthen the file; this one byte does, making the size far + 1.
    // One byte back from the end is therefore far again.
    EXPECT_EQ(file.Write("x", 1), 1);
    EXPECT_EQ(file.Size(), far + 1);
    EXPECT_EQ(file.Seek(-1, File::End), far);
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 1);
    EXPECT_EQ(c, 'x');
    file.Close();
    EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(far + 1));
    fs::remove(path);
}

TEST(File, FailuresReturnNegativeOrThrowStatus)
{
    const std::string path = MakeFile("d.bin", "data");
    File reader;
    ASSERT_TRUE(reader.Open(path.c_str(), File::OpenRead | File::ShareDenyNone));
    EXPECT_EQ(reader.Write("zz", 2), -1);
    EXPECT_LT(reader.Seek(-10, File::Begin), 0);
    // The same two failures as above, now reported by an exception instead of a negative result.
    // The flag can be switched on an open file.
    reader.throwing = 1;
    try {
        reader.Write("zz", 2);
        // FAIL records the failure and returns from the test body, so a missing exception can't
        // pass for a caught one.
        FAIL() << "no exception";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusCannotWrite);
    }
    try {
        reader.Seek(-10, File::Begin);
        FAIL() << "no exception";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusCannotSeek);
    }
    reader.Close();

    File writer;
    // Opening for writing, unlike Create, keeps the contents: the file still reads "data" after
    // the close below.
    ASSERT_TRUE(writer.Open(path.c_str(), File::OpenWrite | File::ShareDenyNone));
    char buffer[4];
    EXPECT_EQ(writer.Read(buffer, 4), -1);
    writer.throwing = 1;
    try {
        writer.Read(buffer, 4);
        FAIL() << "no exception";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusCannotRead);
    }
    writer.Close();
    EXPECT_EQ(Contents(path), "data");

    // An object that was never opened fails like any other bad operation: negative results at
    // first, exceptions once throwing is set.
    File closed;
    EXPECT_EQ(closed.Read(buffer, 4), -1);
    EXPECT_LT(closed.Size(), 0);
    closed.throwing = 1;
    EXPECT_THROW(closed.Size(), Serr::Exception);
}

TEST(File, SharingModesKeepOthersOut)
{
    const std::string path = MakeFile("e.bin", "shared");
    {
        File exclusive;
        ASSERT_TRUE(exclusive.Open(path.c_str(), File::OpenRead | File::ShareExclusive));
        // Opening again through the same object first lets go of the earlier open (and its lock).
        ASSERT_TRUE(exclusive.Open(path.c_str(), File::OpenRead | File::ShareExclusive));
        // Both opens are made by one process, so the lock has to belong to the open file and not
        // to the process, or this second open would succeed.
        EXPECT_FALSE(CanOpenExclusive(path.c_str()));
        File other;
        EXPECT_FALSE(other.Open(path.c_str(), File::OpenRead | File::ShareDenyNone));
        File creator;
        // Create has to obtain the lock before it truncates. The contents are compared after the
        // scope, when the exclusive open has gone.
        EXPECT_FALSE(creator.Create(path.c_str())) << "a file held by another owner is not truncated";
    }
    EXPECT_EQ(Contents(path), "shared");
    {
        File first;
        ASSERT_TRUE(first.Open(path.c_str(), File::OpenRead | File::ShareDenyWrite));
        File second;
        // Two readers that each deny writing get along, as neither wants to write. An exclusive
        // open still fails while they are there.
        EXPECT_TRUE(second.Open(path.c_str(), File::OpenRead | File::ShareDenyWrite));
        EXPECT_FALSE(CanOpenExclusive(path.c_str()));
    }
    EXPECT_TRUE(CanOpenExclusive(path.c_str()));
    // A false result doesn't prove that someone holds the file: a missing one gives false too.
    EXPECT_FALSE(CanOpenExclusive(SxTest::ScratchPath("missing").c_str()));
}

// A source file: one resolution of a name into its absolute path and its identity (the same through every name of
// the file), reads at explicit positions that never disturb one another, the same bytes from its map, and the
// sharing lock of every reader.
TEST(SourceFile, ResolvesOnceAndReadsAtPositions)
{
    const std::string path = MakeFile("source.bin", "0123456789");
    const std::string linked = SxTest::ScratchPath("link.bin");
    ASSERT_EQ(::symlink(path.c_str(), linked.c_str()), 0);
    const SourceRef source = SourceFile::Open(path.c_str());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Path(), fs::path(path).lexically_normal().string());
    EXPECT_EQ(source->Size(), 10);
    // The name of the link leads to the identity of the file behind it, both when looked up by
    // name and when opened. A name without a file matches nothing.
    EXPECT_TRUE(source->Identity().SameFile(FileIdentity::OfName(linked.c_str())));
    EXPECT_TRUE(source->Identity().SameFile(SourceFile::Open(linked.c_str())->Identity()));
    EXPECT_FALSE(source->Identity().SameFile(FileIdentity::OfName(SxTest::ScratchPath("none").c_str())));

    char bytes[16] = {};
    // The arguments are buffer, count and position. From 6 four bytes are left, from 8 two, and at
    // 10, the size, none.
    EXPECT_EQ(source->ReadAt(bytes, 4, 6), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(source->ReadAt(bytes, 4, 8), 2); // short only at the end
    EXPECT_EQ(source->ReadAt(bytes, 4, 10), 0);
    SourceCursor one(*source), two(*source);
    // The reads run in the order written: one takes "23", two takes "56", then one goes on with
    // "45". Cursors sharing a position would not give "235645".
    ASSERT_TRUE(one.Seek(2) && two.Seek(5));
    ASSERT_TRUE(one.Read(bytes, 2) && two.Read(bytes + 2, 2) && one.Read(bytes + 4, 2));
    EXPECT_EQ(std::string(bytes, 6), "235645");
    // The cursor stands at 7 of 10. Its Read reports failure when the full count isn't there,
    // where ReadAt returns a short count.
    EXPECT_FALSE(two.Read(bytes, 4)); // three bytes are left
    std::string text;
    ASSERT_TRUE(one.Seek(0) && one.ReadText(10, 3, text));
    EXPECT_EQ(text, "012");

    EXPECT_FALSE(CanOpenExclusive(path.c_str())) << "readers share the file";
    EXPECT_FALSE(SourceFile::Open(SxTest::ScratchPath("none").c_str()));
    EXPECT_FALSE(SourceFile::Open(SxTest::ScratchDir().c_str()));
}

// Runs in a child whose file-size limit plays the full disk: the kernel writes part of the block, then refuses.
void WriteIntoAFullDisk(const std::string& path)
{
    // The default action of SIGXFSZ kills the process. With the signal ignored, a write at the
    // limit returns an error that File can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(10);
    }
    std::vector<char> block(4096, 'a');
    File file;
    if (!file.Create(path.c_str())) {
        _exit(11);
    }
    if (file.Write(block.data(), 600) != 600) {
        _exit(12);
    }
    // After the first 600 bytes only 400 more fit under the limit of 1000, so the kernel accepts
    // part of the 4096. The result must be -1 all the same.
    if (file.Write(block.data(), static_cast<int>(block.size())) != -1) {
        _exit(13); // a short count would hide the loss
    }
    file.throwing = 1;
    try {
        file.Write(block.data(), static_cast<int>(block.size()));
        _exit(14);
    } catch (const Serr::Exception& e) {
        _exit(e.code == Serr::StatusCannotWrite ? 0 : 15);
    }
}

TEST(FileDeathTest, WriteIntoAFullDiskFailsInsteadOfWritingShort)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must share our scratch folder
    const std::string path = SxTest::ScratchPath("full.bin");
    EXPECT_EXIT(WriteIntoAFullDisk(path), testing::ExitedWithCode(0), "");
    EXPECT_EQ(fs::file_size(path), 1000u) << "the partial write reached the limit before failing";
}

TEST(FileNames, TemporaryFiles)
{
    const std::string folder = SxTest::ScratchPath("tmp");
    fs::create_directory(folder);
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Later the pointer
    // is only tested for null, never read through.
    const std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", folder.c_str(), 1);

    const auto inSystem = CreateTempFileName("sxv", nullptr);
    ASSERT_NE(inSystem, nullptr);
    EXPECT_EQ(fs::path(inSystem.get()).parent_path(), fs::path(folder));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(fs::path(inSystem.get()).filename().string().rfind("sxv", 0), 0u);
    // The file already exists, empty, when its name is returned, which keeps the name from being
    // handed out twice.
    EXPECT_TRUE(fs::is_regular_file(inSystem.get()));
    EXPECT_EQ(fs::file_size(inSystem.get()), 0u);

    // A folder that doesn't exist is no failure: the file goes to the system's temporary folder
    // instead. MakeTempFileName does the same when the folder of the path it is given is missing.
    const auto fallback = CreateTempFileName("sxv", (folder + "/no/such/folder").c_str());
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fs::path(fallback.get()).parent_path(), fs::path(folder));
    const std::string besideMissing = MakeTempFileName(folder + "/no/such/song.wav");
    EXPECT_EQ(fs::path(besideMissing).parent_path(), fs::path(folder));
    EXPECT_EQ(fs::path(besideMissing).filename().string().rfind("sxv", 0), 0u);

    // A variable that was not set is removed again rather than set to an empty value.
    if (saved) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    // Only the folder of this path has to exist; song.wav itself is never created.
    const std::string beside = SxTest::ScratchDir() + "/song.wav";
    const std::string first = MakeTempFileName(beside);
    const std::string second = MakeTempFileName(beside);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(SxTest::ScratchDir()));
    EXPECT_EQ(fs::path(first).filename().string().rfind("sxv", 0), 0u);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

TEST(FileNames, FullPathsExistenceAndCopies)
{
    const std::string path = MakeFile("Name.Wav", "x");
    const fs::path p(path);
    const std::string roundabout = p.parent_path().string() + "/.//" + p.filename().string();
    // Starts with other text to show that the result replaces what the string held.
    std::string out = "stale";
    EXPECT_TRUE(LongFullPathName(roundabout.c_str(), out));
    EXPECT_EQ(out, path);
    EXPECT_TRUE(LongFullPathName(".", out));
    EXPECT_EQ(fs::path(out), fs::current_path());

    const std::string missing = SxTest::ScratchPath("missing.wav");
    // On failure the output still receives the name as given, and a relative one stays relative,
    // so callers have to look at the result to know whether it was resolved.
    EXPECT_FALSE(LongFullPathName(missing.c_str(), out));
    EXPECT_EQ(out, missing);
    EXPECT_FALSE(LongFullPathName("relative/missing.wav", out));
    EXPECT_EQ(out, "relative/missing.wav");

    EXPECT_TRUE(DoesFileExist(path.c_str()));
    EXPECT_FALSE(DoesFileExist(nullptr));
    EXPECT_FALSE(DoesFileExist(missing.c_str()));
    // A folder doesn't count as an existing file, although LongFullPathName resolves one.
    EXPECT_FALSE(DoesFileExist(SxTest::ScratchDir().c_str()));

    EXPECT_EQ(DuplicateString(nullptr), nullptr);
    const char* text = "名字.wav";
    const auto copy = DuplicateString(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), text);
    EXPECT_STREQ(copy.get(), text);
}

// The process's file-creation mask for the scope, the old one restored after it.
class ScopedUmask {
public:
    // umask sets the new mask and returns the one before it, so a single call both applies and
    // saves.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    // A copy would restore the old mask a second time, perhaps in the middle of another scope.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type. A
// file that can't be examined gives 0, which none of the cases expects.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The text files the program writes (a cue sheet, the keyboard file: both replace their file with a text through
// ReplaceFileWithText) take the mode of the file they replace, else what the mask in force as they are written
// allows. The masks alternate within the process, so a mask read once would show. A settings backup stays private.
TEST(FileNames, TextFilesTakeTheReplacedModeOrTheMaskOfTheMoment)
{
    SXCueList cues;
    // The cue's text fields take char pointers that aren't const, hence the casts; the literals
    // themselves must not be written to.
    Sap::Cue cue{1.5, const_cast<char*>("一"), const_cast<char*>("")};
    ASSERT_TRUE(cues.Add(&cue));
    // Each way of writing has a label for the failure messages. The cue sheet's function refers to
    // cues, which therefore has to outlive the list.
    const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> roads = {
        {"text", [](const std::string& path) { return ReplaceFileWithText(path, "abc\n"); }},
        {"cue sheet", [&](const std::string& path) { return WriteCueSheetFile(cues, "", "", path, true); }},
    };
    struct Case {
        mode_t mask;
        mode_t existing; // 0: no file yet
        mode_t expected;
    };
    // A new file gets 0666 without the bits of the mask: 0600 under 077 and 0664 under 002. A
    // replaced file keeps its mode even where the mask would give another: 0600 under 002, 0640
    // under 077.
    const Case cases[] = {{077, 0, 0600}, {002, 0, 0664}, {077, 0, 0600}, {002, 0600, 0600}, {077, 0640, 0640}};
    // Counts through both ways of writing, so each of the ten runs has a name of its own and "no
    // file yet" holds.
    int n = 0;
    for (const auto& [what, write] : roads)
        for (const Case& c : cases) {
            const std::string name = "text" + std::to_string(++n) + ".txt";
            const std::string path = c.existing != 0 ? MakeFile(name, "old") : SxTest::ScratchPath(name);
            if (c.existing != 0) {
                // chmod isn't subject to the mask, so the old file has exactly the mode of the
                // case, whatever mask MakeFile ran under.
                ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
            }
            // Set only after the old file is prepared, and undone at the end of each round, so it
            // governs just the writing under test.
            ScopedUmask mask(c.mask);
            ASSERT_TRUE(write(path)) << what;
            // std::oct stays in force on the stream, so both the mask and the existing mode are
            // printed in octal.
            EXPECT_EQ(ModeOf(path), c.expected) << what << " mask " << std::oct << c.mask << " over " << c.existing;
        }

    SXRegistry("Options").WriteString("SoundFolder", "/home");
    for (const mode_t existing : {mode_t{0}, mode_t{0644}}) {
        // The mode enters the name in decimal: backup0.sxs and backup420.sxs, as 0644 is 420.
        const std::string name = "backup" + std::to_string(existing) + ".sxs";
        const std::string path = existing != 0 ? MakeFile(name, "old") : SxTest::ScratchPath(name);
        if (existing != 0) {
            ASSERT_EQ(::chmod(path.c_str(), existing), 0);
        }
        ScopedUmask mask(002);
        ASSERT_GT(BackupSettings(path.c_str()), 0);
        // The mask 002 would allow 0664 and the replaced file had 0644, so 0600 can come from
        // neither: the backup sets it itself.
        EXPECT_EQ(ModeOf(path), 0600u) << "over " << std::oct << existing;
    }
}

} // namespace
