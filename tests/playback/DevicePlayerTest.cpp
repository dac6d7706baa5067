// The document player on its own: the parts of every region mode, the order of parts with loops, reading forwards
// and backwards, the restarts of a short loop folded back into the part, and the map from output time to the
// document before and after a seek.
#include "PlaybackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PlaybackTest;

namespace {

constexpr int kRate = 100; // 3 s before the finish marker = 300 frames
// At 100 frames a second the sound lasts 10 s, so a time in these tests is the frame number
// divided by 100.
constexpr int64_t kLength = 1000;

// Half open: finish is the first frame that is not played, so equal ends mean an empty range.
struct Range {
    int64_t start;
    int64_t finish;
    bool operator==(const Range&) const = default;
};

// A mode with fewer than three parts answers the higher indexes with its last part, so parts is
// filled for all three. The view and given fields stay 0 where the mode does not depend on them.
struct PartCase {
    const char* name;
    int mode;
    int64_t cursor;
    int64_t view0, view1;
    int64_t given0, given1;
    bool reverse;
    Range parts[3];
};

// Lets a failed comparison print the frame numbers; it has to share the namespace of Range for the
// test library to find it.
std::ostream& operator<<(std::ostream& out, const Range& r)
{
    return out << "[" << r.start << ", " << r.finish << ")";
}

class Parts : public testing::TestWithParam<PartCase> {};

// The table also covers the fallbacks for a part that would be empty. In mode 3 a cursor at 1000
// has nothing after it, so the whole sound plays; in reverse a cursor at 0 gives [0, 600). In mode
// 2 a view of 300 to 500 lies inside the selection, so the parts reach to the ends of the sound
// instead.
TEST_P(Parts, FollowTheMarkersCursorViewAndRange)
{
    const PartCase c = GetParam();
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetStart(200);
    sound->SetFinish(600);
    sound->SetCursorPosition(c.cursor);
    TestWindow window(*sound);
    window.SetView(c.view0, c.view1);
    DevicePlayer player(window, c.mode, false, 0);
    // The given range counts in modes 9 and 10. In mode 9 the pair -1, -1 stands for the markers,
    // here 200 and 600.
    player.SetRange(c.given0, c.given1);
    // Direction is a property of the player that Part looks at when called: in mode 3 with the
    // cursor at 400 it turns [400, 600) into [200, 400).
    player.reverse.store(c.reverse ? 1 : 0);
    for (int part = 0; part < 3; ++part) {
        Range got{};
        player.Part(part, got.start, got.finish);
        EXPECT_EQ(got, c.parts[part]) << "part " << part;
    }
}

// S = 200, F = 600, L = 1000.
INSTANTIATE_TEST_SUITE_P(
    Modes, Parts,
    testing::Values(
        PartCase{"Whole", 0, 400, 100, 800, 0, 0, false, {{0, 1000}, {0, 1000}, {0, 1000}}},
        PartCase{"Selection", 1, 400, 100, 800, 0, 0, false, {{200, 600}, {200, 600}, {200, 600}}},
        PartCase{"Outside", 2, 400, 100, 800, 0, 0, false, {{100, 200}, {600, 800}, {600, 800}}},
        PartCase{"OutsideViewInsideSelection", 2, 400, 300, 500, 0, 0, false, {{0, 200}, {600, 1000}, {600, 1000}}},
        PartCase{"CursorToFinish", 3, 400, 0, 0, 0, 0, false, {{400, 600}, {400, 600}, {400, 600}}},
        PartCase{"CursorAfterFinish", 3, 700, 0, 0, 0, 0, false, {{700, 1000}, {700, 1000}, {700, 1000}}},
        PartCase{"CursorAtEnd", 3, 1000, 0, 0, 0, 0, false, {{0, 1000}, {0, 1000}, {0, 1000}}},
        PartCase{"CursorToFinishReverse", 3, 400, 0, 0, 0, 0, true, {{200, 400}, {200, 400}, {200, 400}}},
        PartCase{"CursorBeforeStartReverse", 3, 100, 0, 0, 0, 0, true, {{0, 100}, {0, 100}, {0, 100}}},
        PartCase{"CursorAtZeroReverse", 3, 0, 0, 0, 0, 0, true, {{0, 600}, {0, 600}, {0, 600}}},
        PartCase{"CursorToEnd", 4, 400, 0, 0, 0, 0, false, {{400, 1000}, {400, 1000}, {400, 1000}}},
        PartCase{"CursorToEndAtEnd", 4, 1000, 0, 0, 0, 0, false, {{0, 1000}, {0, 1000}, {0, 1000}}},
        PartCase{"CursorToEndReverse", 4, 400, 0, 0, 0, 0, true, {{0, 400}, {0, 400}, {0, 400}}},
        PartCase{"CursorToEndReverseAtZero", 4, 0, 0, 0, 0, 0, true, {{0, 600}, {0, 600}, {0, 600}}},
        PartCase{"View", 5, 400, 100, 800, 0, 0, false, {{100, 800}, {100, 800}, {100, 800}}},
        PartCase{"ViewToEnd", 6, 400, 100, 800, 0, 0, false, {{100, 1000}, {100, 1000}, {100, 1000}}},
        PartCase{"BeforeFinish", 7, 400, 0, 0, 0, 0, false, {{300, 600}, {300, 600}, {300, 600}}},
        PartCase{"IntroLoopOutro", 8, 400, 0, 0, 0, 0, false, {{0, 200}, {200, 600}, {600, 1000}}},
        PartCase{"Range", 9, 400, 0, 0, 50, 900, false, {{50, 900}, {50, 900}, {50, 900}}},
        PartCase{"RangeOfMarkers", 9, 400, 0, 0, -1, -1, false, {{200, 600}, {200, 600}, {200, 600}}},
        PartCase{"RangeExact", 10, 400, 0, 0, 50, 900, false, {{50, 900}, {50, 900}, {50, 900}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevicePlayerParts, BeforeFinishStopsAtTheStartOfTheSound)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetFinish(100);
    TestWindow window(*sound);
    DevicePlayer player(window, DevicePlayer::ModeBeforeFinish, false, 0);
    Range got{};
    // Three seconds before frame 100 would be frame -200, so the start is held at 0.
    player.Part(0, got.start, got.finish);
    EXPECT_EQ(got, (Range{0, 100}));
}

// loops counts only when loop is set, and 0 then means without end. With loop off, a count of 5
// still plays once.
struct SequenceCase {
    const char* name;
    int mode;
    bool loop;
    int loops;
    bool reverse;
    std::vector<int> parts; // the parts in playing order; a sequence of 40 means "does not end"
};

class Sequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, PlaysThePartsAsTheLoopSettingsSay)
{
    const SequenceCase c = GetParam();
    auto sound = RampDocument(kLength, 2, kRate);
    TestWindow window(*sound);
    DevicePlayer player(window, c.mode, c.loop, c.loops);
    player.reverse.store(c.reverse ? 1 : 0);
    std::vector<int> got;
    // Advance(true) enters the first part and Advance(false) each later one, until it answers
    // false. The cap of 40 keeps an endless sequence from hanging the test.
    for (bool more = player.Advance(true); more && got.size() < 40; more = player.Advance(false))
        got.push_back(player.PartIndex());
    EXPECT_EQ(got, c.parts);
}

// Fills up to the same 40 at which the test stops collecting, so an endless sequence compares
// equal; the two numbers must change together.
std::vector<int> Forever(std::vector<int> start, int repeat)
{
    while (start.size() < 40)
        start.push_back(repeat);
    return start;
}

// What repeats depends on the mode. Mode 2 repeats the pair, so two loops give 0, 1, 0, 1; mode 8
// repeats just the middle, so two loops give 0, 1, 1, 2. Reverse turns the order of the parts
// round and leaves the counts alone.
INSTANTIATE_TEST_SUITE_P(Loops, Sequence,
                         testing::Values(SequenceCase{"OnceWithoutLoop", 1, false, 5, false, {0}},
                                         SequenceCase{"ThreeTimes", 1, true, 3, false, {0, 0, 0}},
                                         SequenceCase{"Endless", 1, true, 0, false, Forever({}, 0)},
                                         SequenceCase{"OutsideOnce", 2, false, 0, false, {0, 1}},
                                         SequenceCase{"OutsideOnceReverse", 2, false, 0, true, {1, 0}},
                                         SequenceCase{"OutsideTwoPairs", 2, true, 2, false, {0, 1, 0, 1}},
                                         SequenceCase{"OutsideTwoPairsReverse", 2, true, 2, true, {1, 0, 1, 0}},
                                         SequenceCase{"IntroLoopOutroOnce", 8, false, 0, false, {0, 1, 2}},
                                         SequenceCase{"IntroLoopOutroTwice", 8, true, 2, false, {0, 1, 1, 2}},
                                         SequenceCase{"IntroLoopOutroTwiceReverse", 8, true, 2, true, {2, 1, 1, 0}},
                                         SequenceCase{"IntroLoopOutroEndless", 8, true, 0, false, Forever({0}, 1)},
                                         SequenceCase{"RangeExactNeverLoops", 10, true, 3, false, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the player to its end (or `limit` frames) and answers the left samples as frame numbers.
std::vector<int64_t> ReadFrames(DevicePlayer& player, int block, int64_t limit = 100000)
{
    std::vector<float> buffer(static_cast<size_t>(block) * 2);
    std::vector<int64_t> frames;
    // The limit is tested between blocks, so the result can be longer than asked by up to a block
    // less one frame.
    while (static_cast<int64_t>(frames.size()) < limit) {
        const int n = player.Read(buffer.data(), block);
        if (n <= 0)
            break;
        // Samples are interleaved in pairs, so 2 * i is the left one. Multiplying by 131072 undoes
        // the scale of the ramp, and rounding absorbs the float error.
        for (int i = 0; i < n; ++i)
            frames.push_back(std::llround(buffer[2 * i] * 131072.0f));
    }
    return frames;
}

std::vector<int64_t> Span(int64_t from, int64_t to) // from..to-1, or descending when from > to
{
    std::vector<int64_t> frames;
    if (from <= to) {
        for (int64_t i = from; i < to; ++i)
            frames.push_back(i);
    } else {
        // Going down, from is the exclusive end: Span(1000, 0) begins with 999 and ends with 0,
        // the exact mirror of Span(0, 1000).
        for (int64_t i = from; i > to; --i)
            frames.push_back(i - 1);
    }
    return frames;
}

TEST(DevicePlayerRead, AShortLoopRestartsInsideOneReadAndFoldsIntoThePart)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetStart(200);
    sound->SetFinish(300);
    TestWindow window(*sound);
    DevicePlayer player(window, DevicePlayer::ModeSelection, true, 3);
    std::vector<float> buffer(2 * 1000);
    // The buffer has room for 1000 frames, but three passes of 100 are all there is; the restarts
    // happen inside the call instead of ending it short.
    ASSERT_EQ(player.Read(buffer.data(), 1000), 300);
    std::vector<int64_t> expected;
    for (int pass = 0; pass < 3; ++pass) {
        auto span = Span(200, 300);
        expected.insert(expected.end(), span.begin(), span.end());
    }
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(std::llround(buffer[2 * i] * 131072.0f), expected[i]) << i;
    // Three passes leave a single record, so a time in it has to be wrapped by the length of the
    // part: 250 frames in are 50 into the third pass, which is frame 200 + 50.
    EXPECT_EQ(player.QueuedRecords(), 1u);
    // 2.5 passes in: frame 250.
    EXPECT_NEAR(player.DocumentTime(2.5), 2.5, 1e-9);
    // Here output and document time differ, which the check before cannot show: 25 frames in is
    // frame 225.
    EXPECT_NEAR(player.DocumentTime(0.25), 2.25, 1e-9);
    EXPECT_EQ(player.Read(buffer.data(), 1000), 0);
}

TEST(DevicePlayerRead, ReversePlaysEachPartFromItsFinishToItsStart)
{
    auto sound = RampDocument(kLength, 2, kRate);
    TestWindow window(*sound);
    DevicePlayer player(window, DevicePlayer::ModeIntroLoopOutro, false, 0);
    // The markers are set after the player was made, and they still divide the parts, as the
    // player takes them from the document when it needs them.
    sound->SetStart(200);
    sound->SetFinish(600);
    player.reverse.store(1);
    // Played from the last part to the first, each downwards, the three join into one unbroken
    // descent. A block of 333 does not line up with the part ends, so reads have to cross them.
    EXPECT_EQ(ReadFrames(player, 333), Span(1000, 0));
    // The document position of output time 0.5 s: 50 frames down from the end.
    EXPECT_NEAR(player.DocumentTime(9.95), 0.05, 1e-9);
}

TEST(DevicePlayerRead, OutsideTheSelectionSkipsIt)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetStart(200);
    sound->SetFinish(600);
    TestWindow window(*sound);
    window.SetView(100, 800);
    DevicePlayer player(window, DevicePlayer::ModeOutside, false, 0);
    auto expected = Span(100, 200);
    auto outro = Span(600, 800);
    expected.insert(expected.end(), outro.begin(), outro.end());
    // Blocks of 64 do not divide the 100 frames of the first part, so one read has to jump from
    // frame 199 to frame 600.
    EXPECT_EQ(ReadFrames(player, 64), expected);
    EXPECT_NEAR(player.DocumentTime(1.5), 6.5, 1e-9); // 100 frames of intro, then 50 into the outro
}

TEST(DevicePlayerRead, BeforeTheFirstReadTheDocumentTimeIsTheCursor)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetCursorPosition(420);
    TestWindow window(*sound);
    DevicePlayer player(window, DevicePlayer::ModeAll, false, 0);
    // Nothing has been read, so there is no record to map 3.0 s with; the answer is the cursor,
    // 420 / 100.
    EXPECT_DOUBLE_EQ(player.DocumentTime(3.0), 4.2);
}

TEST(DevicePlayerRead, AfterASeekReadingGoesOnWhereTheOutputTimeMapped)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetStart(100);
    sound->SetFinish(200);
    TestWindow window(*sound);
    DevicePlayer player(window, DevicePlayer::ModeIntroLoopOutro, true, 3);
    // Intro 100 frames, then the loop: output 1.5 s is the middle of the first loop pass.
    ASSERT_FALSE(ReadFrames(player, 100, 400).empty());
    player.SeekOutput(1.5);
    std::vector<float> buffer(2 * 10);
    // These 10 frames come off the 50 that were left of the first pass, hence the 40 in the sum
    // below.
    ASSERT_EQ(player.Read(buffer.data(), 10), 10);
    EXPECT_EQ(std::llround(buffer[0] * 131072.0f), 150);
    // The loop state of that moment: the rest of this pass, two more passes, then the outro.
    auto rest = ReadFrames(player, 128);
    EXPECT_EQ(rest.size(), 40u + 100 + 100 + 800);
}

TEST(DevicePlayerRead, AnEmptySelectionLoopedForEverIsEmptyAndEndsAtOnce)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetStart(300);
    sound->SetFinish(300);
    TestWindow window(*sound);
    DevicePlayer player(window, DevicePlayer::ModeSelection, true, 0);
    // An endless loop over no frames would never fill a buffer, so Read has to answer 0 at once
    // instead of starting the part again.
    EXPECT_TRUE(player.IsEmpty());
    std::vector<float> buffer(2 * 64);
    EXPECT_EQ(player.Read(buffer.data(), 64), 0);

    // The same markers do not matter in a mode that plays the whole sound.
    DevicePlayer whole(window, DevicePlayer::ModeAll, true, 0);
    EXPECT_FALSE(whole.IsEmpty());
}

// Crossed markers make a part that runs backwards; looped, it would start again for ever without a frame.
TEST(DevicePlayerRead, ALoopedPartThatRunsBackwardsPlaysTheWholeSound)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetStart(600);
    sound->SetFinish(200);
    TestWindow window(*sound);
    // Each of the two passes covers the whole sound, so 2000 frames come out although the markers
    // enclose 400.
    DevicePlayer twice(window, DevicePlayer::ModeSelection, true, 2);
    auto expected = Span(0, kLength);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(ReadFrames(twice, 256), expected);

    DevicePlayer endless(window, DevicePlayer::ModeSelection, true, 0);
    // This player never ends by itself, so the limit is what stops the reading.
    const auto frames = ReadFrames(endless, 256, 2500);
    ASSERT_GE(frames.size(), 2500u);
    // Only the first 2500 are compared, as the last block may run past them. The modulo expects
    // frame 0 again after frame 999.
    for (size_t i = 0; i < 2500; ++i)
        ASSERT_EQ(frames[i], static_cast<int64_t>(i % kLength)) << i;

    // Without a loop the backwards part ends playback, as before.
    DevicePlayer once(window, DevicePlayer::ModeSelection, false, 0);
    EXPECT_TRUE(ReadFrames(once, 256).empty());
}

TEST(DevicePlayerRead, TheMarkersMayMoveWhilePlaying)
{
    auto sound = RampDocument(kLength, 2, kRate);
    sound->SetStart(0);
    sound->SetFinish(500);
    TestWindow window(*sound);
    DevicePlayer player(window, DevicePlayer::ModeSelection, false, 0);
    std::vector<float> buffer(2 * 100);
    ASSERT_EQ(player.Read(buffer.data(), 100), 100);
    sound->SetFinish(150); // shrinks the part under the player
    // The part is looked up afresh in each read: 100 of the now 150 frames are gone, so 50 are
    // left and the read after it gets none.
    EXPECT_EQ(player.Read(buffer.data(), 100), 50);
    EXPECT_EQ(player.Read(buffer.data(), 100), 0);
}

} // namespace
