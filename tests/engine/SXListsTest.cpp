/*
 * Checks that the cue and info lists own copies of the strings put into them, and that cue
 * positions come out right after edits. Cues are built from borrowed string pointers, handed to a
 * list, and read back as position and name pairs. Pointer comparisons complement the text
 * comparisons: different pointers prove a separate copy, equal ones prove that an unchanged string
 * was kept. Refused calls are followed by checks that nothing changed.
 */
#include "engine/SXLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cue only borrows its strings; the casts merely fit the struct's non-const members. A null
// name is allowed here, to build a cue that the list must refuse.
Sap::Cue MakeCue(double position, const char* name, const char* text = "")
{
    return Sap::Cue{position, const_cast<char*>(name), const_cast<char*>(text)};
}

// Names are copied into strings, so a result stays comparable after the list changes. Order counts
// in the comparison; the cue's text is not part of it.
std::vector<std::pair<double, std::string>> Contents(SXCueList& list)
{
    std::vector<std::pair<double, std::string>> out;
    for (int i = 0; i < list.count; ++i)
        out.emplace_back(list.Get(i)->position, list.Get(i)->name);
    return out;
}

TEST(SXCueList, AddGrowsInStepsOfTwentyAndRefusesNamelessCues)
{
    SXCueList list;
    EXPECT_EQ(list.Capacity(), 0);
    Sap::Cue nameless = MakeCue(1.0, nullptr);
    EXPECT_FALSE(list.Add(&nameless));
    EXPECT_EQ(list.count, 0);

    // A missing text, unlike a missing name, is accepted and reads back as an empty string.
    Sap::Cue noText{2.0, const_cast<char*>("a"), nullptr};
    ASSERT_TRUE(list.Add(&noText));
    EXPECT_EQ(list.Capacity(), 20);
    EXPECT_STREQ(list.Get(0)->text, "");
    // Nineteen more cues bring the count to 20, filling the capacity exactly, so the next Add has
    // to grow the list.
    for (int i = 1; i < 20; ++i) {
        Sap::Cue cue = MakeCue(i, "c");
        ASSERT_TRUE(list.Add(&cue));
    }
    EXPECT_EQ(list.Capacity(), 20);
    // Adding a cue of the list itself while it grows must copy the original, not freed memory.
    ASSERT_TRUE(list.Add(list.Get(0)));
    EXPECT_EQ(list.Capacity(), 40);
    EXPECT_EQ(list.count, 21);
    EXPECT_STREQ(list.Get(20)->name, "a");
    EXPECT_NE(list.Get(20)->name, list.Get(0)->name);

    EXPECT_EQ(list.Get(-1), nullptr);
    // With 21 cues the last valid index is 20, so 21 is the first one past the end.
    EXPECT_EQ(list.Get(21), nullptr);
    EXPECT_FALSE(list.Delete(21));
    EXPECT_FALSE(list.SetPosition(-1, 0.0));
    Sap::Cue other = MakeCue(5.0, "x", "t");
    EXPECT_FALSE(list.Set(21, &other));
    EXPECT_FALSE(list.Set(0, &nameless));
    EXPECT_STREQ(list.Get(0)->name, "a");
}

TEST(SXCueList, SetKeepsAnEqualTextAndDeleteClosesTheGap)
{
    SXCueList list;
    Sap::Cue a = MakeCue(1.0, "a", "one"), b = MakeCue(2.0, "b"), c = MakeCue(3.0, "c");
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    const char* storedName = list.Get(0)->name;
    Sap::Cue moved = MakeCue(7.5, "a", "changed");
    ASSERT_TRUE(list.Set(0, &moved));
    EXPECT_EQ(list.Get(0)->name, storedName); // equal name: the first copy stays
    EXPECT_STREQ(list.Get(0)->text, "changed");
    EXPECT_DOUBLE_EQ(list.Get(0)->position, 7.5);

    // Deleting index 1 moves "c" down from index 2.
    ASSERT_TRUE(list.Delete(1));
    EXPECT_EQ(Contents(list), (std::vector<std::pair<double, std::string>>{{7.5, "a"}, {3.0, "c"}}));
}

TEST(SXCueList, RemoveInsertAndSort)
{
    SXCueList list;
    for (auto [position, name] : std::vector<std::pair<double, const char*>>{
             {9.99, "keep"}, {10.0, "gone1"}, {14.99, "gone2"}, {15.0, "back"}}) {
        Sap::Cue cue = MakeCue(position, name);
        list.Add(&cue);
    }
    // The range includes its start but not its end: 10.0 and 14.99 go, 9.99 stays, and 15.0 moves
    // back by the length to 10.0.
    list.RemoveRange(10.0, 5.0);
    EXPECT_EQ(Contents(list), (std::vector<std::pair<double, std::string>>{{9.99, "keep"}, {10.0, "back"}}));

    SXCueList shifted;
    Sap::Cue early = MakeCue(9.5, "early"), at = MakeCue(10.0, "at");
    shifted.Add(&early);
    shifted.Add(&at);
    // Without a list to insert, this only opens a gap: the cue exactly at 10.0 moves to 12.0, the
    // one at 9.5 stays.
    shifted.InsertRange(nullptr, 10.0, 2.0);
    EXPECT_EQ(Contents(shifted), (std::vector<std::pair<double, std::string>>{{9.5, "early"}, {12.0, "at"}}));

    // The inserted list's cues arrive shifted by the start; inserting a list into itself uses its old cues.
    shifted.InsertRange(&shifted, 1.0, 20.0);
    // Both old cues lie after 1.0 and move by 20, to 29.5 and 32.0. The copies use the positions
    // from before that move, 9.5 + 1 and 12.0 + 1, and are appended without sorting.
    EXPECT_EQ(Contents(shifted), (std::vector<std::pair<double, std::string>>{
                                     {29.5, "early"}, {32.0, "at"}, {10.5, "early"}, {13.0, "at"}}));

    SXCueList sorted;
    for (auto [position, name] : std::vector<std::pair<double, const char*>>{{3.0, "a"}, {1.0, "b"}, {1.0, "c"}}) {
        Sap::Cue cue = MakeCue(position, name);
        sorted.Add(&cue);
    }
    sorted.Sort();
    // Cues at equal positions keep the order in which they were added, so "b" stays ahead of "c".
    EXPECT_EQ(Contents(sorted), (std::vector<std::pair<double, std::string>>{{1.0, "b"}, {1.0, "c"}, {3.0, "a"}}));

    // Copied before the source is overwritten, so the old contents must survive in the copy.
    SXCueList copy(sorted);
    sorted = shifted;
    EXPECT_EQ(Contents(copy), (std::vector<std::pair<double, std::string>>{{1.0, "b"}, {1.0, "c"}, {3.0, "a"}}));
    EXPECT_EQ(Contents(sorted), Contents(shifted));
    EXPECT_NE(sorted.Get(0)->name, shifted.Get(0)->name);
}

TEST(SXInfoList, FieldsCopiesAndRange)
{
    SXInfoList info;
    EXPECT_EQ(info.Get(12), nullptr);
    EXPECT_EQ(info.Get(-1), nullptr);
    EXPECT_FALSE(info.Set(12, "x"));
    ASSERT_TRUE(info.Set(Sap::InfoDescription, "comment"));
    const char* first = info.Get(Sap::InfoDescription);
    ASSERT_TRUE(info.Set(Sap::InfoDescription, "comment"));
    // Setting an equal text keeps the stored string, so a pointer obtained earlier still matches.
    EXPECT_EQ(info.Get(Sap::InfoDescription), first);
    info.Set(Sap::InfoTitle, "title");

    Sap::InfoList& asInterface = info;
    SXInfoList copy(asInterface);
    EXPECT_STREQ(copy.Get(Sap::InfoTitle), "title");
    EXPECT_NE(copy.Get(Sap::InfoTitle), info.Get(Sap::InfoTitle));

    ASSERT_TRUE(info.Set(Sap::InfoDescription, nullptr));
    EXPECT_EQ(info.Get(Sap::InfoDescription), nullptr);
    // The copy still holds "comment" from its construction, so assignment must also clear fields
    // that are empty in the source.
    copy = info;
    EXPECT_EQ(copy.Get(Sap::InfoDescription), nullptr);
    EXPECT_STREQ(copy.Get(Sap::InfoTitle), "title");
}

TEST(SXCueList, AssignFromAnyCueListCopiesItsCues)
{
    SXCueList source;
    Sap::Cue a = MakeCue(1.0, "a", "one"), b = MakeCue(2.0, "b");
    source.Add(&a);
    source.Add(&b);
    SXCueList target;
    // The target starts with a cue of its own, to show that assigning replaces the contents and
    // does not append to them.
    Sap::Cue old = MakeCue(9.0, "old");
    target.Add(&old);

    Sap::CueList& asInterface = source;
    target.AssignFrom(asInterface);
    EXPECT_EQ(Contents(target), Contents(source));
    EXPECT_STREQ(target.At(0)->text, "one");
    EXPECT_NE(target.At(0)->name, source.At(0)->name);
    EXPECT_EQ(target.At(2), nullptr);

    target.AssignFrom(target); // assigning a list to itself keeps it
    EXPECT_EQ(Contents(target), Contents(source));
    target.Clear();
    EXPECT_EQ(target.count, 0);
    EXPECT_EQ(target.Get(0), nullptr);
}

} // namespace
