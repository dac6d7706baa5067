// The sound document itself: construction, storages, progress, state copies, readers, thread holders,
// undo records and the marker history.
#include "engine/AudioEditor.h"
#include "engine/FileStorage.h"
#include "engine/MemoryStorage.h"
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/Serr.h"
#include "engine/TransportServices.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SoundFixtures;

namespace {

// Counts how often it is asked for channels or rate and can be told to refuse with status 16. It
// stores the value even when refusing, so a test tells refusal by the result, not by the field.
class AudioEditorFakeFormat : public Sap::Format {
public:
    int SetChannels(int c) noexcept override
    {
        ++channelCalls;
        channels = c;
        return refuse ? 16 : 0;
    }
    int SetRate(int hz) noexcept override
    {
        ++rateCalls;
        rate = hz;
        return refuse ? 16 : 0;
    }
    int SetBitRate(int) noexcept override { return 0; }
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return channels; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override { return 0; }
    bool Equals(const Sap::Format*) noexcept override { return false; }
    Sap::Format* Clone() noexcept override
    {
        auto* copy = new AudioEditorFakeFormat(*this);
        // The name is cleared so that a name found on a clone must have been put there by whoever
        // cloned it. The copy test relies on this.
        copy->moduleName = nullptr;
        ++clones;
        return copy;
    }
    const char* GetTypeName() noexcept override { return "Fake"; }
    const char* GetDescription() noexcept override { return "fake"; }
    const char* GetExtension() noexcept override { return "fak"; }

    uint32_t flags = Sap::FormatAnyRate;
    int channels = 2;
    int rate = 44100;
    int channelCalls = 0;
    int rateCalls = 0;
    bool refuse = false;
    static inline int clones = 0;
};

// Changes the global undo depth for one test and puts it back on every way out, including an
// ASSERT that returns early.
class UndoLevelsScope {
public:
    explicit UndoLevelsScope(int levels) : saved_(Options.UndoLevels) { Options.UndoLevels = levels; }
    ~UndoLevelsScope() { Options.UndoLevels = saved_; }

private:
    int saved_;
};

// Shows how the sound is split, which its samples alone do not reveal.
std::vector<int64_t> LinkLengths(const AudioEditor& sound)
{
    std::vector<int64_t> lengths;
    for (const auto& link : sound.GetLinks())
        lengths.push_back(link.Length());
    return lengths;
}

} // namespace

// The length is seconds times rate, rounded to frames: 1.0 s at 44100 gives 44100, while 0.00001 s
// gives 0.441 and so 0.
TEST(AudioEditorTest, NewSoundsAreSilenceOfRoundedLength)
{
    AudioEditor second(1.0, 44100, 2, AudioEditor::StorageMemory);
    EXPECT_EQ(second.TotalLength(), 44100);
    EXPECT_EQ(second.GetChannels(), 2);
    EXPECT_EQ(second.GetFinish(), 44100);
    EXPECT_TRUE(second.IsNewSound());
    EXPECT_FALSE(second.IsModified());
    // Filled with 1.0 so that the zeros found afterwards must have come from the read. Eight
    // stereo frames are 16 floats.
    std::vector<float> frames(16, 1.0f);
    EXPECT_EQ(second.CreateReader()->Read(frames.data(), 100, 8), 8);
    EXPECT_EQ(frames, std::vector<float>(16, 0.0f));

    AudioEditor tiny(0.00001, 44100, 1, AudioEditor::StorageMemory);
    EXPECT_EQ(tiny.TotalLength(), 0);

    // StorageOptions is settled when the sound is made: the mode reported afterwards is memory or
    // file, following UseRam at that moment.
    Options.UseRam = true;
    EXPECT_EQ(AudioEditor(0.1, 8000, 1, AudioEditor::StorageOptions).GetStorageMode(), AudioEditor::StorageMemory);
    Options.UseRam = false;
    EXPECT_EQ(AudioEditor(0.1, 8000, 1, AudioEditor::StorageOptions).GetStorageMode(), AudioEditor::StorageFile);
}

// Too many channels give status 16, while zero channels or a zero rate give 20. The constructor
// reports both by throwing, so no half-made sound remains.
TEST(AudioEditorTest, NewSoundRefusesChannelCountsItCannotHold)
{
    for (const auto& [channels, rate, status] :
         {std::tuple{3, 44100, 16}, {6, 44100, 16}, {0, 44100, 20}, {1, 0, 20}}) {
        try {
            AudioEditor sound(1.0, rate, channels, AudioEditor::StorageMemory);
            ADD_FAILURE() << channels << " channels accepted";
        } catch (const Serr::Exception& e) {
            EXPECT_EQ(e.code, status) << channels << " channels at " << rate;
        }
    }
}

TEST(AudioEditorTest, NewSoundTakesItsFormatFromTheInstalledSource)
{
    struct FakeSource : AudioEditor::FormatSource {
        Sap::Format* NewSoundFormat() override { return new AudioEditorFakeFormat; }
    } source;
    AudioEditor::SetNewSoundFormatSource(&source);
    AudioEditor sound(0.5, 22050, 1, AudioEditor::StorageMemory);
    // The source is a local object, so it is uninstalled before the first ASSERT can leave the
    // test with the pointer still set. The last line then shows that without a source a new sound
    // has no format.
    AudioEditor::SetNewSoundFormatSource(nullptr);
    auto* format = dynamic_cast<AudioEditorFakeFormat*>(sound.GetFormat());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->rate, 22050);
    EXPECT_EQ(format->channels, 1);
    EXPECT_EQ(AudioEditor(0.5, 22050, 1, AudioEditor::StorageMemory).GetFormat(), nullptr);
}

// A channel count of -1 takes the sound's own, here 2, and any other count overrides it. The
// dynamic casts check which class each mode produces.
TEST(AudioEditorTest, CreateStorageByMode)
{
    AudioEditor sound;
    sound.SetChannels(2);
    RegionRef memory = sound.CreateStorage(10, -1, AudioEditor::StorageMemory, false);
    ASSERT_TRUE(memory);
    EXPECT_NE(dynamic_cast<MemoryStorage*>(memory.Get()), nullptr);
    EXPECT_EQ(memory->Channels(), 2);

    RegionRef file = sound.CreateStorage(10, 1, AudioEditor::StorageFile, true);
    ASSERT_TRUE(file);
    EXPECT_NE(dynamic_cast<FileStorage*>(file.Get()), nullptr);
    EXPECT_EQ(file->Channels(), 1);

    RegionRef silence = sound.CreateStorage(25, 1, AudioEditor::StorageSilence, true);
    ASSERT_TRUE(silence);
    EXPECT_NE(dynamic_cast<RegionSilence*>(silence.Get()), nullptr);
    EXPECT_EQ(silence->Length(), 25);
    EXPECT_EQ(silence->Channels(), 1);

    // Mode 3 means the sound's own mode (a temporary file for the empty sound).
    EXPECT_NE(dynamic_cast<FileStorage*>(sound.CreateStorage(1, -1, AudioEditor::StorageOptions, true).Get()), nullptr);
    // An unknown mode yields an empty reference instead of a fallback storage.
    EXPECT_FALSE(sound.CreateStorage(10, -1, 7, false));
}

TEST(AudioEditorTest, RateAndChannelSettersAskTheFormat)
{
    AudioEditor sound;
    // The result tells whether the format took the rate, not whether the sound did: it is false
    // here, yet the sound already reports 8000.
    EXPECT_FALSE(sound.SetRate(8000)); // no format
    EXPECT_EQ(sound.GetRate(), 8000);

    auto* format = new AudioEditorFakeFormat;
    sound.SetFormat(format);
    EXPECT_TRUE(sound.SetChannels(1)); // unchanged: the format is not asked
    EXPECT_EQ(format->channelCalls, 0);
    EXPECT_TRUE(sound.SetChannels(2));
    EXPECT_EQ(format->channelCalls, 1);
    EXPECT_TRUE(sound.SetRate(48000));
    EXPECT_EQ(format->rate, 48000);
    format->refuse = true;
    EXPECT_FALSE(sound.SetRate(96000));
    // A refused rate is kept by the sound all the same, as it is with no format at all.
    EXPECT_EQ(sound.GetRate(), 96000);
    format->flags = 0; // the rate is not settable in this format
    EXPECT_FALSE(sound.SetRate(11025));
    // Only 48000 and 96000 reached the format. Without the flag for free rates 11025 is turned
    // down before SetRate is called.
    EXPECT_EQ(format->rateCalls, 2);
}

// Each property gets a value that differs from its default, so one left out of the copy shows.
// Links share their storage, cues and info are separate lists, the format is cloned, and the
// progress owner and the recording stay behind.
TEST(AudioEditorTest, CopyHasTheSameLinksAndStateButNoProgressOwnerOrRecording)
{
    AudioEditor sound;
    MakeSound(sound, 2, 8000, {{100, 0}, {50, 1000}});
    sound.SetStart(10);
    sound.SetFinish(120);
    sound.SetCursorPosition(30);
    sound.SetChannelSelection(2);
    sound.SetFileName("/tmp/a.wav");
    sound.SetModified(true);
    AddCue(sound, 0.001, "one");
    sound.Info().Set(Sap::InfoTitle, "Title");
    auto* format = new AudioEditorFakeFormat;
    format->moduleName = "Sonatrix*";
    sound.SetFormat(format);
    HeadlessProgress owner;
    sound.SetProgressOwner(&owner);
    RegionRef recording = Tagged(5, 2, 5000);
    sound.SetRecordRegion(recording.Get(), 20);

    AudioEditor copy(sound);
    EXPECT_EQ(copy.GetLinks().front().Get(), sound.GetLinks().front().Get()); // shared, not copied
    EXPECT_EQ(LinkLengths(copy), (std::vector<int64_t>{100, 50}));
    EXPECT_EQ(copy.GetRate(), 8000);
    EXPECT_EQ(copy.GetChannels(), 2);
    EXPECT_EQ(copy.GetStart(), 10);
    EXPECT_EQ(copy.GetFinish(), 120);
    EXPECT_EQ(copy.GetCursor(), 30);
    EXPECT_EQ(copy.GetChannelSelection(), 2);
    EXPECT_EQ(copy.GetFileName(), "/tmp/a.wav");
    EXPECT_TRUE(copy.IsModified());
    EXPECT_EQ(CuePositions(copy), (std::vector<double>{0.001}));
    EXPECT_STREQ(copy.Info().Get(Sap::InfoTitle), "Title");
    ASSERT_NE(copy.GetFormat(), nullptr);
    // A clone, not the same object, so either sound can change its format without affecting the
    // other. The module name has to be carried over separately, since the fake's Clone clears it.
    EXPECT_NE(copy.GetFormat(), format);
    EXPECT_STREQ(copy.GetFormat()->moduleName, "Sonatrix*");
    EXPECT_EQ(copy.GetProgressOwner(), nullptr);
    EXPECT_FALSE(copy.GetRecordRegion());

    // Deep copies: changing the copy's lists leaves the original's alone.
    copy.Cues().Delete(0);
    copy.Info().Set(Sap::InfoTitle, "Other");
    EXPECT_EQ(sound.Cues().count, 1);
    EXPECT_STREQ(sound.Info().Get(Sap::InfoTitle), "Title");
    sound.SetRecordRegion(nullptr, 0);
}

TEST(AudioEditorTest, ProgressGoesIntoTheOwnerWithoutReleasingIt)
{
    AudioEditor sound;
    // On the heap with an explicit Release at the end: the handle returned by StartProgress may
    // finish it but must not release it, or the checks after the block would read a destroyed
    // object.
    auto* owner = new HeadlessProgress;
    sound.SetProgressOwner(owner);
    {
        ProgressHandle progress = sound.StartProgress("title", 1.0, 2.0);
        EXPECT_EQ(progress.Get(), owner);
        EXPECT_EQ(owner->caption, "title");
        EXPECT_EQ(owner->to, 2.0);
    }
    EXPECT_EQ(owner->finishes, 1); // finished, still alive
    sound.SetProgressOwner(nullptr);
    {
        // With the owner taken away the sound has to make a progress of its own, which the handle
        // then holds.
        ProgressHandle progress = sound.StartProgress("own", 0.0, 5.0);
        ASSERT_TRUE(progress);
        EXPECT_NE(progress.Get(), owner);
    }
    owner->Release();
}

// The sound has 70001 frames in three links, the last only one frame long, so both the joins and
// the short remainder are covered. The target is wrapped in a one-link sound so that ReadAll can
// compare the two.
TEST(AudioEditorTest, DefragmentCopiesTheWholeSoundAndCanBeCancelled)
{
    AudioEditor sound;
    MakeSound(sound, 2, 44100, {{40000, 0}, {30000, 100000}, {1, 300000}});
    RegionRef target = sound.CreateStorage(sound.TotalLength(), -1, AudioEditor::StorageMemory, false);
    auto reader = sound.CreateReader();
    sound.Defragment(*reader, *target);
    AudioEditor single;
    single.SetChannels(2);
    single.AppendLink(VirtualStorage::RegionLink(target));
    EXPECT_EQ(ReadAll(single), ReadAll(sound));

    HeadlessProgressFactory cancelling;
    // Cancelling shows up as an exception thrown out of Defragment in the middle of the copy, not
    // as a return value, so callers must be ready to unwind.
    cancelling.cancelAfterUpdates = 1;
    SetProgressFactory(&cancelling);
    RegionRef other = sound.CreateStorage(sound.TotalLength(), -1, AudioEditor::StorageMemory, false);
    try {
        sound.Defragment(*reader, *other);
        ADD_FAILURE() << "not cancelled";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusCancelled);
    }
    // The factory is a local object, so it has to be uninstalled before the test ends. A count of
    // one means the whole copy ran under a single progress.
    SetProgressFactory(nullptr);
    EXPECT_EQ(cancelling.created, 1);
}

// ---- readers ----

TEST(AudioEditorReaderTest, ReadsAcrossLinkBoundaries)
{
    AudioEditor sound;
    MakeSound(sound, 2, 44100, {{60, 0}, {50, 1000}});
    std::vector<float> frames(200, 7.0f);
    auto reader = sound.CreateReader();
    // Starting at 10, the first link supplies its frames 10 to 59 and the second its frames 0 to
    // 49, 50 from each. The left and right samples differ, so swapped channels would show.
    EXPECT_EQ(reader->Read(frames.data(), 10, 100), 100);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(frames[i * 2], Left(0, 10 + i));
        EXPECT_EQ(frames[i * 2 + 1], Right(0, 10 + i));
        EXPECT_EQ(frames[(50 + i) * 2], Left(1000, i));
        EXPECT_EQ(frames[(50 + i) * 2 + 1], Right(1000, i));
    }
    // Backwards and from the start again: the reader finds its link anew.
    EXPECT_EQ(reader->Read(frames.data(), 0, 1), 1);
    EXPECT_EQ(frames[0], Left(0, 0));
    EXPECT_EQ(reader->Read(frames.data(), 109, 1), 1);
    EXPECT_EQ(frames[0], Left(1000, 49));
}

TEST(AudioEditorReaderTest, SkipsEmptyLinksAndStopsAtTheEnd)
{
    AudioEditor sound;
    MakeSound(sound, 1, 44100, {{10, 0}, {0, 500}, {10, 100}});
    std::vector<float> frames(40, -1.0f);
    auto reader = sound.CreateReader();
    // Of 30 frames asked for, 5 come from the first link and 10 from the third, so 15 are
    // returned. The empty link between them must not be taken for the end.
    EXPECT_EQ(reader->Read(frames.data(), 5, 30), 15);
    EXPECT_EQ(frames[5], Left(100, 0));
    EXPECT_EQ(frames[14], Left(100, 9));
    // The buffer beyond the returned count is left as it was, so callers have to go by the count.
    EXPECT_EQ(frames[15], -1.0f);
    // At the end, past it, a zero count, a negative count and a negative position all return 0.
    for (const auto& [position, count] : {std::pair<int64_t, int>{20, 5}, {21, 5}, {1000, 1}, {0, 0}, {3, -4}, {-1, 5}})
        EXPECT_EQ(reader->Read(frames.data(), position, count), 0) << position << " " << count;

    AudioEditor empty;
    EXPECT_EQ(empty.CreateReader()->Read(frames.data(), 0, 10), 0);
}

TEST(AudioEditorReaderTest, RecordingIsLaidOverTheSound)
{
    AudioEditor sound;
    MakeSound(sound, 1, 44100, {{1000, 0}});
    {
        // Created with length 0 and grown by the write, as a recording in progress would be. The
        // sound then shows frames 100 to 119 from it instead of its own.
        RegionRef recording = sound.CreateStorage(0, -1, AudioEditor::StorageMemory, true);
        const std::vector<float> recorded = TaggedFrames(20, 1, 50000);
        recording->Write(recorded.data(), 0, 20);
        sound.SetRecordRegion(recording.Get(), 100);
    } // the sound keeps the storage alive on its own
    std::vector<float> frames(50);
    auto reader = sound.CreateReader();
    // Frames 90 to 139 come in three parts: 10 of the sound, 20 of the recording, then 20 of the
    // sound from 120. The recording hides what lies under it and does not push it along.
    EXPECT_EQ(reader->Read(frames.data(), 90, 50), 50);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(frames[i], Left(0, 90 + i));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(frames[10 + i], Left(50000, i));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(frames[30 + i], Left(0, 120 + i));

    // Entirely inside the recording, and right after it.
    EXPECT_EQ(reader->Read(frames.data(), 105, 5), 5);
    EXPECT_EQ(frames[0], Left(50000, 5));
    EXPECT_EQ(reader->Read(frames.data(), 120, 3), 3);
    EXPECT_EQ(frames[0], Left(0, 120));
    // Nothing past the sound's end even when the recording would reach it.
    EXPECT_EQ(reader->Read(frames.data(), 990, 50), 10);

    sound.SetRecordRegion(nullptr, 0);
    // The same reader now returns the original sample, so the overlay is looked up on each read
    // and did not alter the links.
    EXPECT_EQ(reader->Read(frames.data(), 100, 1), 1);
    EXPECT_EQ(frames[0], Left(0, 100));
}

// A storage that counts the reads made of it (each read of a file storage is a call into the system).
class CountingStorage : public MemoryStorage {
public:
    using MemoryStorage::MemoryStorage;
    int Read(float* frames, int64_t position, int count) override
    {
        ++reads;
        return MemoryStorage::Read(frames, position, count);
    }
    int reads = 0;
};

// A stereo sound whose frames 0-299 are storage frames 0-299 in three links and an empty one; 300-349 storage
// 400-449 (a gap); 350-399 storage 450-499 (going on); 400-449 the other storage 50-99; 450-499 storage 500-549
// with its right channel on both sides.
struct RunsOfOneStorage {
    RunsOfOneStorage()
    {
        const std::vector<float> tagged = TaggedFrames(1000, 2, 0.0f);
        storage->Write(tagged.data(), 0, 1000);
        other->Write(tagged.data(), 0, 100);
        sound.SetChannels(2);
        // Each pair is an offset and a length in the storage. The first four run on without a gap
        // from 0 to 299, with the empty link in the middle, and the last two join at 450.
        for (const auto& [offset, length] :
             {std::pair<int64_t, int64_t>{0, 100}, {100, 150}, {250, 0}, {250, 50}, {400, 50}, {450, 50}})
            sound.AppendLink(VirtualStorage::RegionLink(storage->SubRegion(offset, length)));
        sound.AppendLink(VirtualStorage::RegionLink(other->SubRegion(50, 50)));
        sound.AppendLink(VirtualStorage::RegionLink(storage->ChannelAsStereo(1, 500, 50)));
    }

    Ref<CountingStorage> storage = MakeRegion<CountingStorage>(1000, 2, false);
    Ref<CountingStorage> other = MakeRegion<CountingStorage>(100, 2, false);
    AudioEditor sound;
};

// Links that go on in one storage where the one before stops are read in one read of it; a gap in the storage,
// another storage and a part that converts what it reads each end such a run. Every frame is the link's own, and
// the reader stays at the right link for the reads that follow.
TEST(AudioEditorReaderTest, LinksThatContinueOneStorageAreReadTogether)
{
    RunsOfOneStorage runs;
    auto& [storage, other, sound] = runs;
    // Maps a frame of the sound to the storage frame behind it: 299 stays 299, 300 becomes 400,
    // 400 becomes 50 in the other storage, and 450 becomes 500.
    auto storageFrame = [](int64_t frame) {
        return frame < 300 ? frame : frame < 400 ? frame + 100 : frame < 450 ? frame - 350 : frame + 50;
    };

    // The expected reads follow from the runs touched. Frames 50 to 349 touch 0-299 and 300-399,
    // hence 2; frames 380 to 459 touch one run of the storage, one of the other and the converting
    // part, hence 2 and 1.
    struct Case {
        int64_t position;
        int count;
        int storageReads, otherReads;
    } cases[] = {
        {0, 300, 1, 0},   // three links and an empty one, one read
        {120, 150, 1, 0}, // from inside a link
        {50, 300, 2, 0},  // up to the gap, and on from it
        {290, 100, 2, 0}, // across the gap, the links after it together
        {380, 80, 2, 1},  // another storage between, then a converting part
        {0, 500, 3, 1},   // the whole sound
    };
    auto reader = sound.CreateReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " frames from " << c.position);
        std::vector<float> frames(static_cast<size_t>(2 * c.count), 7.0f);
        // Both counters restart for each case, as the single-frame reads at the end of the
        // previous one were counted too.
        storage->reads = other->reads = 0;
        ASSERT_EQ(reader->Read(frames.data(), c.position, c.count), c.count);
        EXPECT_EQ(storage->reads, c.storageReads);
        EXPECT_EQ(other->reads, c.otherReads);
        for (int i = 0; i < c.count; ++i) {
            const int64_t frame = c.position + i;
            const float right = Right(0.0f, storageFrame(frame));
            // From frame 450 on the right channel is on both sides, so the left sample is expected
            // to equal the right one.
            ASSERT_EQ(frames[2 * i], frame < 450 ? Left(0.0f, storageFrame(frame)) : right) << "frame " << frame;
            ASSERT_EQ(frames[2 * i + 1], right) << "frame " << frame;
        }
        // Read on from where the read stopped, and just before it: the reader knows where it stands.
        if (c.position + c.count < 500) {
            float next[2];
            ASSERT_EQ(reader->Read(next, c.position + c.count, 1), 1);
            EXPECT_EQ(next[1], Right(0.0f, storageFrame(c.position + c.count)));
        }
        // One frame back lies in the last link just read, or in an earlier one if that link gave a
        // single frame, so the remembered link must also serve a step backwards.
        float before[2];
        ASSERT_EQ(reader->Read(before, c.position + c.count - 1, 1), 1);
        EXPECT_EQ(before[1], Right(0.0f, storageFrame(c.position + c.count - 1)));
    }
}

// The same runs of links are shown where they lie, a run at a time: a view reaches to the end of the run rather
// than of its link, and the reader reads on from where the view stopped.
TEST(AudioEditorReaderTest, LinksThatContinueOneStorageAreShownTogether)
{
    RunsOfOneStorage runs;
    auto& [storage, other, sound] = runs;
    // `shown` is the smaller of the count and the distance to the end of the run: from 50 the run
    // ends at 300, so 250 of 300 are shown. From 450 nothing can be shown, because those samples
    // exist only after conversion; the view is then null with 0 frames.
    struct Case {
        int64_t position;
        int count;
        int shown;
        const float* at; // where the first frame lies
    } cases[] = {
        {0, 300, 300, nullptr},   {120, 150, 150, nullptr}, {50, 300, 250, nullptr}, {290, 100, 10, nullptr},
        {300, 150, 100, nullptr}, {380, 80, 20, nullptr},   {400, 80, 50, nullptr},  {450, 50, 0, nullptr},
    };
    int n = 0;
    // Asks the storages themselves for the address, so the test compares pointers and proves that
    // the reader shows the samples in place and not in a copy.
    for (Case& c : cases)
        c.at = c.position < 400   ? storage->View(c.position < 300 ? c.position : c.position + 100, 1, n)
               : c.position < 450 ? other->View(c.position - 350, 1, n)
                                  : nullptr;
    auto reader = sound.CreateReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " frames from " << c.position);
        // Set to a value no view can give, so that n must have been written, also when nothing is
        // shown.
        n = -1;
        EXPECT_EQ(reader->View(c.position, c.count, n), c.at);
        EXPECT_EQ(n, c.shown);
        if (c.position + n < 500) {
            float next[2];
            ASSERT_EQ(reader->Read(next, c.position + n, 1), 1);
            std::vector<float> all(1000);
            // A fresh reader gives the reference, so that a position wrongly remembered by the
            // reader under test cannot affect both sides.
            ASSERT_EQ(sound.CreateReader()->Read(all.data(), 0, 500), 500);
            EXPECT_EQ(next[0], all[2 * (c.position + n)]);
            EXPECT_EQ(next[1], all[2 * (c.position + n) + 1]);
        }
    }
}

// The deletion takes the whole first link and 20 frames of the second, leaving 80. Frame 30 is
// then frame 50 of the old second link, and a read of 10 from 75 gets only 5. A reader that kept
// its old link or offset would return other samples.
TEST(AudioEditorReaderTest, AReaderFindsItsLinkAgainAfterAnEdit)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{100, 0}, {100, 1000}});
    auto reader = sound.CreateReader();
    std::vector<float> frames(10);
    ASSERT_EQ(reader->Read(frames.data(), 150, 10), 10); // positioned in the second link
    sound.SetStart(0);
    sound.SetFinish(120);
    sound.Delete(false); // the link it stood in is gone
    ASSERT_EQ(reader->Read(frames.data(), 30, 10), 10);
    EXPECT_EQ(frames[0], Left(1000, 50));
    EXPECT_EQ(reader->Read(frames.data(), 75, 10), 5);
}

// ---- thread holders ----

namespace {

// Logs its name when stopped, so the order of stops can be read from the log. The two switches
// make it call back into the sound from within Stop, which real holders may do as their threads
// end.
struct RecordingHolder : AudioEditor::ThreadHolder {
    RecordingHolder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void Stop() override
    {
        log.push_back(name);
        if (sound && removeSelf)
            sound->RemoveThreadHolder(this);
        if (sound && tryToRegister)
            registeredDuringStop = sound->AddThreadHolder(this);
    }
    std::vector<std::string>& log;
    std::string name;
    AudioEditor* sound = nullptr;
    bool removeSelf = false;
    bool tryToRegister = false;
    bool registeredDuringStop = false;
};

class CountingTransport : public TransportServices {
public:
    // Counts the stops of playing and recording apart, so a holder that stops the wrong device is
    // noticed.
    void ControlStopDevice(bool record) override { (record ? recordStops : playStops)++; }
    int playStops = 0;
    int recordStops = 0;
};

} // namespace

// The limit counts the holders present, not registrations made: the eleventh is refused until one
// leaves. It is then the newest, so StopThreads reaches it first and "10" heads the log.
TEST(AudioEditorHolderTest, AtMostTenHolders)
{
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingHolder>> holders;
    AudioEditor sound; // goes before its holders
    for (int i = 0; i < 11; ++i)
        holders.push_back(std::make_unique<RecordingHolder>(log, std::to_string(i)));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(sound.AddThreadHolder(holders[i].get()));
    EXPECT_FALSE(sound.AddThreadHolder(holders[10].get()));
    sound.RemoveThreadHolder(holders[3].get());
    EXPECT_TRUE(sound.AddThreadHolder(holders[10].get()));
    sound.StopThreads();
    EXPECT_EQ(log.size(), 10u);
    EXPECT_EQ(log.front(), "10");
}

TEST(AudioEditorHolderTest, StopThreadsStopsTheNewestFirstAndEmptiesTheList)
{
    std::vector<std::string> log;
    RecordingHolder a(log, "A"), b(log, "B"), c(log, "C");
    AudioEditor sound;
    b.sound = &sound;
    b.removeSelf = true; // must not block
    c.sound = &sound;
    c.tryToRegister = true; // refused while stopping
    ASSERT_TRUE(sound.AddThreadHolder(&a));
    ASSERT_TRUE(sound.AddThreadHolder(&b));
    ASSERT_TRUE(sound.AddThreadHolder(&c));
    // C goes first and tries to register again, B then removes itself while being stopped, and A
    // is last. If the sound held a lock that these calls need, the test would hang here.
    sound.StopThreads();
    EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_FALSE(c.registeredDuringStop);
    sound.StopThreads(); // nothing left
    EXPECT_EQ(log.size(), 3u);
    // After the stop, registrations are welcome again.
    EXPECT_TRUE(sound.AddThreadHolder(&a));
}

// A thread whose work ends on its own while the sound stops another holder unregisters and lets its holder go:
// the stop must not reach that holder afterwards.
TEST(AudioEditorHolderTest, AHolderThatLeavesWhileAnotherStopsIsNotStopped)
{
    std::vector<std::string> log;
    RecordingHolder a(log, "A"), c(log, "C");
    AudioEditor sound;
    struct Leaving : AudioEditor::ThreadHolder {
        void Stop() override
        {
            AudioEditor* const s = sound;
            sound = nullptr;
            // Removes a holder registered earlier and therefore still waiting for its turn in the
            // same StopThreads. The sound must look at its list again after each stop instead of
            // walking a copy made beforehand.
            s->RemoveThreadHolder(other); // the other thread finished meanwhile
            gone = true;
        }
        AudioEditor* sound = nullptr;
        AudioEditor::ThreadHolder* other = nullptr;
        bool gone = false;
    } leaving;
    struct Gone : AudioEditor::ThreadHolder {
        // Notes a stop only if it comes after the removal, which is the case the test rules out.
        void Stop() override { stoppedAfterLeaving = *gone; }
        bool* gone = nullptr;
        bool stoppedAfterLeaving = false;
    } finished;
    finished.gone = &leaving.gone;
    leaving.sound = &sound;
    leaving.other = &finished;
    // Registered in this order, the stops run from `leaving` to C and then A, with `finished`
    // between C and A dropping out.
    ASSERT_TRUE(sound.AddThreadHolder(&a));
    ASSERT_TRUE(sound.AddThreadHolder(&finished));
    ASSERT_TRUE(sound.AddThreadHolder(&c));
    ASSERT_TRUE(sound.AddThreadHolder(&leaving));
    sound.StopThreads();
    EXPECT_FALSE(finished.stoppedAfterLeaving);
    EXPECT_EQ(log, (std::vector<std::string>{"C", "A"}));
}

// A ChangeScope stops the present holders when it is made and keeps new ones out until it ends.
// Scopes nest, so the end of the inner one must not let holders in again; only the end of the
// outer one does.
TEST(AudioEditorHolderTest, RegistrationsAreRefusedWhileTheSoundChanges)
{
    std::vector<std::string> log;
    RecordingHolder a(log, "A");
    AudioEditor sound;
    ASSERT_TRUE(sound.AddThreadHolder(&a));
    {
        AudioEditor::ChangeScope change(sound);
        EXPECT_EQ(log, (std::vector<std::string>{"A"}));
        EXPECT_FALSE(sound.AddThreadHolder(&a));
        {
            AudioEditor::ChangeScope nested(sound);
            EXPECT_FALSE(sound.AddThreadHolder(&a));
        }
        EXPECT_FALSE(sound.AddThreadHolder(&a)); // still inside the outer change
    }
    EXPECT_TRUE(sound.AddThreadHolder(&a));
}

TEST(AudioEditorHolderTest, DeviceHoldersStopTheirDeviceOnlyWhileActive)
{
    CountingTransport transport;
    SetTransportServices(&transport);
    {
        PlayThreadHolder play;
        RecordThreadHolder record;
        // Declared after the holders so that it is destroyed first: its destructor stops whatever
        // is still registered, and at that time the holders and the transport must exist.
        AudioEditor sound;
        EXPECT_FALSE(sound.IsPlaying());
        ASSERT_TRUE(sound.AddThreadHolder(&play));
        EXPECT_TRUE(sound.IsPlaying());
        EXPECT_FALSE(sound.IsRecording());
        ASSERT_TRUE(sound.AddThreadHolder(&record));
        EXPECT_TRUE(sound.IsRecording());
        // Being registered makes the sound count as recording; `active` decides whether stopping
        // also stops the device. Here the recorder is active and the player is not, so only one of
        // the counters may move.
        record.active = 1;
        sound.StopThreads();
        EXPECT_EQ(transport.recordStops, 1);
        EXPECT_EQ(transport.playStops, 0); // inactive
        EXPECT_FALSE(sound.IsPlaying());

        // The player is left registered and active at the end of the block, so the single play
        // stop counted below can come only from the destructor.
        play.active = 1;
        ASSERT_TRUE(sound.AddThreadHolder(&play));
    } // the destructor stops it
    EXPECT_EQ(transport.playStops, 1);
    SetTransportServices(nullptr);
}

// ---- undo, redo and markers ----

TEST(AudioEditorUndoTest, LevelsLimitTheRecordsKept)
{
    UndoLevelsScope levels(3);
    AudioEditor sound;
    for (int i = 0; i < 5; ++i)
        sound.PushUndo("edit " + std::to_string(i));
    // Five pushes at a depth of three keep edits 4, 3 and 2, with index 0 the newest. An index
    // past the last record gives null.
    EXPECT_EQ(sound.UndoCount(), 3u);
    EXPECT_STREQ(sound.GetUndoName(0), "edit 4");
    EXPECT_STREQ(sound.GetUndoName(2), "edit 2");
    EXPECT_EQ(sound.GetUndoName(3), nullptr);
    sound.RenameNewestUndo("renamed");
    EXPECT_STREQ(sound.GetUndoName(0), "renamed");
    // Hands the record over to the caller and takes it off the list; unlike Undo this is no step
    // back in the sound.
    auto popped = sound.PopUndo();
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->name, "renamed");
    EXPECT_EQ(sound.UndoCount(), 2u);
}

TEST(AudioEditorUndoTest, NoLevelsStillClearsRedoAndMarksModified)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{100, 0}});
    sound.PushUndo("a");
    sound.AppendLink(VirtualStorage::RegionLink(Tagged(10, 1, 500)));
    sound.Undo();
    ASSERT_TRUE(sound.CanRedo());
    // Set only now, because the redo entry tested below has to be made while records are still
    // kept.
    UndoLevelsScope levels(0);
    sound.SetModified(false);
    // Even with no record to keep, a new edit must mark the sound modified and drop the redo
    // entry, which would otherwise be applied to links it no longer fits.
    sound.PushUndo("b");
    EXPECT_TRUE(sound.IsModified());
    EXPECT_FALSE(sound.CanRedo());
    EXPECT_FALSE(sound.CanUndo());
    EXPECT_EQ(sound.GetUndoName(0), nullptr);
    // With no record in the list this has nothing to rename and has to return quietly.
    sound.RenameNewestUndo("ignored");
}

TEST(AudioEditorUndoTest, UndoAndRedoRestoreLinksMarkersCuesAndModifiedFlag)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    AddCue(sound, 0.5);
    sound.SetStart(10);
    sound.SetFinish(20);
    const std::vector<float> before = ReadAll(sound);

    // The push comes before the changes, because the record holds the state at the time of the
    // call. Pushed afterwards, undo would restore the edited sound.
    sound.PushUndo("grow");
    sound.AppendLink(VirtualStorage::RegionLink(Tagged(30, 2, 1000)));
    sound.SetStart(0);
    sound.SetFinish(130);
    AddCue(sound, 1.2);
    const std::vector<float> after = ReadAll(sound);
    ASSERT_TRUE(sound.IsModified());

    sound.Undo();
    EXPECT_EQ(ReadAll(sound), before);
    EXPECT_EQ(sound.GetStart(), 10);
    EXPECT_EQ(sound.GetFinish(), 20);
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.5}));
    // The record also keeps the modified flag as it was before the push, so undoing back to the
    // unmodified state clears it, and redo sets it again.
    EXPECT_FALSE(sound.IsModified());
    EXPECT_STREQ(sound.GetRedoName(), "grow");

    sound.Redo();
    EXPECT_EQ(ReadAll(sound), after);
    EXPECT_EQ(sound.GetFinish(), 130);
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.5, 1.2}));
    EXPECT_TRUE(sound.IsModified());
    EXPECT_FALSE(sound.CanRedo());
    EXPECT_STREQ(sound.GetUndoName(0), "grow");

    sound.Undo();
    // An edit made after an undo starts a new line of history, so what was undone can no longer be
    // redone.
    sound.PushUndo("new edit");
    EXPECT_FALSE(sound.CanRedo());
}

TEST(AudioEditorUndoTest, DiscardingUndoLeavesTheRedoListAlone)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{100, 0}});
    sound.PushUndo("first");
    sound.AppendLink(VirtualStorage::RegionLink(Tagged(10, 1, 500)));
    sound.Undo();
    sound.PushUndo("second");
    // PushUndo cleared the redo list; make one again.
    sound.AppendLink(VirtualStorage::RegionLink(Tagged(10, 1, 600)));
    sound.Undo();
    sound.PushUndo("third");
    sound.AppendLink(VirtualStorage::RegionLink(Tagged(5, 1, 700)));
    // The push of "third" has emptied the redo list, so this is 0; an ordinary undo would raise it
    // to 1.
    const size_t redo = sound.RedoCount();
    // With true the record is applied and thrown away: the 5 appended frames are gone and the
    // length is 100 again, but nothing can be redone.
    sound.Undo(true);
    EXPECT_EQ(sound.RedoCount(), redo);
    EXPECT_EQ(sound.TotalLength(), 100);
    EXPECT_FALSE(sound.CanUndo());
}

TEST(AudioEditorUndoTest, CueRecordsKeepOnlyTheCues)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{100, 0}});
    AddCue(sound, 0.1);
    // With false the record is handed to the caller and not listed, so it can be taken before the
    // change and added by AddUndo once the change is made. With true it is listed at once and the
    // result is null.
    auto record = sound.PushCueUndo("cues", false);
    ASSERT_TRUE(record);
    EXPECT_FALSE(sound.CanUndo());
    AddCue(sound, 0.2);
    sound.AddUndo(std::move(record), false);
    EXPECT_TRUE(sound.IsModified());
    sound.Undo();
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.1}));
    EXPECT_FALSE(sound.IsModified());
    sound.Redo();
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(sound.PushCueUndo("added", true), nullptr);
    EXPECT_STREQ(sound.GetUndoName(0), "added");
}

// The first of six selections, 0 to 5, falls out. The others come back newest first, from 50 to 55
// down to 10 to 15, and popping an empty history returns false.
TEST(AudioEditorMarkerTest, HistoryKeepsTheFiveNewestSelections)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{1000, 0}});
    EXPECT_FALSE(sound.HasMarkerHistory());
    for (int i = 0; i < 6; ++i) {
        sound.SetStart(i * 10);
        sound.SetFinish(i * 10 + 5);
        sound.PushMarkerHistory();
    }
    for (int i = 5; i >= 1; --i) {
        ASSERT_TRUE(sound.PopMarkerHistory());
        EXPECT_EQ(sound.GetStart(), i * 10);
        EXPECT_EQ(sound.GetFinish(), i * 10 + 5);
    }
    EXPECT_FALSE(sound.HasMarkerHistory());
    EXPECT_FALSE(sound.PopMarkerHistory());
}

// Selections are clamped when popped, against the length at that time. With 500 frames left, -5 to
// 3 comes back as 0 to 3, and 900 to 950 collapses to an empty selection at 500.
TEST(AudioEditorMarkerTest, PoppedSelectionIsClampedToAShorterSound)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{1000, 0}});
    sound.SetStart(900);
    sound.SetFinish(950);
    sound.PushMarkerHistory();
    sound.SetStart(-5);
    sound.SetFinish(3);
    sound.PushMarkerHistory();
    sound.RemoveRange(500, 1000);
    ASSERT_TRUE(sound.PopMarkerHistory());
    EXPECT_EQ(sound.GetStart(), 0);
    EXPECT_EQ(sound.GetFinish(), 3);
    ASSERT_TRUE(sound.PopMarkerHistory());
    EXPECT_EQ(sound.GetFinish(), 500);
    EXPECT_EQ(sound.GetStart(), 500);

    // The cursor is clamped as it is set: -3 becomes 0 and 7000 becomes 500, the end of the sound,
    // which is itself a permitted position.
    sound.SetCursorPosition(-3);
    EXPECT_EQ(sound.GetCursor(), 0);
    sound.SetCursorPosition(7000);
    EXPECT_EQ(sound.GetCursor(), 500);
}
