// The mixer lines over table-driven cards: the playback and capture destinations with their master lines, volumes
// in percent of a control's range (an empty range included), mutes that are switches turned off, the input
// selection by one enumerated source, by capture switches of any number, or by an exclusive group, the forced
// single selection, and cards that fail, refuse or have nothing for a destination.
#include "playback/VolumeMixer.h"
#include "platform/mixer/FakeMixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace SxMixer;

// A card of the usual kind: playback elements with a master, a capture master and an enumerated input source.
FakeCard Hda()
{
    FakeCard card;
    card.name = "HDA Intel PCH with a very long product name";
    card.elements.push_back(VolumeElement("Master", Side::Playback, 0, 87, 87, true));
    card.elements.push_back(VolumeElement("PCM", Side::Playback, 0, 65535, 32768, true));
    card.elements.push_back(VolumeElement("Mic", Side::Playback, 0, 31, 0, false));
    card.elements.push_back(VolumeElement("Headphone", Side::Playback, 0, 87, 50, true, 1));
    card.elements.push_back(VolumeElement("Capture", Side::Capture, 0, 63, 63, true));
    card.elements.push_back(SourceElement("Input Source", {"Mic", "Line", "Internal Mic"}, 0));
    return card;
}

// A card whose capture sources each have a capture switch; `group` puts them into one exclusive group.
FakeCard Switched(int group)
{
    FakeCard card;
    card.name = "Switched";
    card.elements.push_back(VolumeElement("Capture", Side::Capture, 0, 15, 15, true));
    card.elements.push_back(VolumeElement("Mic", Side::Capture, 0, 15, 8, true));
    card.elements.push_back(VolumeElement("Line", Side::Capture, 0, 15, 4, false));
    card.elements.push_back(SwitchElement("CD", Side::Capture, false));
    for (FakeElement& e : card.elements) {
        if (e.info.name != "Capture")
            e.info.captureGroup = group;
    }
    return card;
}

int LineNamed(const VolumeMixer& mixer, const std::string& name)
{
    for (int i = 0; i < mixer.LineCount(); ++i) {
        if (mixer.Name(i) == name)
            return i;
    }
    return -1;
}

class MixerLines : public testing::Test {
protected:
    FakeMixerSystem system;
};

struct PercentCase {
    int64_t value;
    int64_t minimum;
    int64_t maximum;
    int percent;
};

TEST(MixerVolume, PercentOfTheRange)
{
    const PercentCase cases[] = {
        {32768, 0, 65535, 50}, {0, 0, 65535, 0},       {65535, 0, 65535, 100},
        {87, 0, 87, 100},      {0, -10, 10, 50},       {5, 5, 5, 0}, // an empty range: no division by zero
        {9, 10, 5, 0},         {70000, 0, 65535, 100},
    };
    for (const PercentCase& c : cases)
        EXPECT_EQ(VolumeMixer::Percent(c.value, c.minimum, c.maximum), c.percent)
            << c.value << " of " << c.minimum << ".." << c.maximum;
    EXPECT_EQ(VolumeMixer::ValueOf(50, 0, 65535), 32768);
    EXPECT_EQ(VolumeMixer::ValueOf(100, 0, 87), 87);
    EXPECT_EQ(VolumeMixer::ValueOf(0, -10, 10), -10);
    EXPECT_EQ(VolumeMixer::ValueOf(60, 5, 5), 5);
}

TEST_F(MixerLines, TheListNamesEveryCardAndIsEmptyWithoutOne)
{
    EXPECT_EQ(MixerList(system).Count(), 0);
    system.cards = {Hda(), Switched(-1)};
    const MixerList list(system);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.names[0], "HDA Intel PCH with a very long ");
    EXPECT_EQ(list.names[0].size(), 31u);
    EXPECT_EQ(list.names[1], "Switched");
}

TEST_F(MixerLines, PlaybackLinesWithTheMasterLast)
{
    system.cards = {Hda()};
    PlaybackMixer mixer(system);
    ASSERT_TRUE(mixer.Load(-3)); // a negative index is the first device
    EXPECT_EQ(mixer.DeviceIndex(), 0);
    EXPECT_TRUE(mixer.Master());
    ASSERT_EQ(mixer.LineCount(), 4);
    EXPECT_STREQ(mixer.Name(0), "PCM");
    EXPECT_STREQ(mixer.Name(1), "Mic");
    EXPECT_STREQ(mixer.Name(2), "Headphone");
    EXPECT_STREQ(mixer.Name(3), "Master");
    EXPECT_STREQ(mixer.ShortName(3), "Master");
    EXPECT_EQ(mixer.Name(4), nullptr);
    EXPECT_EQ(mixer.Name(-1), nullptr);
    EXPECT_EQ(mixer.FindComponent(ComponentSpeakers), 3);
    EXPECT_EQ(mixer.FindComponent(ComponentMicrophone), 1);
    EXPECT_EQ(mixer.FindComponent(ComponentWave), 0);
    EXPECT_EQ(mixer.FindComponent(ComponentCompactDisc), -1);
    EXPECT_EQ(mixer.Line(2)->volumeChannels, 1);
    EXPECT_EQ(mixer.Line(0)->volumeChannels, 2);
    // Loaded lines are not loaded again.
    EXPECT_FALSE(mixer.Load(0));
    // Every operation opens the card and closes it again.
    EXPECT_EQ(system.alive, 0);
}

TEST_F(MixerLines, VolumeOfHalfTheRangeIsFiftyPercentBothWays)
{
    system.cards = {Hda()};
    PlaybackMixer mixer(system);
    ASSERT_TRUE(mixer.Load(0));
    EXPECT_EQ(mixer.GetVolume(0), 50);
    EXPECT_EQ(mixer.GetVolume(3), 100);
    system.cards[0].elements[1].playback = {0, 0};
    ASSERT_TRUE(mixer.SetVolume(0, 50));
    EXPECT_EQ(system.cards[0].elements[1].playback, (std::vector<long>{32768, 32768}));
    EXPECT_EQ(mixer.GetVolume(0), 50);
    ASSERT_TRUE(mixer.SetVolume(3, 0));
    EXPECT_EQ(system.cards[0].elements[0].playback, (std::vector<long>{0, 0}));
    EXPECT_FALSE(mixer.SetVolume(7, 10));
}

TEST_F(MixerLines, AMuteIsASwitchTurnedOff)
{
    system.cards = {Hda()};
    PlaybackMixer mixer(system);
    ASSERT_TRUE(mixer.Load(0));
    ASSERT_TRUE(mixer.HasMute(1));
    EXPECT_TRUE(mixer.GetMute(1)); // its switch was off
    EXPECT_FALSE(mixer.GetMute(0));
    ASSERT_TRUE(mixer.SetMute(1, false));
    EXPECT_EQ(system.cards[0].elements[2].playbackOn, (std::vector<bool>{true, true}));
    EXPECT_FALSE(mixer.GetMute(1));
    ASSERT_TRUE(mixer.SetMute(3, true));
    EXPECT_EQ(system.cards[0].elements[0].playbackOn, (std::vector<bool>{false, false}));
    EXPECT_TRUE(mixer.GetMute(3));
}

TEST_F(MixerLines, OneEnumeratedSourceMakesASingleSelection)
{
    system.cards = {Hda()};
    RecordMixer mixer(system);
    ASSERT_TRUE(mixer.Load(0));
    // The items become lines of their own; the capture master comes last.
    ASSERT_EQ(mixer.LineCount(), 4);
    EXPECT_STREQ(mixer.Name(3), "Capture");
    EXPECT_EQ(mixer.GetVolume(3), 100);
    EXPECT_EQ(mixer.FindComponent(ComponentWaveIn), 3);
    const int mic = LineNamed(mixer, "Mic");
    const int line = LineNamed(mixer, "Line");
    const int internal = LineNamed(mixer, "Internal Mic");
    ASSERT_GE(mic, 0);
    ASSERT_GE(internal, 0);
    EXPECT_TRUE(mixer.IsSelectable(mic));
    EXPECT_FALSE(mixer.HasVolume(mic));
    EXPECT_EQ(mixer.GetVolume(mic), 0);
    EXPECT_FALSE(mixer.GetMute(mic));
    EXPECT_TRUE(mixer.Selection().singleSelect);
    EXPECT_EQ(mixer.Selection().count, 3);
    EXPECT_TRUE(mixer.IsOn(mic));
    EXPECT_FALSE(mixer.IsOn(line));

    ASSERT_TRUE(mixer.Select(internal, true));
    EXPECT_EQ(system.cards[0].elements[5].item, 2);
    EXPECT_TRUE(mixer.IsOn(internal));
    EXPECT_FALSE(mixer.IsOn(mic));
    // Selecting the input that is already selected changes nothing.
    system.cards[0].elements[5].item = 0;
    EXPECT_TRUE(mixer.Select(internal, true));
    EXPECT_EQ(system.cards[0].elements[5].item, 0);
}

TEST_F(MixerLines, CaptureSwitchesSelectAnyNumberOfInputsUnlessForcedToOne)
{
    system.cards = {Switched(-1)};
    RecordMixer mixer(system);
    mixer.exclusive = false;
    ASSERT_TRUE(mixer.Load(0));
    ASSERT_EQ(mixer.LineCount(), 4);
    EXPECT_FALSE(mixer.Selection().singleSelect);
    const int mic = LineNamed(mixer, "Mic");
    const int line = LineNamed(mixer, "Line");
    const int cd = LineNamed(mixer, "CD");
    EXPECT_TRUE(mixer.IsOn(mic));
    EXPECT_FALSE(mixer.IsOn(line));
    EXPECT_EQ(mixer.GetVolume(mic), 53); // 8 of 0..15
    EXPECT_FALSE(mixer.HasMute(mic));    // its switch is the selection
    ASSERT_TRUE(mixer.Select(line, true));
    EXPECT_TRUE(mixer.IsOn(mic));
    EXPECT_TRUE(mixer.IsOn(line));
    EXPECT_EQ(system.cards[0].elements[2].captureOn, (std::vector<bool>{true, true}));
    ASSERT_TRUE(mixer.Select(mic, false));
    EXPECT_EQ(system.cards[0].elements[1].captureOn, (std::vector<bool>{false, false}));

    // Forced to one input at a time (the default).
    mixer.exclusive = true;
    ASSERT_TRUE(mixer.Select(cd, true));
    EXPECT_TRUE(mixer.IsOn(cd));
    EXPECT_FALSE(mixer.IsOn(line));
    EXPECT_EQ(system.cards[0].elements[2].captureOn, (std::vector<bool>{false, false}));
    EXPECT_EQ(system.cards[0].elements[3].captureOn, (std::vector<bool>{true, true}));
}

TEST_F(MixerLines, AnExclusiveGroupOfCaptureSwitchesIsASingleSelection)
{
    system.cards = {Switched(1)};
    RecordMixer mixer(system);
    mixer.exclusive = false;
    ASSERT_TRUE(mixer.Load(0));
    EXPECT_TRUE(mixer.Selection().singleSelect);
    const int line = LineNamed(mixer, "Line");
    ASSERT_TRUE(mixer.Select(line, true));
    EXPECT_TRUE(mixer.IsOn(line));
    EXPECT_FALSE(mixer.IsOn(LineNamed(mixer, "Mic")));
}

TEST_F(MixerLines, ADestinationWithoutAVolumeOfItsOwnHasNoMasterLine)
{
    FakeCard card = Switched(-1);
    card.elements.erase(card.elements.begin()); // no "Capture"
    system.cards = {card};
    RecordMixer mixer(system);
    ASSERT_TRUE(mixer.Load(0));
    EXPECT_FALSE(mixer.Master());
    EXPECT_EQ(mixer.LineCount(), 3);
}

TEST_F(MixerLines, CardsThatFailRefuseOrHaveNothingForTheDestination)
{
    FakeCard playbackOnly;
    playbackOnly.name = "Playback only";
    playbackOnly.elements.push_back(VolumeElement("Master", Side::Playback, 0, 100, 30, true));
    playbackOnly.elements.push_back(VolumeElement("PCM", Side::Playback, 0, 100, 30, true));
    FakeCard refusing = Hda();
    refusing.opens = false;
    system.cards = {playbackOnly, refusing, Hda()};

    RecordMixer capture(system);
    EXPECT_FALSE(capture.Load(0));
    EXPECT_FALSE(capture.Loaded());
    EXPECT_EQ(capture.LineCount(), 0);
    // With Ctrl and Alt held the record mixer shows the playback destination.
    capture.speakers = true;
    ASSERT_TRUE(capture.Load(0));
    EXPECT_EQ(capture.LineCount(), 2);
    EXPECT_FALSE(capture.Load(0));

    PlaybackMixer refused(system);
    EXPECT_FALSE(refused.Load(1));
    EXPECT_FALSE(refused.SetVolume(0, 10));

    PlaybackMixer failing(system);
    ASSERT_TRUE(failing.Load(2));
    system.cards[2].failing = true;
    EXPECT_FALSE(failing.SetVolume(0, 10));
    EXPECT_EQ(failing.GetVolume(0), 50);
    EXPECT_FALSE(failing.SetMute(0, true));
    EXPECT_FALSE(failing.GetMute(0));
    failing.Clear();
    EXPECT_FALSE(failing.Loaded());
    EXPECT_EQ(failing.LineCount(), 0);
}

} // namespace
