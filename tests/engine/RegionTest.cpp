#include "engine/Region.h"
#include "engine/MemoryStorage.h"
#include "engine/Serr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Staircase fixture: the sample value is the frame index; in stereo the right side is index + 0.5, so the
// two sides and their average (index + 0.25) stay apart and exact.
float Left(int64_t frame)
{
    return static_cast<float>(frame);
}
float Right(int64_t frame)
{
    return static_cast<float>(frame) + 0.5f;
}

// Longer than two memory blocks and not a multiple of any read block, so every piecewise loop turns over.
constexpr int64_t kFrames = 2 * MemoryStorage::kBlockFrames + 12345;

Ref<MemoryStorage> Staircase(int channels, int64_t frames = kFrames)
{
    auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (int64_t i = 0; i < frames; ++i) {
        if (channels == 1) {
            data[i] = Left(i);
        } else {
            data[2 * i] = Left(i);
            data[2 * i + 1] = Right(i);
        }
    }
    storage->Write(data.data(), 0, static_cast<int>(frames));
    return storage;
}

// Reads a whole region in uneven pieces larger than the views' scratch buffer.
std::vector<float> ReadAll(Region& region, int piece = 20011)
{
    const int64_t length = region.Length();
    std::vector<float> out(static_cast<size_t>(length) * region.Channels());
    int64_t at = 0;
    while (at < length) {
        const int got = region.Read(out.data() + at * region.Channels(), at, piece);
        if (got <= 0)
            break;
        at += got;
    }
    EXPECT_EQ(at, length);
    return out;
}

std::vector<float> Mono(const std::vector<float>& frames, int channels, int channel)
{
    if (channels == 1)
        return frames;
    std::vector<float> out(frames.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = frames[2 * i + channel];
    return out;
}

std::vector<float> Average(const std::vector<float>& frames, int channels)
{
    if (channels == 1)
        return frames;
    std::vector<float> out(frames.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
    return out;
}

std::vector<float> Doubled(const std::vector<float>& mono)
{
    std::vector<float> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

std::vector<float> Slice(const std::vector<float>& frames, int channels, int64_t offset, int64_t length)
{
    return {frames.begin() + offset * channels, frames.begin() + (offset + length) * channels};
}

// Walks the region through View in uneven pieces: every frame it shows where it lies must be the frame it reads.
// Answers how many frames it showed.
int64_t CheckShown(Region& region, const std::vector<float>& frames, const std::string& where)
{
    const int channels = region.Channels();
    const int64_t length = region.Length();
    int64_t shown = 0;
    for (int64_t at = 0; at < length;) {
        int n = -1;
        const float* const lying = region.View(at, 20011, n);
        if (!lying) {
            EXPECT_EQ(n, 0) << where;
            at += 20011;
            continue;
        }
        EXPECT_TRUE(n >= 1 && n <= std::min<int64_t>(20011, length - at)) << where << " at " << at;
        EXPECT_TRUE(std::equal(lying, lying + static_cast<ptrdiff_t>(n) * channels, frames.begin() + at * channels))
            << where << " at " << at;
        shown += n;
        at += n;
    }
    for (const int64_t outside : {length, length + 5, int64_t{-1}}) {
        int n = -1;
        EXPECT_EQ(region.View(outside, 10, n), nullptr) << where;
        EXPECT_EQ(n, 0) << where;
    }
    return shown;
}

// Checks every view operation of a region against what its own frames say the result must hold, and
// recurses into the results, so every row of the view table is exercised over the staircase. A region `lying`
// in memory as it reads shows every frame through View, and so does a view of it that leaves its frames as they
// are; what a view shows is what it reads.
void CheckViews(Region& region, int depth, const std::string& path, bool lying = false)
{
    const std::vector<float> frames = ReadAll(region);
    const int channels = region.Channels();
    const int64_t length = region.Length();
    const int64_t offset = length / 7 + 3;
    const int64_t span = length - offset - length / 5;

    struct Case {
        std::string name;
        std::function<RegionRef()> make;
        int channels;
        std::vector<float> expected;
    };
    const std::vector<float> sub = Slice(frames, channels, offset, span);
    std::vector<Case> cases = {
        {"SubRegion", [&] { return region.SubRegion(offset, span); }, channels, sub},
        {"Channel0", [&] { return region.ChannelRegion(0, offset, span); }, 1, Mono(sub, channels, 0)},
        {"Channel1", [&] { return region.ChannelRegion(1, offset, span); }, 1, Mono(sub, channels, 1)},
        {"Channel0AsStereo", [&] { return region.ChannelAsStereo(0, offset, span); }, 2,
         Doubled(Mono(sub, channels, 0))},
        {"Channel1AsStereo", [&] { return region.ChannelAsStereo(1, offset, span); }, 2,
         Doubled(Mono(sub, channels, 1))},
        {"AsStereo", [&] { return region.AsStereo(offset, span); }, 2, channels == 2 ? sub : Doubled(sub)},
        {"AsMono", [&] { return region.AsMono(offset, span); }, 1, Average(sub, channels)},
    };
    for (const Case& c : cases) {
        const std::string where = path + "." + c.name;
        const RegionRef view = c.make();
        ASSERT_TRUE(view) << where;
        EXPECT_EQ(view->References(), 1) << where;
        EXPECT_EQ(view->Channels(), c.channels) << where;
        ASSERT_EQ(view->Length(), span) << where;
        ASSERT_EQ(ReadAll(*view), c.expected) << where;
        // The view table may see through a conversion to a storage again (one channel of a mono sound made
        // stereo is the mono sound): such a view shows its frames too, all of them.
        const int64_t shown = CheckShown(*view, c.expected, where);
        if (lying && c.channels == channels && c.expected == sub)
            EXPECT_EQ(shown, span) << where;
        else
            EXPECT_TRUE(shown == 0 || shown == span) << where << ": " << shown;
        if (depth > 0)
            CheckViews(*view, depth - 1, where, shown == span);
    }
}

// A region that reports its own destruction.
class WatchedSilence : public RegionSilence {
public:
    WatchedSilence(int64_t length, bool& gone) : RegionSilence(length, 1), gone_(gone) {}
    ~WatchedSilence() override { gone_ = true; }

private:
    bool& gone_;
};

} // namespace

TEST(Region, HandlesAdoptRetainCopyAndDrop)
{
    bool gone = false;
    {
        Ref<WatchedSilence> created = MakeRegion<WatchedSilence>(10, gone);
        EXPECT_EQ(created->References(), 1); // adopted the creator's reference

        RegionRef retained = RegionRef::Retain(created.Get());
        EXPECT_EQ(created->References(), 2);
        RegionRef copy = retained;
        EXPECT_EQ(created->References(), 3);
        RegionRef moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(created->References(), 3);

        // A reference handed out by Detach is taken back by Adopt without a change of count.
        RegionRef readopted = RegionRef::Adopt(moved.Detach());
        EXPECT_EQ(created->References(), 3);

        retained.Reset();
        readopted = nullptr;
        EXPECT_EQ(created->References(), 1);
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

TEST(Region, ViewsKeepTheirRegionAlive)
{
    bool gone = false;
    RegionRef view;
    {
        auto silence = MakeRegion<WatchedSilence>(100, gone);
        auto storage = MakeRegion<MemoryStorage>(10, 1, false);
        view = MakeRegion<RegionDouble>(storage, 0, silence, 0, 10);
        EXPECT_EQ(silence->References(), 2);
        EXPECT_EQ(storage->References(), 2);
    }
    EXPECT_FALSE(gone);
    view.Reset();
    EXPECT_TRUE(gone);
}

TEST(Region, WholeSubRegionIsTheRegionItselfAndAPartHoldsItsStorage)
{
    auto storage = Staircase(1, 100);
    RegionRef whole = storage->SubRegion(0, 100);
    EXPECT_EQ(whole.Get(), storage.Get());
    EXPECT_EQ(storage->References(), 2);

    RegionRef part = storage->SubRegion(1, 99);
    auto* asPart = dynamic_cast<RegionPart*>(part.Get());
    ASSERT_NE(asPart, nullptr);
    EXPECT_EQ(part->References(), 1);
    EXPECT_EQ(asPart->Viewed(), storage.Get());
    EXPECT_EQ(storage->References(), 3);

    // Every view answers for its whole self the same way; only a plain part forwards to its storage.
    {
        auto stereo = Staircase(2, 100);
        const std::vector<RegionRef> views = {stereo->AsMono(0, 50), storage->AsStereo(0, 50),
                                              stereo->ChannelRegion(1, 0, 50), MakeRegion<RegionSilence>(50, 2)};
        for (const RegionRef& view : views) {
            RegionRef same = view->SubRegion(0, 50);
            EXPECT_EQ(same.Get(), view.Get());
            EXPECT_EQ(view->References(), 2);
        }
    }
    part.Reset();
    whole.Reset();
    EXPECT_EQ(storage->References(), 1);
}

TEST(Region, SplitMakesTwoAdjacentParts)
{
    auto storage = Staircase(2, 100);
    RegionRef left, right;
    storage->Split(0, left, right);
    EXPECT_EQ(left->Length(), 0);
    EXPECT_EQ(right.Get(), storage.Get());

    storage->Split(30, left, right);
    EXPECT_EQ(left->Length(), 30);
    EXPECT_EQ(right->Length(), 70);
    float frame[2];
    ASSERT_EQ(right->Read(frame, 0, 1), 1);
    EXPECT_EQ(frame[0], Left(30));
    EXPECT_EQ(frame[1], Right(30));
    left.Reset();
    right.Reset();
    EXPECT_EQ(storage->References(), 1);
}

TEST(Region, ReadsAreClippedToTheRegion)
{
    auto storage = Staircase(1, 100);
    RegionRef part = storage->SubRegion(10, 50);
    RegionRef mono = storage->AsStereo(10, 50);
    RegionRef silence = MakeRegion<RegionSilence>(50, 1);
    struct Row {
        int64_t position;
        int count;
        int expected;
    };
    for (Region* region : {static_cast<Region*>(storage.Get()), part.Get(), mono.Get(), silence.Get()}) {
        const int64_t length = region->Length();
        for (const Row& row : {Row{length - 3, 10, 3}, Row{length, 10, 0}, Row{length + 5, 10, 0}, Row{-1, 10, 0},
                               Row{0, 0, 0}, Row{0, -5, 0}}) {
            float buffer[64] = {};
            EXPECT_EQ(region->Read(buffer, row.position, row.count), row.expected)
                << "length " << length << " position " << row.position;
        }
    }
    // A part does not read past its own end into the rest of the storage.
    float buffer[8];
    ASSERT_EQ(part->Read(buffer, 48, 8), 2);
    EXPECT_EQ(buffer[0], Left(58));
    EXPECT_EQ(buffer[1], Left(59));
}

TEST(Region, TwoFrameStereoConversions)
{
    auto storage = MakeRegion<MemoryStorage>(2, 2, false);
    const float frames[] = {1, 2, 3, 4};
    storage->Write(frames, 0, 2);
    float out[4] = {};

    ASSERT_EQ(storage->AsMono(0, 2)->Read(out, 0, 2), 2);
    EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{1.5f, 3.5f}));
    ASSERT_EQ(storage->ChannelRegion(1, 0, 2)->Read(out, 0, 2), 2);
    EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{2, 4}));
    ASSERT_EQ(storage->ChannelAsStereo(0, 0, 2)->Read(out, 0, 2), 2);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 1, 3, 3}));
}

TEST(Region, StaircaseThroughEveryView)
{
    auto mono = Staircase(1);
    auto stereo = Staircase(2);
    RegionRef left = stereo->ChannelRegion(0, 0, kFrames);
    RegionRef right = stereo->ChannelRegion(1, 0, kFrames);
    struct Root {
        std::string name;
        RegionRef region;
        bool lying = false; // in memory as it reads
    };
    std::vector<Root> roots = {
        {"mono", mono, true},
        {"stereo", stereo, true},
        {"silence", MakeRegion<RegionSilence>(kFrames, 2)},
        // Right side shifted by 7 frames: the two offsets must be kept apart.
        {"double", MakeRegion<RegionDouble>(left, 0, mono, 7, kFrames - 7)},
        {"monoToStereo", MakeRegion<RegionMonoToStereo>(mono, 5, kFrames - 5)},
        {"stereoToMono", MakeRegion<RegionStereoToMono>(stereo, 5, kFrames - 5)},
    };
    for (const Root& root : roots) {
        EXPECT_EQ(CheckShown(*root.region, ReadAll(*root.region), root.name), root.lying ? kFrames : 0);
        CheckViews(*root.region, 2, root.name, root.lying);
    }

    // Spot checks against the staircase itself, not only against the views' own frames.
    const std::vector<float> doubled = ReadAll(*roots[3].region);
    EXPECT_EQ(doubled[2 * 1000], Left(1000));
    EXPECT_EQ(doubled[2 * 1000 + 1], Left(1007));
    const std::vector<float> averaged = ReadAll(*roots[5].region);
    EXPECT_EQ(averaged[70000], Left(70005) + 0.25f);
    const std::vector<float> silence = ReadAll(*roots[2].region);
    EXPECT_EQ(silence, std::vector<float>(silence.size(), 0.0f));

    // Every view built on the way has let go of its storage again.
    roots.clear();
    left.Reset();
    right.Reset();
    EXPECT_EQ(mono->References(), 1);
    EXPECT_EQ(stereo->References(), 1);
}

TEST(Region, ViewTableBuildsTheNamedKinds)
{
    auto stereo = Staircase(2, 1000);
    auto mono = Staircase(1, 1000);
    auto kindOf = [](const RegionRef& r) -> std::string {
        Region* p = r.Get();
        if (dynamic_cast<RegionChannel*>(p))
            return "Channel";
        if (dynamic_cast<RegionChannelStereo*>(p))
            return "ChannelStereo";
        if (dynamic_cast<RegionMonoToStereo*>(p))
            return "MonoToStereo";
        if (dynamic_cast<RegionStereoToMono*>(p))
            return "StereoToMono";
        if (dynamic_cast<RegionDouble*>(p))
            return "Double";
        if (dynamic_cast<RegionSilence*>(p))
            return "Silence";
        if (dynamic_cast<RegionPart*>(p))
            return "Part";
        return "Storage";
    };
    RegionRef toMono = stereo->AsMono(0, 1000);
    RegionRef dbl = MakeRegion<RegionDouble>(mono, 0, mono, 0, 1000);
    RegionRef channel = stereo->ChannelRegion(1, 0, 1000);
    EXPECT_EQ(kindOf(stereo->SubRegion(1, 10)), "Part");
    EXPECT_EQ(kindOf(stereo->AsStereo(1, 10)), "Part");
    EXPECT_EQ(kindOf(mono->AsStereo(1, 10)), "MonoToStereo");
    EXPECT_EQ(kindOf(toMono), "StereoToMono");
    EXPECT_EQ(kindOf(toMono->AsStereo(1, 10)), "MonoToStereo");
    EXPECT_EQ(kindOf(toMono->SubRegion(1, 10)), "StereoToMono");
    EXPECT_EQ(kindOf(channel->AsStereo(1, 10)), "ChannelStereo");
    EXPECT_EQ(kindOf(channel->AsStereo(1, 10)->AsMono(0, 5)), "Channel");
    EXPECT_EQ(kindOf(dbl->AsMono(1, 10)), "StereoToMono");
    EXPECT_EQ(kindOf(dbl->SubRegion(1, 10)), "Double");
    EXPECT_EQ(kindOf(dbl->ChannelRegion(1, 1, 10)), "Part");
    EXPECT_EQ(kindOf(stereo->SubRegion(1, 10)->SubRegion(2, 3)), "Part");
    // A part of a part views the storage directly, not a chain of parts.
    RegionRef nested = stereo->SubRegion(100, 500)->SubRegion(10, 20);
    EXPECT_EQ(static_cast<RegionPart*>(nested.Get())->Viewed(), stereo.Get());
    EXPECT_EQ(static_cast<RegionPart*>(nested.Get())->Offset(), 110);
}

TEST(Region, DoubleDeliversOnlyWhatItsSecondRegionHas)
{
    auto longer = Staircase(1, 100);
    auto shorter = Staircase(1, 40);
    RegionRef dbl = MakeRegion<RegionDouble>(longer, 10, shorter, 0, 80);
    std::vector<float> out(160, -1.0f);
    ASSERT_EQ(dbl->Read(out.data(), 0, 80), 40);
    EXPECT_EQ(out[2 * 39], Left(49));
    EXPECT_EQ(out[2 * 39 + 1], Left(39));
}

TEST(Region, WritesToSilenceAndViewsAreIgnored)
{
    auto storage = Staircase(1, 10);
    const float ones[4] = {9, 9, 9, 9};
    storage->SubRegion(2, 4)->Write(ones, 0, 4);
    storage->AsStereo(0, 4)->Write(ones, 0, 2);
    MakeRegion<RegionSilence>(10, 1)->Write(ones, 0, 4);
    float out[10];
    ASSERT_EQ(storage->Read(out, 0, 10), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], Left(i));
}

TEST(MemoryStorage, FixedCapacityRefusesWritesBeyondItsLength)
{
    // The last block has room for 65436 more frames, but the storage was made for 100.
    auto storage = MakeRegion<MemoryStorage>(100, 1, false);
    std::vector<float> frames(10, 7.0f);
    storage->Write(frames.data(), 90, 10);
    EXPECT_EQ(storage->Length(), 100);

    std::vector<float> other(10, 3.0f);
    try {
        storage->Write(other.data(), 95, 10);
        FAIL() << "a write beyond the capacity succeeded";
    } catch (const Serr::Exception& e) {
        EXPECT_EQ(e.code, Serr::StatusOutOfRange);
    }
    float out[10];
    ASSERT_EQ(storage->Read(out, 90, 10), 10);
    EXPECT_EQ(std::vector<float>(out, out + 10), frames); // nothing of the refused write landed
}

TEST(MemoryStorage, GrowsByWholeBlocksAndLengthFollowsWrites)
{
    auto storage = MakeRegion<MemoryStorage>(0, 2, true);
    EXPECT_EQ(storage->Capacity(), 0);
    EXPECT_EQ(storage->Length(), 0);

    // A write that straddles the first block boundary.
    const int64_t start = MemoryStorage::kBlockFrames - 3;
    std::vector<float> frames;
    for (int64_t i = start; i < start + 6; ++i) {
        frames.push_back(Left(i));
        frames.push_back(Right(i));
    }
    storage->Write(frames.data(), start, 6);
    EXPECT_EQ(storage->Length(), start + 6);
    EXPECT_EQ(storage->Capacity(), 2 * MemoryStorage::kBlockFrames);

    std::vector<float> out(12);
    ASSERT_EQ(storage->Read(out.data(), start, 10), 6);
    EXPECT_EQ(out, frames);
    // Frames skipped by the write read as silence.
    ASSERT_EQ(storage->Read(out.data(), 0, 2), 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 0.0f);

    // A rewrite below the end leaves the length alone.
    storage->Write(frames.data(), 0, 1);
    EXPECT_EQ(storage->Length(), start + 6);
}

TEST(MemoryStorage, RefusesBadArguments)
{
    EXPECT_THROW(MemoryStorage(10, 3, false), Serr::Exception);
    EXPECT_THROW(MemoryStorage(-1, 1, false), Serr::Exception);
    auto storage = MakeRegion<MemoryStorage>(0, 1, true);
    const float one = 1.0f;
    EXPECT_THROW(storage->Write(&one, -1, 1), Serr::Exception);
    EXPECT_EQ(storage->Length(), 0);
}

// Runs in a child process whose address space is limited to what it has now plus a margin: an unbounded
// reservation must end in status 7, and the storage that failed to grow must still be usable.
int OutOfMemoryChild()
{
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{64} << 20);
    const rlimit lim{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0)
        return 3;
    int code = -1;
    try {
        MemoryStorage huge(int64_t{1} << 34, 2, false);
    } catch (const Serr::Exception& e) {
        code = e.code;
    }
    if (code != Serr::StatusNoMemory)
        return 4;
    auto grown = MakeRegion<MemoryStorage>(0, 2, true);
    const float frame[2] = {1, 2};
    code = -1;
    try {
        grown->Write(frame, int64_t{1} << 33, 1);
    } catch (const Serr::Exception& e) {
        code = e.code;
    }
    if (code != Serr::StatusNoMemory || grown->Length() != 0)
        return 5;
    grown->Write(frame, 0, 1); // the blocks reserved before the failure stay and take the write
    float back[2] = {};
    return grown->Read(back, 0, 1) == 1 && back[1] == 2.0f ? 0 : 6;
}

TEST(MemoryStorageDeathTest, OutOfMemoryIsStatusSevenAndKeepsTheStorageUsable)
{
    EXPECT_EXIT(_exit(OutOfMemoryChild()), testing::ExitedWithCode(0), "");
}

TEST(Region, ConvertingViewsRefuseRegionsOfTheWrongLayout)
{
    auto mono = Staircase(1, 10);
    auto stereo = Staircase(2, 10);
    auto status = [](const std::function<void()>& make) {
        try {
            make();
        } catch (const Serr::Exception& e) {
            return e.code;
        }
        return 0;
    };
    EXPECT_EQ(status([&] { (void)MakeRegion<RegionDouble>(stereo, 0, mono, 0, 10); }), Serr::StatusInvalidParameter);
    EXPECT_EQ(status([&] { (void)MakeRegion<RegionMonoToStereo>(stereo, 0, 10); }), Serr::StatusInvalidParameter);
    EXPECT_EQ(status([&] { (void)MakeRegion<RegionStereoToMono>(mono, 0, 10); }), Serr::StatusInvalidParameter);
    EXPECT_EQ(status([&] { (void)MakeRegion<RegionChannel>(mono, 0, 0, 10); }), Serr::StatusInvalidParameter);
    EXPECT_EQ(mono->References(), 1); // the refused views let go of what they were given
    EXPECT_EQ(stereo->References(), 1);
    // A mono storage's one channel stands for either side.
    float out[4];
    ASSERT_EQ(mono->ChannelRegion(1, 2, 2)->Read(out, 0, 2), 2);
    EXPECT_EQ(out[1], Left(3));
    ASSERT_EQ(mono->ChannelAsStereo(1, 2, 2)->Read(out, 0, 2), 2);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2, 2, 3, 3}));
}
