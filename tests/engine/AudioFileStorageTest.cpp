// The direct file-reading storage over a real file object: reads and their errors, sharing by file identity, and a
// save that renames a new file over the one a storage reads.
#include "engine/AudioFileStorage.h"
#include "engine/Serr.h"
#include "tests/formats/PlainAudioFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Opens a plain file and makes a storage over it; the test keeps the file object's address to steer it.
Ref<AudioFileStorage> OpenStorage(const std::string& path, Plain::PlainFile** object = nullptr)
{
    auto* file = new Plain::PlainFile(Plain::kTypeName);
    Referencer<Sap::AudioFile> shared;
    shared.Reset(file);
    if (file->OpenRead(path.c_str(), nullptr) != 0)
        return nullptr;
    if (object)
        *object = file;
    return MakeRegion<AudioFileStorage>(path, shared, file->Channels());
}

class AudioFileStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int files = 0;
        path = SxTest::ScratchPath("song" + std::to_string(++files) + ".pln");
        ASSERT_TRUE(Plain::WritePlainFile(path, 2, 44100, 1000));
    }
    std::string path;
};

TEST_F(AudioFileStorageTest, ReadsFramesInPlaceAndClipsAtTheEnd)
{
    Plain::PlainFile* file = nullptr;
    Ref<AudioFileStorage> storage = OpenStorage(path, &file);
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->Length(), 1000);
    EXPECT_EQ(storage->Channels(), 2);
    EXPECT_EQ(storage->FileObject(), file);

    std::vector<float> frames(200, -1.0f);
    ASSERT_EQ(storage->Read(frames.data(), 990, 100), 10);
    EXPECT_EQ(Plain::Count().lastSeek, 990);
    EXPECT_EQ(frames[0], 1980.0f);
    EXPECT_EQ(frames[19], 1999.0f);
    EXPECT_EQ(frames[20], -1.0f);
    EXPECT_EQ(storage->Read(frames.data(), 1000, 10), 0);
    EXPECT_EQ(storage->Read(frames.data(), 2000, 10), 0);
    EXPECT_EQ(storage->Read(frames.data(), 0, 0), 0);

    // A file object that hands out short pieces still fills the whole request.
    file->pieces = 7;
    ASSERT_EQ(storage->Read(frames.data(), 100, 100), 100);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(frames[i], 200.0f + i) << i;

    // A view of the storage reads through it.
    RegionRef left = storage->ChannelRegion(0, 10, 5);
    float mono[5];
    ASSERT_EQ(left->Read(mono, 0, 5), 5);
    EXPECT_EQ(mono[4], 28.0f);
}

TEST_F(AudioFileStorageTest, FailuresBecomeStatusExceptionsAndWritesAreRefused)
{
    Plain::PlainFile* file = nullptr;
    Ref<AudioFileStorage> storage = OpenStorage(path, &file);
    ASSERT_TRUE(storage);
    float frames[20];
    auto status = [&](auto&& call) {
        try {
            call();
        } catch (const Serr::Exception& e) {
            return static_cast<int>(e.code);
        }
        return 0;
    };
    file->failSeeks = true;
    EXPECT_EQ(status([&] { storage->Read(frames, 0, 10); }), Serr::StatusCannotSeek);
    file->failSeeks = false;
    file->failReads = true;
    EXPECT_EQ(status([&] { storage->Read(frames, 0, 10); }), Serr::StatusCannotRead);
    file->failReads = false;
    EXPECT_EQ(status([&] { storage->Write(frames, 0, 10); }), Serr::StatusCannotWrite);
    // The storage still works after a failure.
    EXPECT_EQ(storage->Read(frames, 0, 10), 10);
}

TEST_F(AudioFileStorageTest, AFileIsFoundByItsIdentityNotByItsName)
{
    Ref<AudioFileStorage> storage = OpenStorage(path);
    ASSERT_TRUE(storage);
    EXPECT_EQ(FindOpenFileStorage(path.c_str()).Get(), storage.Get());

    // Another spelling of the same file, and a second name of it, find the same storage.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string spelled = folder + "/./" + path.substr(path.rfind('/') + 1);
    EXPECT_EQ(FindOpenFileStorage(spelled.c_str()).Get(), storage.Get());
    const std::string linked = folder + "/linked.pln";
    ASSERT_EQ(::link(path.c_str(), linked.c_str()), 0);
    Ref<AudioFileStorage> shared = FindOpenFileStorage(linked.c_str());
    EXPECT_EQ(shared.Get(), storage.Get());
    EXPECT_EQ(storage->References(), 2);

    // A name that differs only in letter case is another file.
    std::string upper = path;
    upper[upper.rfind('/') + 1] = 'S';
    ASSERT_TRUE(Plain::WritePlainFile(upper, 1, 8000, 10));
    EXPECT_FALSE(FindOpenFileStorage(upper.c_str()));
    EXPECT_FALSE(FindOpenFileStorage(SxTest::ScratchPath("missing.pln").c_str()));

    // The storage closes and releases its file object with its last reference, and leaves the list.
    const int closed = Plain::Count().closeReads;
    const int released = Plain::Count().released;
    shared.Reset();
    storage.Reset();
    EXPECT_EQ(Plain::Count().closeReads, closed + 1);
    EXPECT_EQ(Plain::Count().released, released + 1);
    EXPECT_FALSE(FindOpenFileStorage(path.c_str()));
}

TEST_F(AudioFileStorageTest, AFileSavedOverTheNameKeepsTheStorageReadingTheOldFile)
{
    Ref<AudioFileStorage> storage = OpenStorage(path);
    ASSERT_TRUE(storage);

    // A save writes a new file beside the target and renames it over the target.
    const std::string saved = path + ".new";
    ASSERT_TRUE(Plain::WritePlainFile(saved, 2, 44100, 500, 100000.0f));
    ASSERT_EQ(std::rename(saved.c_str(), path.c_str()), 0);

    float frames[4];
    ASSERT_EQ(storage->Read(frames, 10, 2), 2);
    EXPECT_EQ(frames[0], 20.0f);
    EXPECT_EQ(storage->Length(), 1000);
    EXPECT_EQ(storage->Name(), path);
    // The name now means the new file: opening it again makes a storage of its own.
    EXPECT_FALSE(FindOpenFileStorage(path.c_str()));
    Ref<AudioFileStorage> fresh = OpenStorage(path);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(FindOpenFileStorage(path.c_str()).Get(), fresh.Get());
    ASSERT_EQ(fresh->Read(frames, 10, 2), 2);
    EXPECT_EQ(frames[0], 100020.0f);
    ASSERT_EQ(storage->Read(frames, 10, 2), 2);
    EXPECT_EQ(frames[0], 20.0f);
}

class CountedCues : public Sap::CueList {
public:
    explicit CountedCues(int& releases) : releases_(releases) {}
    void Release() noexcept override
    {
        ++releases_;
        delete this;
    }
    Sap::Cue* Get(int) noexcept override { return nullptr; }
    bool Add(const Sap::Cue*) noexcept override { return false; }
    bool SetPosition(int, double) noexcept override { return false; }
    bool Set(int, const Sap::Cue*) noexcept override { return false; }
    bool Delete(int) noexcept override { return false; }

private:
    int& releases_;
};

class CountedInfo : public Sap::InfoList {
public:
    explicit CountedInfo(int& releases) : releases_(releases) {}
    void Release() noexcept override
    {
        ++releases_;
        delete this;
    }
    const char* Get(int) noexcept override { return nullptr; }
    bool Set(int, const char*) noexcept override { return false; }

private:
    int& releases_;
};

TEST_F(AudioFileStorageTest, KeepsTheListsCopiedAtOpeningUntilItGoes)
{
    int releases = 0;
    Ref<AudioFileStorage> storage = OpenStorage(path);
    ASSERT_TRUE(storage);
    auto* cues = new CountedCues(releases);
    auto* info = new CountedInfo(releases);
    storage->SetLists(cues, info);
    EXPECT_EQ(storage->Cues(), cues);
    EXPECT_EQ(storage->Info(), info);
    storage.Reset();
    EXPECT_EQ(releases, 2);
}

} // namespace
