// Owned arrays and shared plug-in object holders, with stand-ins for the plug-in objects.
#include "engine/Holders.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace {

// A plug-in object in miniature: Release frees it and is counted.
struct Counted {
    // One count for the whole program, so each test that reads it sets it to zero first.
    static inline int releases = 0;
    void Release()
    {
        ++releases;
        // The object must come from new, and nothing may touch a member after this line.
        delete this;
    }
};

// An audio-file-like object whose plug-in release misbehaves.
struct FaultyFile {
    // Raised before the failure, so a release that never returns normally still leaves its mark.
    static inline int entered = 0;
    bool throws = false;
    void Release()
    {
        ++entered;
        if (throws) {
            throw std::runtime_error("release failed");
        }
        // The volatile pointer has to be loaded at run time, which keeps the compiler from
        // reasoning about the fixed address and dropping the store.
        int* volatile target = reinterpret_cast<int*>(0x10);
        *target = 1; // access violation
    }
};

} // namespace

// A specialisation must stand in the namespace of its primary template, so the unnamed namespace
// is closed around it. It must also come before the first Referencer of FaultyFile is used.
template <> struct ReferencerTraits<FaultyFile> {
    static constexpr bool guarded = true;
};

namespace {

static_assert(ReferencerTraits<Sap::AudioFile>::guarded, "audio files are released inside the release guard");
static_assert(!ReferencerTraits<Counted>::guarded);

TEST(Heap, EmptySizedAndMoved)
{
    Heap<float> empty(0);
    EXPECT_EQ(empty.items, nullptr);
    EXPECT_EQ(empty.count, 0);
    Heap<double> none;
    EXPECT_EQ(none.items, nullptr);
    EXPECT_EQ(none.count, 0);

    Heap<int> sized(5);
    ASSERT_NE(sized.items, nullptr);
    EXPECT_EQ(sized.count, 5);
    for (int i = 0; i < 5; ++i) {
        sized.items[i] = i;
    }
    // Remembered before the move, so the checks can tell a handed-over array from a copy.
    int* const items = sized.items;
    Heap<int> moved(std::move(sized));
    EXPECT_EQ(moved.items, items);
    EXPECT_EQ(moved.count, 5);
    EXPECT_EQ(sized.items, nullptr);
    EXPECT_EQ(sized.count, 0);
    EXPECT_EQ(moved.items[4], 4);
}

TEST(Referencer, ResetWithNullMakesAHolderAndReleasesNothing)
{
    Counted::releases = 0;
    {
        Referencer<Counted> r;
        EXPECT_FALSE(r.HasHolder());
        EXPECT_EQ(r.Get(), nullptr);
        r.Reset(nullptr);
        EXPECT_TRUE(r.HasHolder());
        EXPECT_EQ(r.Get(), nullptr);
        EXPECT_EQ(r.UseCount(), 1);
        Referencer<Counted> shared(r);
        EXPECT_EQ(r.UseCount(), 2);
    }
    EXPECT_EQ(Counted::releases, 0);
}

TEST(Referencer, SharedObjectIsReleasedOnceByTheLastOwner)
{
    Counted::releases = 0;
    // Kept on the heap so the test can end this owner by hand, after first has left its scope.
    auto second = std::make_unique<Referencer<Counted>>();
    {
        Referencer<Counted> first;
        first.Reset(new Counted);
        *second = first;
        EXPECT_EQ(second->Get(), first.Get());
        EXPECT_EQ(first.UseCount(), 2);
        *second = *second; // self-assignment keeps the count
        EXPECT_EQ(first.UseCount(), 2);
    }
    EXPECT_EQ(Counted::releases, 0) << "the second owner still holds it";
    EXPECT_NE(second->Get(), nullptr);
    second.reset();
    EXPECT_EQ(Counted::releases, 1);

    // Reset and assignment drop what was held before.
    Referencer<Counted> a;
    a.Reset(new Counted);
    // Counting on from 1: this second Reset frees a's first object (2), b = a frees b's own (3),
    // and the move passes b's share to c without a release, leaving a and c as the two owners. The
    // last Clear frees their object (4).
    a.Reset(new Counted);
    EXPECT_EQ(Counted::releases, 2);
    Referencer<Counted> b;
    b.Reset(new Counted);
    b = a;
    EXPECT_EQ(Counted::releases, 3);
    Referencer<Counted> c(std::move(b));
    EXPECT_FALSE(b.HasHolder());
    EXPECT_EQ(c.UseCount(), 2);
    a.Clear();
    c.Clear();
    EXPECT_EQ(Counted::releases, 4);
}

TEST(Referencer, MisbehavingReleaseOfAGuardedTypeDoesNotDisturbTheOwner)
{
    FaultyFile::entered = 0;
    // Both objects live on the stack, which works because this Release never deletes. Two holders
    // share faulting and one has throwing, so the end of the scope enters Release twice, not three
    // times.
    FaultyFile faulting;
    FaultyFile throwing;
    throwing.throws = true;
    {
        Referencer<FaultyFile> first;
        first.Reset(&faulting);
        Referencer<FaultyFile> second(first);
        Referencer<FaultyFile> other;
        other.Reset(&throwing);
    }
    EXPECT_EQ(FaultyFile::entered, 2);
    // The thread is in good order: a fresh guarded call still works.
    EXPECT_EQ(GuardedCall([] { return 5; }), 5);
}

} // namespace
