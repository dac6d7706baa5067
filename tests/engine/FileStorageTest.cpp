#include "engine/FileStorage.h"
#include "engine/Options.h"
#include "engine/Serr.h"
#include "tests/engine/StatusOf.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using SxTest::StatusOf;

std::vector<unsigned char> FileBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Stereo staircase: left = frame index, right = index + 0.5.
std::vector<float> Staircase(int64_t first, int count, int channels)
{
    std::vector<float> frames;
    for (int64_t i = first; i < first + count; ++i) {
        frames.push_back(static_cast<float>(i));
        if (channels == 2)
            frames.push_back(static_cast<float>(i) + 0.5f);
    }
    return frames;
}

// Every test gets its own temporary folder, so it can see exactly which files come and go.
class FileStorageTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = SxTest::ScratchPath("temp");
        fs::create_directories(folder_);
        Options.TempoararyFolder = folder_;
    }
    // A run that dies while it holds a sample file of the stereo frames: the file stays, and no one holds it.
    void LeaveACrashedRunsFile(const std::vector<float>& frames)
    {
        SxTest::ChildProcess crashed([&](const std::function<void()>& ready) {
            auto storage = MakeRegion<FileStorage>(0, 2, 44100, true);
            if (!frames.empty())
                storage->Write(frames.data(), 0, static_cast<int>(frames.size() / 2));
            ready();
        });
        ASSERT_TRUE(crashed.Ready());
        crashed.Kill();
    }
    std::string folder_;
};

} // namespace

TEST_F(FileStorageTest, HeaderAndFramesLandInANewSxvFile)
{
    auto storage = MakeRegion<FileStorage>(100, 2, 44100, false);
    const fs::path name(storage->Name());
    EXPECT_EQ(name.parent_path(), fs::path(folder_));
    EXPECT_EQ(name.filename().string().rfind("sxv", 0), 0u);

    const std::vector<unsigned char> header = {'S', 'X', 'T', 'M', 0x44, 0xAC, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(FileBytes(storage->Name()), header);

    const std::vector<float> frames = Staircase(0, 3, 2);
    storage->Write(frames.data(), 0, 3);
    EXPECT_EQ(storage->Length(), 3);
    const std::vector<unsigned char> bytes = FileBytes(storage->Name());
    ASSERT_EQ(bytes.size(), 12u + 3 * 2 * 4);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, frames.data(), 24), 0); // little-endian floats, interleaved

    float out[20];
    ASSERT_EQ(storage->Read(out, 1, 10), 2);
    EXPECT_EQ(std::vector<float>(out, out + 4), Staircase(1, 2, 2));
    EXPECT_EQ(storage->Read(out, 3, 10), 0);
}

TEST_F(FileStorageTest, CapacityLimitsOnlyStoragesThatCannotGrow)
{
    auto fixed = MakeRegion<FileStorage>(100, 1, 8000, false);
    const std::vector<float> frames = Staircase(90, 15, 1);
    fixed->Write(frames.data(), 90, 10);
    EXPECT_EQ(fixed->Length(), 100);
    EXPECT_EQ(StatusOf([&] { fixed->Write(frames.data(), 95, 10); }), Serr::StatusOutOfRange);
    EXPECT_EQ(fixed->Length(), 100);
    EXPECT_EQ(fs::file_size(fixed->Name()), 12u + 100 * 4); // nothing of the refused write reached the file

    auto growable = MakeRegion<FileStorage>(0, 1, 8000, true);
    growable->Write(frames.data(), 0, 15);
    EXPECT_EQ(growable->Capacity(), 15);
    EXPECT_EQ(growable->Length(), 15);
}

TEST_F(FileStorageTest, ViewsReadTheStaircaseFromTheFile)
{
    auto storage = MakeRegion<FileStorage>(0, 2, 48000, true);
    const int frames = 20000;
    const std::vector<float> data = Staircase(0, frames, 2);
    storage->Write(data.data(), 0, frames);

    std::vector<float> out(2 * frames);
    ASSERT_EQ(storage->AsMono(100, 9000)->Read(out.data(), 0, 9000), 9000);
    EXPECT_EQ(out[0], 100.25f);
    EXPECT_EQ(out[8999], 9099.25f);
    ASSERT_EQ(storage->ChannelRegion(1, 5, 9000)->Read(out.data(), 0, 9000), 9000);
    EXPECT_EQ(out[8999], 9004.5f);
    ASSERT_EQ(storage->SubRegion(19990, 10)->Read(out.data(), 0, 100), 10);
    EXPECT_EQ(out[19], 19999.5f);
}

// Written frames are shown where the file's pages lie: around the first stretch's end, where a frame starts in one
// mapped stretch and ends in the next, and far beyond (the file is sparse in between). A view shows a write made over
// its frames afterwards and stays good while the storage grows; nothing is shown at or past the length.
TEST_F(FileStorageTest, ShowsWrittenFramesWhereTheFileLies)
{
    auto storage = MakeRegion<FileStorage>(0, 2, 48000, true);
    const int64_t frameBytes = 2 * sizeof(float);
    // The frame that starts 4 bytes before the first stretch ends.
    const int64_t straddling = (FileStorage::kWindowBytes - FileStorage::kHeaderBytes - 4) / frameBytes;
    const int64_t far = 3 * FileStorage::kWindowBytes / frameBytes + 12345;
    const std::vector<float> around = Staircase(straddling - 500, 1000, 2);
    storage->Write(around.data(), straddling - 500, 1000);

    struct Case {
        int64_t position;
        int count;
    } cases[] = {{0, 10}, {straddling - 500, 1000}, {straddling - 3, 3}, {straddling, 2}, {straddling + 1, 499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " frames from " << c.position);
        std::vector<float> read(static_cast<size_t>(2 * c.count));
        ASSERT_EQ(storage->Read(read.data(), c.position, c.count), c.count);
        for (int64_t at = c.position; at < c.position + c.count;) {
            int n = 0;
            const float* const shown = storage->View(at, static_cast<int>(c.position + c.count - at), n);
            ASSERT_NE(shown, nullptr) << "at " << at;
            ASSERT_GE(n, 1);
            ASSERT_TRUE(std::equal(shown, shown + 2 * n, read.begin() + 2 * (at - c.position))) << "at " << at;
            at += n;
        }
    }
    int n = -1;
    const float* const before = storage->View(straddling, 1, n);
    ASSERT_NE(before, nullptr);
    const float changed[2] = {-1.0f, -2.0f};
    storage->Write(changed, straddling, 1);
    EXPECT_EQ(before[0], -1.0f);
    EXPECT_EQ(before[1], -2.0f);

    const std::vector<float> last = Staircase(far, 100, 2);
    storage->Write(last.data(), far, 100);
    EXPECT_EQ(before[1], -2.0f);
    const float* const farther = storage->View(far + 10, 100, n);
    ASSERT_NE(farther, nullptr);
    EXPECT_EQ(n, 90);
    EXPECT_EQ(farther[0], static_cast<float>(far + 10));
    EXPECT_EQ(farther[179], static_cast<float>(far + 99) + 0.5f);
    const float* const skipped = storage->View(far - 1, 1, n); // skipped by the writes: silence, as Read gives it
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped[0], 0.0f);
    for (const int64_t outside : {far + 100, far + 1000, int64_t{-1}}) {
        n = -1;
        EXPECT_EQ(storage->View(outside, 10, n), nullptr) << outside;
        EXPECT_EQ(n, 0);
    }
}

TEST_F(FileStorageTest, FileGoesWithTheLastReference)
{
    RegionRef view;
    std::string name;
    {
        auto storage = MakeRegion<FileStorage>(10, 1, 8000, false);
        name = storage->Name();
        view = storage->SubRegion(2, 5);
    }
    EXPECT_TRUE(fs::exists(name)); // the view still reads it
    view.Reset();
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(FilesIn(folder_).empty());
}

// A crashed run leaves its sample files behind; the next start removes them, but never one a live storage holds.
TEST_F(FileStorageTest, StartUpRemovesTheSampleFilesACrashedRunLeft)
{
    const std::vector<float> frames = Staircase(0, 100, 2);
    ASSERT_NO_FATAL_FAILURE(LeaveACrashedRunsFile(frames));
    const std::vector<std::string> left = FilesIn(folder_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::file_size(folder_ + "/" + left[0]), 12u + 100 * 2 * 4);

    auto live = MakeRegion<FileStorage>(0, 2, 44100, true);
    live->Write(frames.data(), 0, 100);
    EXPECT_TRUE(SxSys::IsFileHeld(live->Name().c_str()));
    EXPECT_EQ(RemoveStaleSampleFiles(), 1);
    EXPECT_EQ(FilesIn(folder_), (std::vector<std::string>{fs::path(live->Name()).filename().string()}));
    std::vector<float> back(200);
    ASSERT_EQ(live->Read(back.data(), 0, 100), 100);
    EXPECT_EQ(back, frames);
    EXPECT_EQ(RemoveStaleSampleFiles(), 0);
}

// A run that may make no sample file (a batch) puts the removal off: the crashed run's file stays until the run makes
// its first sample file, which removes it first; the run's later files remove nothing more.
TEST_F(FileStorageTest, ADeferredRemovalWaitsForTheRunsFirstSampleFile)
{
    const std::vector<float> frames = Staircase(0, 100, 2);
    ASSERT_NO_FATAL_FAILURE(LeaveACrashedRunsFile(frames));
    const std::vector<std::string> left = FilesIn(folder_);
    ASSERT_EQ(left.size(), 1u);

    DeferStaleSampleFileRemoval();
    EXPECT_EQ(FilesIn(folder_), left);
    auto first = MakeRegion<FileStorage>(0, 2, 44100, true);
    EXPECT_EQ(FilesIn(folder_), (std::vector<std::string>{fs::path(first->Name()).filename().string()}));
    // Another crashed run's file, left after the removal, stays for the next run that removes.
    ASSERT_NO_FATAL_FAILURE(LeaveACrashedRunsFile({}));
    auto second = MakeRegion<FileStorage>(0, 2, 44100, true);
    EXPECT_EQ(FilesIn(folder_).size(), 3u);
    EXPECT_EQ(RemoveStaleSampleFiles(), 1);
}

TEST_F(FileStorageTest, MissingTemporaryFolderFallsBackToTheSystemOne)
{
    const std::string system = SxTest::ScratchPath("system");
    fs::create_directories(system);
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", system.c_str(), 1);
    Options.TempoararyFolder = folder_ + "/does-not-exist";
    auto storage = MakeRegion<FileStorage>(10, 1, 8000, false);
    EXPECT_EQ(fs::path(storage->Name()).parent_path(), fs::path(system));
    if (previous)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

namespace {

// The child processes below change limits that must not outlive them.

// No descriptor can be opened: no temporary file can be made anywhere.
int NoFileCanBeCreatedChild()
{
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0)
        return 3;
    const int status = StatusOf([] { FileStorage storage(10, 1, 8000, false); });
    return status == Serr::StatusCannotCreate ? 0 : 10 + status;
}

// The file-size limit stands in for a full disk: writes beyond it fail with EFBIG (SIGXFSZ is ignored).
bool LimitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int DiskFullDuringWritesChild(const std::string& folder)
{
    // Room for the header and 1000 mono frames.
    if (!LimitFileSize(12 + 1000 * 4))
        return 3;
    auto storage = MakeRegion<FileStorage>(0, 1, 8000, true);
    const std::vector<float> frames = Staircase(0, 1000, 1);
    storage->Write(frames.data(), 0, 600);
    // The disk fills up in the middle of this write: status 4, and the length keeps to what is in the file.
    const int status = StatusOf([&] { storage->Write(frames.data() + 600, 600, 1000 - 600 + 1); });
    if (status != Serr::StatusCannotWrite)
        return 10 + status;
    if (storage->Length() != 600)
        return 4;
    std::vector<float> out(1000);
    if (storage->Read(out.data(), 0, 1000) != 600 || out[599] != 599.0f)
        return 5;
    // A later write that fits still works and the length follows it.
    storage->Write(frames.data() + 600, 600, 100);
    if (storage->Length() != 700 || storage->Read(out.data(), 650, 1) != 1 || out[0] != 650.0f)
        return 6;
    const std::string name = storage->Name();
    storage.Reset();
    return fs::exists(name) || !FilesIn(folder).empty() ? 7 : 0;
}

int HeaderDoesNotFitChild(const std::string& folder)
{
    if (!LimitFileSize(5))
        return 3;
    const int status = StatusOf([] { FileStorage storage(10, 2, 44100, false); });
    if (status != Serr::StatusCannotWrite)
        return 10 + status;
    return FilesIn(folder).empty() ? 0 : 4; // the half-made file is gone
}

} // namespace

using FileStorageDeathTest = FileStorageTest;

TEST_F(FileStorageDeathTest, NoFileCanBeCreatedIsStatusOne)
{
    EXPECT_EXIT(_exit(NoFileCanBeCreatedChild()), testing::ExitedWithCode(0), "");
}

TEST_F(FileStorageDeathTest, FullDiskIsStatusFourAndTheLengthCountsOnlyWrittenFrames)
{
    EXPECT_EXIT(_exit(DiskFullDuringWritesChild(folder_)), testing::ExitedWithCode(0), "");
}

TEST_F(FileStorageDeathTest, HeaderThatCannotBeWrittenIsStatusFourAndLeavesNoFile)
{
    EXPECT_EXIT(_exit(HeaderDoesNotFitChild(folder_)), testing::ExitedWithCode(0), "");
}
