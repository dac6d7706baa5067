#include "engine/Train.h"
#include "engine/BlockPool.h"
#include "engine/MemoryStorage.h"
#include "engine/Resample.h"
#include "engine/Serr.h"
#include "engine/Transform.h"
#include "engine/TransportServices.h"
#include "tests/engine/PoolMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::vector<std::string> journal;

// A source stage that delivers a scripted sequence of read results (positive counts are frames of a ramp).
class ScriptSource : public Sfx::Transform {
public:
    explicit ScriptSource(std::vector<int> script, std::string name = "source")
        : results(std::move(script)), label(std::move(name))
    {
    }
    ~ScriptSource() override { journal.push_back("release " + label); }
    int Read(float* frames, int count) override
    {
        given.push_back(frames);
        if (next >= results.size())
            return 0;
        const int n = results[next++];
        for (int i = 0; i < n * channels; ++i)
            frames[i] = static_cast<float>(produced * channels + i);
        // A stage may use all of the room a caller must give it, beyond the frames it delivers.
        if (scribble)
            std::fill(frames + std::max(n, 0) * channels, frames + Sfx::BlockFloats, -1.0f);
        if (n > 0)
            produced += n;
        return n;
    }
    void Rewind() override
    {
        next = 0;
        produced = 0;
    }
    long double Position() override { return static_cast<long double>(produced) / rate; }
    // Where the script's frames end.
    long double EndTime() override
    {
        int64_t frames = 0;
        for (const int n : results)
            frames += std::max(n, 0);
        return static_cast<long double>(frames) / rate;
    }

    std::vector<int> results;
    std::string label;
    size_t next = 0;
    int produced = 0;
    bool scribble = false;
    std::vector<const float*> given; // the buffer of every read
};

// A stage that refuses every source when told to.
class Passing : public Sfx::Transform {
public:
    explicit Passing(std::string name, bool accepts = true) : label(std::move(name)), accept(accepts) {}
    ~Passing() override { journal.push_back("release " + label); }
    bool SetSource(Sfx::Transform* from) override { return accept && Sfx::Transform::SetSource(from); }
    int Read(float* frames, int count) override { return source ? source->Read(frames, count) : 0; }
    std::string label;
    bool accept;
};

// A stage that passes its source's frames on and can be asked for them past the caches: notes for every read which
// way it was asked and how many frames were left to the chain's end when it was.
class UncachedPassing : public Sfx::Transform, public UncachedRead {
public:
    struct Noted {
        bool uncached;
        int64_t framesLeft;
    };
    int Read(float* frames, int count) override { return Pass(false, frames, count); }
    int ReadUncached(float* frames, int count) override { return Pass(true, frames, count); }
    int Pass(bool uncached, float* frames, int count)
    {
        reads.push_back({uncached, std::llround((EndTime() - Position()) * Rate())});
        return source->Read(frames, count);
    }
    std::vector<Noted> reads;
};

class RecordingProgress : public Sfx::Progress {
public:
    ~RecordingProgress() override { journal.push_back("release progress"); }
    void Start(const char*, double, double) override {}
    void Show() override { ++shows; }
    bool Update(double position) override
    {
        updates.push_back(position);
        return static_cast<int>(updates.size()) != cancelAt;
    }
    void Finish() override { ++finishes; }

    int shows = 0;
    int finishes = 0;
    int cancelAt = -1;
    std::vector<double> updates;
};

int RunStatus(Train& train)
{
    try {
        train.Run();
    } catch (const Serr::Exception& e) {
        return e.code;
    }
    return 0;
}

TEST(Train, RunPullsEveryBlockAndReportsProgress)
{
    auto* progress = new RecordingProgress;
    Train train(progress, new ScriptSource({8192, 8192, 3616}));
    EXPECT_EQ(train.Run(), 20000);
    EXPECT_EQ(progress->shows, 1);
    EXPECT_EQ(progress->finishes, 1);
    ASSERT_EQ(progress->updates.size(), 3u);
    EXPECT_DOUBLE_EQ(progress->updates[2], 20000.0 / 44100);

    // A chain can be rewound and run again.
    train.Rewind();
    EXPECT_EQ(train.Run(), 20000);
    EXPECT_EQ(progress->finishes, 2);
}

TEST(Train, CancelAndFailuresThrowAfterOneFinish)
{
    struct Case {
        std::vector<int> script;
        int cancelAt;
        int status;
    } cases[] = {
        {{8192, 8192, 3616}, 2, Serr::StatusCancelled},
        {{8192, -3}, -1, Serr::StatusCannotRead},
        {{-8}, -1, Serr::StatusCorrupt},
    };
    for (const Case& c : cases) {
        auto* progress = new RecordingProgress;
        progress->cancelAt = c.cancelAt;
        Train train(progress, new ScriptSource(c.script));
        EXPECT_EQ(RunStatus(train), c.status);
        EXPECT_EQ(progress->finishes, 1);
    }

    // An exception out of a stage (a storage refusing a write) also hides the progress first.
    auto storage = MakeRegion<MemoryStorage>(100, 2, false);
    auto* progress = new RecordingProgress;
    Train train(progress, new ScriptSource({8192}));
    ASSERT_TRUE(train.Append(new TransformWriter(storage.Get())));
    EXPECT_EQ(RunStatus(train), Serr::StatusOutOfRange);
    EXPECT_EQ(progress->finishes, 1);
}

TEST(Train, EmptyChain)
{
    auto* progress = new RecordingProgress;
    Train train(progress);
    EXPECT_EQ(train.Run(), 0);
    EXPECT_EQ(progress->shows, 1);
    EXPECT_EQ(progress->finishes, 1);
    EXPECT_EQ(train.Channels(), 2);
    EXPECT_EQ(train.Rate(), 44100);
    EXPECT_EQ(static_cast<double>(train.Position()), 0.0);
    EXPECT_EQ(train.Item(0), nullptr);
    EXPECT_FALSE(train.Append(nullptr));
}

TEST(Train, AppendRemoveAndOwnership)
{
    Passing refused("refused", false);
    journal.clear();
    {
        Train train(new RecordingProgress);
        auto* a = new Passing("a");
        auto* b = new Passing("b");
        auto* c = new Passing("c");
        ASSERT_TRUE(train.Append(a));
        ASSERT_TRUE(train.Append(b));
        ASSERT_TRUE(train.Append(c));
        EXPECT_EQ(a->source, nullptr);
        EXPECT_EQ(c->source, b);

        EXPECT_FALSE(train.Append(&refused));
        EXPECT_EQ(train.Count(), 3);

        train.Remove(b, true);
        EXPECT_EQ(train.Count(), 2);
        EXPECT_EQ(train.Item(1), c);
        EXPECT_EQ(c->source, a);
        train.Append(b); // back at the end, owned by the chain again

        train.Remove(a, true);
        EXPECT_EQ(train.Item(0), c);
        EXPECT_EQ(c->source, nullptr);
        EXPECT_EQ(b->source, c);
        a->Release();
        journal.clear();
    }
    // Stages first to last, then the progress object.
    EXPECT_EQ(journal, (std::vector<std::string>{"release c", "release b", "release progress"}));
}

TEST(Train, ReaderVolumeWriterFillsAStorage)
{
    auto storage = MakeRegion<MemoryStorage>(0, 2, true);
    Train train(nullptr, new ScriptSource({8192, 100}));
    auto* volume = new TransformVolume;
    volume->leftGain = volume->rightGain = 0.5f;
    ASSERT_TRUE(train.Append(volume));
    auto* writer = new TransformWriter(storage.Get());
    ASSERT_TRUE(train.Append(writer));
    EXPECT_EQ(storage->References(), 2);
    EXPECT_EQ(train.Run(), 8292);
    ASSERT_EQ(storage->Length(), 8292);
    std::vector<float> frames(2 * 8292);
    ASSERT_EQ(storage->Read(frames.data(), 0, 8292), 8292);
    for (int i : {0, 1, 16383, 16384, 16583})
        EXPECT_EQ(frames[i], i * 0.5f) << i;

    // Rewinding writes from frame 0 again instead of appending.
    train.Rewind();
    EXPECT_EQ(train.Run(), 8292);
    EXPECT_EQ(storage->Length(), 8292);
}

// A chain whose writer is appended as such makes its frames in the storage's own blocks where they fit one; the
// storage ends as a copy through the run's buffer leaves it: the same frames, length and capacity, the same status.
TEST(Train, AWriterFillsAMemoryStorageInPlaceAsACopyWould)
{
    const std::vector<int> twoBlocks(16, 8192);
    std::vector<int> uneven{5000, 8192, 8192, 3};
    uneven.insert(uneven.end(), 10, 8192);
    uneven.push_back(100);
    struct Case {
        const char* what;
        int channels;
        std::vector<int> script;
        int64_t fixed; // the capacity of a storage that cannot grow; 0 for a growable one
        int status;
    } cases[] = {
        {"exactly two blocks", 2, twoBlocks, 0, 0},
        {"reads that do not line up with the blocks", 2, uneven, 0, 0},
        {"mono", 1, std::vector<int>(17, 8192), 0, 0},
        {"a storage that cannot grow refusing the last read", 2, std::vector<int>(13, 8192), 100000,
         Serr::StatusOutOfRange},
        {"a source failing after two reads", 2, {8192, 8192, -3}, 0, Serr::StatusCannotRead},
        {"a source failing at a block boundary",
         2,
         {8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, -3},
         0,
         Serr::StatusCannotRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SxTest::PoolMemory memory;
        BlockPool pool(64 << 20, &memory);
        // Blocks that held something else, as the pool hands them out.
        {
            auto soiled = MakeRegion<MemoryStorage>(4 * MemoryStorage::kBlockFrames, c.channels, false, pool);
            std::vector<float> nan(static_cast<size_t>(8192 * c.channels), std::numeric_limits<float>::quiet_NaN());
            for (int64_t at = 0; at < 4 * MemoryStorage::kBlockFrames; at += 8192)
                soiled->Write(nan.data(), at, 8192);
        }
        Ref<MemoryStorage> made[2];
        int direct = 0;
        for (const bool inPlace : {false, true}) {
            auto storage = MakeRegion<MemoryStorage>(c.fixed, c.channels, c.fixed == 0, pool);
            auto* source = new ScriptSource(c.script);
            source->channels = c.channels;
            source->scribble = true;
            Train train(nullptr, source);
            auto* writer = new TransformWriter(storage.Get());
            ASSERT_TRUE(inPlace ? train.AppendWriter(writer) : train.Append(writer));
            EXPECT_EQ(RunStatus(train), c.status);
            for (const float* given : source->given)
                direct += memory.Holds(given, sizeof(float)) ? 1 : 0;
            made[inPlace] = storage;
        }
        EXPECT_GT(direct, 0);
        EXPECT_EQ(made[1]->Length(), made[0]->Length());
        EXPECT_EQ(made[1]->Capacity(), made[0]->Capacity());
        const int64_t length = made[0]->Length();
        std::vector<float> copied(static_cast<size_t>(length * c.channels));
        std::vector<float> inPlace(copied.size());
        ASSERT_EQ(made[0]->Read(copied.data(), 0, static_cast<int>(length)), length);
        ASSERT_EQ(made[1]->Read(inPlace.data(), 0, static_cast<int>(length)), length);
        EXPECT_EQ(inPlace, copied);
    }
}

// Rewound, the writer writes over frames readers may already see: that goes through the run's buffer, never by
// letting the chain fill published frames.
TEST(Train, AWriterRewoundRewritesThroughTheBuffer)
{
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    auto storage = MakeRegion<MemoryStorage>(0, 2, true, pool);
    auto* source = new ScriptSource({8192, 8192});
    Train train(nullptr, source);
    ASSERT_TRUE(train.AppendWriter(new TransformWriter(storage.Get())));
    EXPECT_EQ(train.Run(), 16384);
    EXPECT_TRUE(memory.Holds(source->given[0], sizeof(float)));
    train.Rewind();
    source->given.clear();
    EXPECT_EQ(train.Run(), 16384);
    ASSERT_EQ(source->given.size(), 3u); // two blocks and the end, which may be read at the storage's end
    EXPECT_FALSE(memory.Holds(source->given[0], sizeof(float)));
    EXPECT_FALSE(memory.Holds(source->given[1], sizeof(float)));
    EXPECT_EQ(storage->Length(), 16384);
    float frame[2];
    ASSERT_EQ(storage->Read(frame, 16383, 1), 1);
    EXPECT_EQ(frame[1], 2 * 16383 + 1.0f);

    // A writer that is not the chain's last stage is not filled in place: its frames go on to the next stage.
    auto fresh = MakeRegion<MemoryStorage>(0, 2, true, pool);
    auto* first = new ScriptSource({8192});
    Train longer(nullptr, first);
    ASSERT_TRUE(longer.AppendWriter(new TransformWriter(fresh.Get())));
    ASSERT_TRUE(longer.Append(new Passing("after")));
    EXPECT_EQ(longer.Run(), 8192);
    ASSERT_FALSE(first->given.empty());
    EXPECT_FALSE(memory.Holds(first->given[0], sizeof(float)));
    EXPECT_EQ(fresh->Length(), 8192);
}

// A writer at the end of a chain has a stage that can deliver past the caches do so for the frames of a result made
// in the storage's memory that lie further than the cached tail from the end, and for no others: not for the tail,
// not for a short result, not through the run's buffer. The storage holds the frames as they came either way.
TEST(Train, AWriterHasALongResultMadePastTheCachesButItsEnd)
{
    constexpr int64_t kFrameBytes = 2 * sizeof(float);
    const int64_t tail = TransformWriter::kCachedTailBytes / kFrameBytes;
    struct Case {
        const char* what;
        int64_t frames;
        bool asWriter;
    } cases[] = {
        {"a long result", tail + 5 * 8192 + 100, true},
        {"a result as long as the tail", tail, true},
        {"a long result through the run's buffer", tail + 5 * 8192 + 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> script(static_cast<size_t>(c.frames / 8192), 8192);
        script.push_back(static_cast<int>(c.frames % 8192));
        Train train(nullptr, new ScriptSource(script));
        auto* stage = new UncachedPassing;
        ASSERT_TRUE(train.Append(stage));
        auto storage = MakeRegion<MemoryStorage>(0, 2, true);
        auto* writer = new TransformWriter(storage.Get());
        ASSERT_TRUE(c.asWriter ? train.AppendWriter(writer) : train.Append(writer));
        EXPECT_EQ(train.Run(), c.frames);
        int uncached = 0;
        for (const UncachedPassing::Noted& read : stage->reads) {
            EXPECT_EQ(read.uncached, c.asWriter && read.framesLeft > tail) << read.framesLeft;
            uncached += read.uncached ? 1 : 0;
        }
        EXPECT_EQ(uncached > 0, c.asWriter && c.frames > tail);
        ASSERT_EQ(storage->Length(), c.frames);
        std::vector<float> made(static_cast<size_t>(2 * c.frames));
        ASSERT_EQ(storage->Read(made.data(), 0, static_cast<int>(c.frames)), c.frames);
        std::vector<float> ramp(made.size());
        std::iota(ramp.begin(), ramp.end(), 0.0f);
        EXPECT_EQ(made, ramp);
    }
}

// An audio file object over a fixed script, as a plug-in module would implement it.
class ScriptFile : public Sap::AudioFile {
public:
    struct ScriptFormat : Sap::Format {
        int SetChannels(int) noexcept override { return 18; }
        int SetRate(int) noexcept override { return 18; }
        int SetBitRate(int) noexcept override { return 18; }
        uint32_t GetFlags() noexcept override { return 0; }
        int GetChannels() noexcept override { return 1; }
        int GetRate() noexcept override { return 8000; }
        int GetBitRate() noexcept override { return 0; }
        bool Equals(const Sap::Format*) noexcept override { return false; }
        Sap::Format* Clone() noexcept override { return new ScriptFormat; }
        const char* GetTypeName() noexcept override { return "Script"; }
        const char* GetDescription() noexcept override { return ""; }
        const char* GetExtension() noexcept override { return "scr"; }
    };

    explicit ScriptFile(std::vector<int> script) : results(std::move(script)) {}
    ~ScriptFile() override { journal.push_back("release file"); }
    const char* GetName() override { return "Script"; }
    int OpenRead(const char*, Sap::Format*) noexcept override { return 0; }
    int Read(float* buffer, int frames) noexcept override
    {
        if (next >= results.size())
            return 0;
        const int n = results[next++];
        if (n == -1000) {
            // A plug-in that faults inside its read.
            volatile int* nowhere = nullptr;
            return *nowhere;
        }
        for (int i = 0; i < n; ++i)
            buffer[i] = 0.25f;
        return n;
    }
    int Seek(int64_t frame) noexcept override
    {
        seeks.push_back(frame);
        next = 0;
        return 0;
    }
    int CloseRead() noexcept override
    {
        journal.push_back("close read");
        return 0;
    }
    int OpenWrite(const char*, Sap::Format*) noexcept override { return 1; }
    int Write(const float*, int) noexcept override { return 19; }
    int CloseWrite() noexcept override { return 19; }
    int64_t GetLength() noexcept override { return 16000; }
    Sap::FormatList* CreateFormatList() noexcept override { return nullptr; }
    Sap::Format* GetFormat() noexcept override { return new ScriptFormat; }

    std::vector<int> results;
    size_t next = 0;
    std::vector<int64_t> seeks;
};

TEST(FileTransform, ReadsTheFileAndOwnsIt)
{
    journal.clear();
    auto* file = new ScriptFile({4000, 4000});
    {
        Train train(nullptr, CreateFileTransform(file));
        Sfx::Transform* head = train.Item(0);
        EXPECT_EQ(head->Channels(), 1);
        EXPECT_EQ(head->Rate(), 8000);
        EXPECT_EQ(head->ChannelMask(), -1);
        EXPECT_DOUBLE_EQ(static_cast<double>(head->EndTime()), 2.0);
        EXPECT_EQ(train.Run(), 8000);
        EXPECT_DOUBLE_EQ(static_cast<double>(head->Position()), 1.0);
        train.Rewind();
        EXPECT_EQ(file->seeks, std::vector<int64_t>{0});
        EXPECT_EQ(static_cast<double>(head->Position()), 0.0);
        EXPECT_EQ(static_cast<double>(head->StartTime()), 0.0);
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"close read", "release file"}));
}

TEST(FileTransform, AFailingFileFailsTheChain)
{
    // A file that reports a status, and one that faults inside its read: both are errors of the chain,
    // never a quiet end of a shorter sound.
    struct Case {
        std::vector<int> script;
        int status;
    } cases[] = {{{4000, -8}, Serr::StatusCorrupt}, {{4000, -1000}, Serr::StatusCannotRead}};
    for (const Case& c : cases) {
        auto* progress = new RecordingProgress;
        Train train(progress, CreateFileTransform(new ScriptFile(c.script)));
        EXPECT_EQ(RunStatus(train), c.status);
        EXPECT_EQ(progress->finishes, 1);
    }
}

TEST(AdaptTrainToFormat, AppendsConversionStagesInOrder)
{
    struct Case {
        int chainChannels, chainRate, formatChannels, formatRate;
        std::vector<std::string> appended;
    } cases[] = {
        {2, 48000, 1, 22050, {"mono", "resample"}},   {2, 48000, 2, 48000, {}},
        {1, 44100, 2, 48000, {"resample", "stereo"}}, {1, 44100, 2, 44100, {"stereo"}},
        {2, 44100, 2, 22050, {"resample"}},
    };
    struct Format : ScriptFile::ScriptFormat {
        int channels, rate;
        Format(int c, int r) : channels(c), rate(r) {}
        int GetChannels() noexcept override { return channels; }
        int GetRate() noexcept override { return rate; }
    };
    for (const Case& c : cases) {
        auto* source = new ScriptSource({});
        source->channels = c.chainChannels;
        source->rate = c.chainRate;
        Train train(nullptr, source);
        Format format(c.formatChannels, c.formatRate);
        AdaptTrainToFormat(&train, &format);
        std::vector<std::string> appended;
        for (int i = 1; i < train.Count(); ++i) {
            Sfx::Transform* stage = train.Item(i);
            appended.push_back(dynamic_cast<TransformToMono*>(stage)     ? "mono"
                               : dynamic_cast<TransformToStereo*>(stage) ? "stereo"
                               : dynamic_cast<TransformResample*>(stage) ? "resample"
                                                                         : "other");
        }
        EXPECT_EQ(appended, c.appended) << c.chainChannels << "/" << c.chainRate;
        EXPECT_EQ(train.Channels(), c.formatChannels);
        EXPECT_EQ(train.Rate(), c.formatRate);
    }
}

TEST(TransportServices, HeadlessPlaybackEndsAtOnce)
{
    struct Watched : Train {
        bool* released;
        bool* inUse;
        Watched(bool* r, bool* u) : released(r), inUse(u) {}
        void Release() override
        {
            *released = true;
            *inUse = InUse();
            delete this;
        }
    };
    bool released = false, inUse = false;
    Transport().ControlPlayTrain(new Watched(&released, &inUse));
    EXPECT_TRUE(released);
    EXPECT_TRUE(inUse);
    Transport().ControlPlayTrain(nullptr);

    struct Installed : TransportServices {
        int stops = 0;
        void ControlStopPlay() override { ++stops; }
    } installed;
    SetTransportServices(&installed);
    Transport().ControlStopPlay();
    SetTransportServices(nullptr);
    Transport().ControlStopPlay();
    EXPECT_EQ(installed.stops, 1);
}

} // namespace
