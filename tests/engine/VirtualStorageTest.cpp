/*
 * Checks that an ordered list of links, each covering a stretch of a reference-counted region,
 * reads as one continuous sound while it is split, cut, spliced and copied. The source material is
 * a staircase whose sample values follow the frame index, so a value read back tells which frame
 * it came from. Tests look at the frames read link by link, at the link lengths, which show where
 * cuts fell, and at reference counts, which show who still holds a region. The two random tests
 * apply the same edits to a plain vector, once by frames and once by links, and compare after each
 * step.
 */
#include "engine/VirtualStorage.h"
#include "engine/MemoryStorage.h"
#include "engine/Serr.h"
#include "tests/engine/StatusOf.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

namespace {

using SxTest::StatusOf;

using RegionLink = VirtualStorage::RegionLink;

// Mono staircase: sample value = frame index + base.
Ref<MemoryStorage> Staircase(int64_t frames, float base = 0.0f)
{
    auto storage = MakeRegion<MemoryStorage>(frames, 1, false);
    std::vector<float> data(frames);
    // Whole numbers up to 2^24 are exact in a float, so the tests can compare samples with plain
    // equality.
    for (int64_t i = 0; i < frames; ++i)
        data[i] = base + static_cast<float>(i);
    storage->Write(data.data(), 0, static_cast<int>(frames));
    return storage;
}

// Half-open, as the ranges of the storage are: Range(10, 13) gives 10, 11, 12, and equal ends give
// an empty vector. It matches a staircase only for whole-number bounds.
std::vector<float> Range(float first, float last)
{
    std::vector<float> values;
    for (float v = first; v < last; v += 1.0f)
        values.push_back(v);
    return values;
}

std::vector<float> Concat(std::vector<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The sound as the links present it, one link after the other; also checks that the total is the sum.
std::vector<float> Content(const VirtualStorage& storage)
{
    std::vector<float> all;
    int64_t sum = 0;
    for (const RegionLink& link : storage.GetLinks()) {
        std::vector<float> frames(link.Length());
        // Offset 0 is the link's own first frame, not a position in the whole sound. A link of
        // length 0 is read too and must report 0 frames.
        EXPECT_EQ(link->Read(frames.data(), 0, static_cast<int>(frames.size())), link.Length());
        all.insert(all.end(), frames.begin(), frames.end());
        sum += link.Length();
    }
    EXPECT_EQ(storage.TotalLength(), sum);
    return all;
}

// Shows the cuts that Content cannot: 100 + 50 and 40 + 60 + 50 read as the same 150 frames.
std::vector<int64_t> Lengths(const VirtualStorage& storage)
{
    std::vector<int64_t> lengths;
    for (const RegionLink& link : storage.GetLinks())
        lengths.push_back(link.Length());
    return lengths;
}

// Links of lengths 100 and 50 over one staircase: the sound reads 0..149.
class VirtualStorageTest : public testing::Test {
protected:
    void SetUp() override
    {
        sound_.AppendLink(RegionLink(source_->SubRegion(0, 100)));
        // The second argument of SubRegion is a length, not an end, so this link covers source
        // frames 100 to 149 and follows on from the first without a gap.
        sound_.AppendLink(RegionLink(source_->SubRegion(100, 50)));
    }
    void TearDown() override
    {
        // Whatever was spliced, the sound's links were the only other holders of the source.
        sound_.Assign(VirtualStorage());
        EXPECT_EQ(source_->References(), 1);
    }

    // Declared before the sound so that it is built first and destroyed last.
    Ref<MemoryStorage> source_ = Staircase(1000);
    VirtualStorage sound_;
};

} // namespace

TEST_F(VirtualStorageTest, FindLinkGivesTheCoveringLinkAndItsStart)
{
    const auto first = sound_.GetLinks().begin();
    const auto second = std::next(first);
    struct Row {
        int64_t position;
        VirtualStorage::Links::const_iterator link;
        int64_t start;
    };
    // Frames 99 and 100 sit on either side of the boundary. From the total length on there is no
    // covering link: the result is the end iterator and the position becomes the total, 150 for
    // both 150 and 400.
    for (const Row& row : {Row{0, first, 0}, Row{99, first, 0}, Row{100, second, 100}, Row{149, second, 100},
                           Row{150, sound_.GetLinks().end(), 150}, Row{400, sound_.GetLinks().end(), 150}}) {
        // FindLink overwrites its argument with the start of the link found, so each row passes a
        // copy.
        int64_t position = row.position;
        const VirtualStorage::Links::const_iterator found = sound_.FindLink(position);
        EXPECT_TRUE(found == row.link) << row.position;
        EXPECT_EQ(position, row.start) << row.position;
    }

    // A link of length 0 covers no position: the boundary belongs to the link after it.
    sound_.InsertLink(RegionLink(source_->SubRegion(500, 0)), 100);
    // Position 100 is already a boundary, so nothing is cut, and the empty link stays in the list
    // as an entry of its own.
    EXPECT_EQ(Lengths(sound_), (std::vector<int64_t>{100, 0, 50}));
    int64_t position = 100;
    EXPECT_EQ(sound_.FindLink(position)->Length(), 50);
    EXPECT_EQ(position, 100);
}

TEST_F(VirtualStorageTest, SplitAtCutsOnlyInsideALink)
{
    // SplitAt returns the link that starts at the position. On an existing boundary it returns the
    // link already there and leaves the list alone; at the total length that is the end iterator.
    EXPECT_EQ(sound_.SplitAt(100)->Length(), 50);
    EXPECT_EQ(Lengths(sound_), (std::vector<int64_t>{100, 50}));
    EXPECT_TRUE(sound_.SplitAt(0) == sound_.GetLinks().begin());
    EXPECT_TRUE(sound_.SplitAt(150) == sound_.GetLinks().end());

    const auto right = sound_.SplitAt(40);
    EXPECT_EQ(right->Length(), 60);
    EXPECT_EQ(Lengths(sound_), (std::vector<int64_t>{40, 60, 50}));
    EXPECT_EQ(sound_.TotalLength(), 150);
    EXPECT_EQ(Content(sound_), Range(0, 150));
    // The parts view the storage itself; the split link's part is gone.
    EXPECT_EQ(source_->References(), 4);

    // The total, 150, is still a valid place to split; 151 is the first that is refused.
    EXPECT_EQ(StatusOf([&] { sound_.SplitAt(151); }), Serr::StatusOutOfRange);
    EXPECT_EQ(StatusOf([&] { sound_.SplitAt(-1); }), Serr::StatusOutOfRange);
}

TEST_F(VirtualStorageTest, RemoveRangeDropsTheFramesAndCutsTheEnd)
{
    // The range crosses the boundary at 100: the first link keeps its frames 0 to 39, the second
    // loses its first 20 and keeps 30, so 70 remain.
    sound_.RemoveRange(40, 120);
    EXPECT_EQ(Lengths(sound_), (std::vector<int64_t>{40, 30}));
    EXPECT_EQ(sound_.TotalLength(), 70);
    EXPECT_EQ(Content(sound_), Concat({Range(0, 40), Range(120, 150)}));

    // An end past the total is cut to it, so only frames 40 to 69 go.
    sound_.RemoveRange(40, 1000);
    EXPECT_EQ(Lengths(sound_), (std::vector<int64_t>{40}));

    // An empty or reversed range removes nothing. Frame 30 lies inside the link, so the single
    // length below also shows that no cut is left behind.
    sound_.RemoveRange(30, 30);
    sound_.RemoveRange(30, 10);
    EXPECT_EQ(Lengths(sound_), (std::vector<int64_t>{40}));

    // Both ends inside one link.
    sound_.RemoveRange(10, 20);
    EXPECT_EQ(Content(sound_), Concat({Range(0, 10), Range(20, 40)}));

    // Unlike the end, a start past the total is refused: 31 is beyond the 30 frames left. The
    // failed call must leave the sound as it was.
    EXPECT_EQ(StatusOf([&] { sound_.RemoveRange(31, 40); }), Serr::StatusOutOfRange);
    EXPECT_EQ(sound_.TotalLength(), 30);
}

TEST_F(VirtualStorageTest, KeepRangeLeavesTheFormerRange)
{
    VirtualStorage single;
    single.AppendLink(RegionLink(source_->SubRegion(0, 100)));
    single.KeepRange(10, 20);
    EXPECT_EQ(Lengths(single), (std::vector<int64_t>{10}));
    EXPECT_EQ(Content(single), Range(10, 20));

    // Ten frames from either side of the boundary at 100 survive, so both links are trimmed and
    // neither is dropped.
    sound_.KeepRange(90, 110);
    EXPECT_EQ(Lengths(sound_), (std::vector<int64_t>{10, 10}));
    EXPECT_EQ(Content(sound_), Range(90, 110));
}

TEST_F(VirtualStorageTest, InsertAndReplaceSpliceOtherMaterialIn)
{
    // Values from 1000 up cannot be confused with the fixture's source, which ends at 999.
    auto other = Staircase(100, 1000.0f);
    // Inserting at the total length appends.
    sound_.InsertLink(RegionLink(other->SubRegion(0, 5)), 150);
    EXPECT_EQ(Content(sound_), Concat({Range(0, 150), Range(1000, 1005)}));

    sound_.InsertLink(RegionLink(other->SubRegion(10, 3)), 70);
    EXPECT_EQ(Content(sound_), Concat({Range(0, 70), Range(1010, 1013), Range(70, 150), Range(1000, 1005)}));

    // Frames 0 to 70 are the 70 leading source frames plus the first inserted one, 1010. So the
    // cut falls inside the inserted link, and 1011 and 1012 remain after the new pair.
    sound_.ReplaceWithLink(RegionLink(other->SubRegion(50, 2)), 0, 71);
    EXPECT_EQ(Content(sound_), Concat({Range(1050, 1052), Range(1011, 1013), Range(70, 150), Range(1000, 1005)}));
    EXPECT_EQ(sound_.TotalLength(), 2 + 2 + 80 + 5);

    // Handing a region over moves the caller's reference into the link; sharing one adds a reference.
    RegionRef handed = other->SubRegion(20, 4);
    // The handle is empty after the move, so the count is read through a plain pointer, which
    // stays valid because the link now owns the region.
    Region* const raw = handed.Get();
    sound_.InsertLink(RegionLink(std::move(handed)), 0);
    EXPECT_EQ(raw->References(), 1);
    RegionRef shared = other->SubRegion(30, 4);
    sound_.AppendLink(RegionLink(shared));
    EXPECT_EQ(shared->References(), 2);
    // This handle would keep its region, and through it the other storage, alive and spoil the
    // final count of 1.
    shared.Reset();
    sound_.Assign(VirtualStorage());
    EXPECT_EQ(other->References(), 1);
}

TEST_F(VirtualStorageTest, CopiesShareRegionsAndStayIndependent)
{
    VirtualStorage snapshot(sound_);
    EXPECT_EQ(snapshot.GetLinks().front().Get(), sound_.GetLinks().front().Get());
    EXPECT_EQ(sound_.GetLinks().front()->References(), 2);
    EXPECT_EQ(source_->References(), 3); // the two parts, not the links, hold the storage

    // Drops the first link and shortens the second. The shortening must not touch the region
    // shared with the snapshot, which still reads all 150 frames.
    sound_.RemoveRange(0, 120);
    EXPECT_EQ(Content(snapshot), Range(0, 150)); // the undo snapshot keeps the old sound
    EXPECT_EQ(Content(sound_), Range(120, 150));

    // Assigning a sound to itself must not release its links before they are copied.
    sound_.Assign(sound_);
    EXPECT_EQ(Content(sound_), Range(120, 150));
    sound_ = snapshot;
    EXPECT_EQ(Content(sound_), Range(0, 150));
    EXPECT_EQ(sound_.GetLinks().front()->References(), 2);
    // The shortened part made by the removal was released by the assignment, so the source is back
    // to the fixture's reference and the two shared parts.
    EXPECT_EQ(source_->References(), 3);
}

// Random splices against a plain array of the same frames: the list must always read as the array does.
TEST_F(VirtualStorageTest, RandomSplicesMatchAPlainCopy)
{
    auto other = Staircase(5000, 10000.0f);
    std::vector<float> model = Range(0, 150);
    std::mt19937 random(12345);
    auto pick = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
    for (int step = 0; step < 400; ++step) {
        const int64_t total = sound_.TotalLength();
        // Both bounds are inclusive, so a can equal the total, which appends, and b can equal a,
        // which makes an empty range.
        const int64_t a = pick(0, total);
        const int64_t b = pick(a, total);
        // The furthest piece ends at 4900 + 60 = 4960, inside the 5000 frames.
        const int64_t offset = pick(0, 4900);
        const int64_t length = pick(0, 60);
        const std::vector<float> piece = Range(10000.0f + offset, 10000.0f + offset + length);
        switch (pick(0, 4)) {
        case 0:
        case 1:
            sound_.InsertLink(RegionLink(other->SubRegion(offset, length)), a);
            model.insert(model.begin() + a, piece.begin(), piece.end());
            break;
        case 2:
            sound_.RemoveRange(a, b);
            model.erase(model.begin() + a, model.begin() + b);
            break;
        case 3:
            sound_.ReplaceWithLink(RegionLink(other->SubRegion(offset, length)), a, b);
            model.erase(model.begin() + a, model.begin() + b);
            model.insert(model.begin() + a, piece.begin(), piece.end());
            break;
        default:
            // With 400 frames or fewer this draw changes nothing, so the sound is not whittled
            // away by repeated trimming.
            if (total > 400) {
                sound_.KeepRange(a, b);
                // Built as a new vector because a vector may not be assigned from iterators into
                // itself.
                model = std::vector<float>(model.begin() + a, model.begin() + b);
            }
            break;
        }
        ASSERT_EQ(sound_.TotalLength(), static_cast<int64_t>(model.size())) << "step " << step;
        ASSERT_EQ(Content(sound_), model) << "step " << step;
    }
    sound_.Assign(VirtualStorage());
    EXPECT_EQ(other->References(), 1);
}

// A list long enough for many chunks, spliced at random with runs of links, slices of itself and nothing, while a
// snapshot taken now and then must keep what it saw: the links, their positions and the frame lookup always agree
// with a plain array of the same links.
TEST(VirtualStorageLinks, LongListsSplicedAtRandomMatchAPlainArray)
{
    using Links = VirtualStorage::Links;
    auto source = Staircase(4096);
    std::mt19937 random(2024);
    auto pick = [&](size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random); };
    auto link = [&] {
        // Lengths must be at least 1: the probes below draw a frame from 0 to Length() - 1, and
        // Find passes over a link that covers no frame.
        const auto length = static_cast<int64_t>(pick(1, 3));
        return RegionLink(source->SubRegion(static_cast<int64_t>(pick(0, 4000)), length));
    };
    Links list;
    // Holds plain pointers without references. They are good only while a list holds the same
    // regions, so each edit is made to both.
    std::vector<Region*> model;
    for (int i = 0; i < 2000; ++i) {
        list.push_back(link());
        model.push_back(list.back().Get());
    }
    // A failed ASSERT leaves only this lambda, not the test, so later steps still run.
    auto agrees = [&](const Links& links, const std::vector<Region*>& regions, int step) {
        ASSERT_EQ(links.size(), regions.size()) << "step " << step;
        // Running sums with a leading 0: lengths 2, 3, 1 give 0, 2, 5, 6, so starts[i] is where
        // link i begins and the last entry is the total.
        std::vector<int64_t> starts{0};
        size_t i = 0;
        for (const RegionLink& each : links) {
            ASSERT_EQ(each.Get(), regions[i++]) << "step " << step;
            starts.push_back(starts.back() + each.Length());
        }
        ASSERT_EQ(links.Frames(), starts.back()) << "step " << step;
        // The check for an empty list also keeps size() - 1 from wrapping round.
        for (int probe = 0; probe < 20 && !regions.empty(); ++probe) {
            const size_t index = pick(0, regions.size() - 1);
            ASSERT_EQ(links.At(index)->Get(), regions[index]) << "step " << step;
            ASSERT_EQ(links.IndexOf(links.At(index)), index) << "step " << step;
            ASSERT_EQ(links.StartOf(index), starts[index]) << "step " << step;
            // Any frame of the link must lead back to its start: for a link of 3 frames starting
            // at 7, positions 7, 8 and 9 all become 7.
            int64_t position = starts[index] + static_cast<int64_t>(pick(0, regions[index]->Length() - 1));
            ASSERT_EQ(links.IndexOf(links.Find(position)), index) << "step " << step;
            ASSERT_EQ(position, starts[index]) << "step " << step;
        }
        int64_t past = links.Frames();
        ASSERT_TRUE(links.Find(past) == links.end()) << "step " << step;
    };
    Links snapshot = list;
    std::vector<Region*> snapshotModel = model;
    for (int step = 0; step < 300; ++step) {
        // These are link indexes, not frames. The range may be empty, making the splice a pure
        // insertion, and takes at most 700 links.
        const size_t first = pick(0, model.size());
        const size_t last = pick(first, std::min(model.size(), first + pick(0, 700)));
        Links middle;
        std::vector<Region*> inserted;
        switch (pick(0, 2)) {
        case 0: // fresh links, from none to a few chunks' worth
            for (size_t n = pick(0, 600); n > 0; --n) {
                middle.push_back(link());
                inserted.push_back(middle.back().Get());
            }
            break;
        case 1: { // a slice of the list itself, sharing its chunks
            const size_t from = pick(0, model.size());
            const size_t to = pick(from, std::min(model.size(), from + pick(0, 900)));
            // After this the same region can stand in the list several times, so IndexOf has to go
            // by place and not by region. The slice may also overlap the links about to be
            // replaced.
            middle = list.Slice(from, to);
            inserted.assign(model.begin() + static_cast<std::ptrdiff_t>(from),
                            model.begin() + static_cast<std::ptrdiff_t>(to));
            agrees(middle, inserted, step);
            break;
        }
        default: // a removal
            break;
        }
        list.Splice(first, last, std::move(middle));
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                    model.begin() + static_cast<std::ptrdiff_t>(last));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(first), inserted.begin(), inserted.end());
        agrees(list, model, step);
        // The snapshot may share chunks with the list just spliced, so it is checked after every
        // edit and not only when it is taken.
        agrees(snapshot, snapshotModel, step);
        if (step % 25 == 0) {
            snapshot = list;
            snapshotModel = model;
        }
    }
    // Both lists hold regions of the source and must be emptied before the count. The models'
    // pointers are dangling from here on.
    list = Links();
    snapshot = Links();
    EXPECT_EQ(source->References(), 1);
}
