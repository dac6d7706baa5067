// The mixer systems: ALSA on a machine without a sound card lists nothing and opens nothing, without complaint;
// the table-driven stand-in keeps its elements' states, lets one element of an exclusive capture group capture,
// and fails like an unplugged card; installing a system and restoring ALSA.
#include "platform/mixer/FakeMixer.h"
#include "platform/mixer/Mixer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace SxMixer;

TEST(AlsaMixer, WithoutASoundCardTheListIsEmptyAndNothingOpens)
{
    // With sound devices present the list could hold real cards, so the test is skipped there
    // instead of failing.
    if (std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has sound devices";
    auto alsa = MakeAlsaMixer();
    EXPECT_TRUE(alsa->Cards().empty());
    EXPECT_EQ(alsa->Open(0), nullptr);
    EXPECT_EQ(alsa->Open(-1), nullptr);
}

TEST(MixerSystems, AnInstalledSystemStandsInUntilItIsRemoved)
{
    FakeMixerSystem fake;
    fake.cards.push_back({"Fake card", {}});
    // Taken before the fake goes in, so the last check proves that removal brings back the very
    // same object, not a new one.
    MixerSystem& alsa = Mixers();
    SetMixerSystem(&fake);
    EXPECT_EQ(&Mixers(), &fake);
    EXPECT_EQ(Mixers().Cards(), std::vector<std::string>{"Fake card"});
    // The fake lives on this test's stack and Mixers() hands out its address, so it has to be
    // taken out before the test returns.
    SetMixerSystem(nullptr);
    EXPECT_EQ(&Mixers(), &alsa);
}

TEST(FakeMixer, KeepsTheStatesItIsGivenAndWrites)
{
    FakeMixerSystem fake;
    fake.cards.push_back({"Card",
                          {VolumeElement("Master", Side::Playback, 0, 87, 40, true),
                           SourceElement("Input Source", {"Mic", "Line"}, 1)}});
    auto card = fake.Open(0);
    ASSERT_NE(card, nullptr);
    // The count of open cards: opening adds one, destroying the card takes it away again.
    EXPECT_EQ(fake.alive, 1);
    ASSERT_EQ(card->ElementCount(), 2);
    ElementInfo info;
    ASSERT_TRUE(card->Element(0, info));
    EXPECT_EQ(info.name, "Master");
    EXPECT_EQ(info.playbackMax, 87);
    std::vector<long> values;
    ASSERT_TRUE(card->GetVolume(0, Side::Playback, values));
    // The single start value 40 fills both channels, and the one value 87 written below also
    // reaches both.
    EXPECT_EQ(values, (std::vector<long>{40, 40}));
    ASSERT_TRUE(card->SetVolume(0, Side::Playback, 87));
    EXPECT_EQ(fake.cards[0].elements[0].playback, (std::vector<long>{87, 87}));
    int item = -1;
    ASSERT_TRUE(card->GetItem(1, item));
    EXPECT_EQ(item, 1);
    // Two items give the indices 0 and 1, so 2 is refused; the element index 2 is one past the end
    // in the same way.
    EXPECT_FALSE(card->SetItem(1, 2));
    EXPECT_FALSE(card->Element(2, info));
    card.reset();
    EXPECT_EQ(fake.alive, 0);
}

TEST(FakeMixer, OneElementOfAnExclusiveGroupCaptures)
{
    FakeMixerSystem fake;
    FakeElement mic = SwitchElement("Mic", Side::Capture, true);
    FakeElement line = SwitchElement("Line", Side::Capture, false);
    mic.info.captureGroup = line.info.captureGroup = 1;
    // The elements are copied into the card here, so the results are read from fake.cards and not
    // from mic and line.
    fake.cards.push_back({"Card", {mic, line}});
    auto card = fake.Open(0);
    ASSERT_TRUE(card->SetSwitch(1, Side::Capture, true));
    // Only Line was written; Mic, on at the start, lost both its channels because it shares group
    // 1.
    EXPECT_EQ(fake.cards[0].elements[0].captureOn, (std::vector<bool>{false, false}));
    EXPECT_EQ(fake.cards[0].elements[1].captureOn, (std::vector<bool>{true, true}));
}

TEST(FakeMixer, FailsLikeACardThatWentAway)
{
    FakeMixerSystem fake;
    fake.cards.push_back({"Gone", {VolumeElement("PCM", Side::Playback, 0, 255, 1, true)}});
    // The false makes a listed card refuse to open, while index 2 below is no card at all.
    fake.cards.push_back({"Never", {}, false});
    EXPECT_EQ(fake.Open(1), nullptr);
    EXPECT_EQ(fake.Open(2), nullptr);
    auto card = fake.Open(0);
    // Set after the opening: an open card follows the system's current state, so its later reads
    // and writes fail.
    fake.cards[0].failing = true;
    std::vector<long> values;
    EXPECT_FALSE(card->GetVolume(0, Side::Playback, values));
    EXPECT_FALSE(card->SetSwitch(0, Side::Playback, false));
}

} // namespace
