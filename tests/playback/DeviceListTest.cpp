// The device lists over the clocked devices and a table of devices: the default alias entry and the device itself,
// names numbered by place, the default entry taking the description of the device it stands for, and the
// capability probes of the diagnostics report, also for a device that cannot be opened.
#include "RecordFixtures.h"

#include "playback/DeviceList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace RecordTest;

namespace {

SxAudio::DeviceId Id(uint8_t n)
{
    SxAudio::DeviceId id;
    id.bytes[0] = n;
    return id;
}

// Devices from a table; the default stands for the entry the test chooses.
class TableBackend : public SxAudio::AudioBackend {
public:
    const char* Name() const override { return "table"; }
    std::vector<SxAudio::DeviceEntry> Outputs() override { return outputs; }
    std::vector<SxAudio::DeviceEntry> Inputs() override { return {}; }
    std::unique_ptr<SxAudio::OutputDevice> OpenOutput(const SxAudio::DeviceId&, std::string&) override
    {
        return nullptr;
    }
    std::unique_ptr<SxAudio::InputDevice> OpenInput(const SxAudio::DeviceId&, std::string&) override { return nullptr; }
    bool DefaultDevice(bool output, SxAudio::DeviceId& id) override
    {
        id = defaultId;
        return hasDefault;
    }
    void Rescan() override { ++rescans; }

    std::vector<SxAudio::DeviceEntry> outputs;
    SxAudio::DeviceId defaultId;
    bool hasDefault = true;
    int rescans = 0;
};

struct ListCase {
    const char* name;
    bool loopback;
    bool output;
    const char* description;
};

class OneDevice : public testing::TestWithParam<ListCase> {};

// The default entry stands for the one device, which is listed once: by its name in the program's language.
TEST_P(OneDevice, IsListedOnceAsTheDefaultEntry)
{
    const ListCase c = GetParam();
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedOptions options;
    options.loopback = c.loopback;
    SxAudio::ClockedBackend backend(clock, options);
    std::unique_ptr<DeviceList> list;
    if (c.output)
        list = std::make_unique<DeviceListPlayback>(backend);
    else
        list = std::make_unique<DeviceListRecord>(backend);
    ASSERT_EQ(list->Count(), 1);
    const OSDeviceInfo* alias = list->Item(0);
    EXPECT_EQ(alias->name, "1. ");
    EXPECT_EQ(alias->id, SxAudio::DeviceId{});
    EXPECT_EQ(alias->description, c.description); // the real device's, as the default resolves to it
    EXPECT_EQ(alias->module, "sonatrix");
    EXPECT_EQ(list->Item(1), nullptr);
    EXPECT_EQ(list->Item(-1), nullptr);
    EXPECT_EQ(MatchDeviceEntry(*list, c.description), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, OneDevice,
                         testing::Values(ListCase{"NullPlayback", false, true, "空输出设备"},
                                         ListCase{"NullRecord", false, false, "空输入设备"},
                                         ListCase{"LoopbackPlayback", true, true, "环回输出设备"},
                                         ListCase{"LoopbackRecord", true, false, "环回输入设备"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceLists, TheDefaultEntryTakesTheDescriptionOfTheDeviceItStandsFor)
{
    TableBackend backend;
    backend.outputs = {{SxAudio::DeviceId{}, "Primary", "alsa"},
                       {Id(1), "Card one", "alsa"},
                       {Id(2), "Card two", "alsa"},
                       {Id(3), "Card three", "jack"}};
    backend.defaultId = Id(3);
    DeviceListPlayback list(backend);
    EXPECT_EQ(backend.rescans, 1);
    // Card three is listed once: as the default entry, first, with its driver.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(0)->name, "1. Primary");
    EXPECT_EQ(list.Item(0)->description, "Card three");
    EXPECT_EQ(list.Item(0)->module, "jack");
    EXPECT_EQ(list.Item(0)->id, SxAudio::DeviceId{});
    EXPECT_EQ(list.Item(1)->name, "2. Card one");
    EXPECT_EQ(list.Item(2)->name, "3. Card two");
    EXPECT_EQ(list.Item(2)->id, Id(2));
    EXPECT_EQ(MatchDeviceEntry(list, "Card three"), 0);
    EXPECT_EQ(MatchDeviceEntry(list, ""), 0);
}

TEST(DeviceLists, WithoutAnAnswerOrWithOneEntryTheDefaultKeepsAnEmptyDescription)
{
    TableBackend unknown;
    unknown.outputs = {{SxAudio::DeviceId{}, "Primary", "alsa"}, {Id(1), "Card one", "alsa"}};
    unknown.hasDefault = false;
    EXPECT_EQ(DeviceListPlayback(unknown).Item(0)->description, "");

    TableBackend single;
    single.outputs = {{SxAudio::DeviceId{}, "Primary", "alsa"}};
    single.defaultId = Id(1);
    DeviceListPlayback list(single);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0)->description, "");

    TableBackend none;
    EXPECT_EQ(DeviceListRecord(none).Count(), 0);
}

struct ProbeCase {
    const char* name;
    int maxRate;
    int refusedBits;
    bool emulated;
    int playbackRate;
    int mask;
};

class CapabilityProbes : public testing::TestWithParam<ProbeCase> {};

TEST_P(CapabilityProbes, AnswerWhatTheDeviceTakes)
{
    const ProbeCase c = GetParam();
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedOptions options;
    options.maxRate = c.maxRate;
    options.emulated = c.emulated;
    SxAudio::ClockedBackend backend(clock, options);
    if (c.refusedBits)
        backend.RefuseBits(c.refusedBits);
    const DeviceListPlayback outputs(backend);
    const DeviceListRecord inputs(backend);
    bool certified = false;
    bool emulated = !c.emulated;
    EXPECT_EQ(PlaybackDeviceCaps(backend, *outputs.Item(0), certified, emulated), c.playbackRate);
    EXPECT_TRUE(certified);
    EXPECT_EQ(emulated, c.emulated);
    certified = false;
    EXPECT_EQ(CaptureDeviceCaps(backend, *inputs.Item(0), certified, emulated), c.mask);
    EXPECT_TRUE(certified);
}

// Bits in table order: 44100 (16, 24, 32), 48000, 88200, 96000, 192000.
INSTANTIATE_TEST_SUITE_P(Devices, CapabilityProbes,
                         testing::Values(ProbeCase{"Everything", 192000, 0, false, 192000, 0x7FFF},
                                         ProbeCase{"UpTo96k", 96000, 0, false, 96000, 0x0FFF},
                                         ProbeCase{"No24Bits", 192000, 24, false, 192000, 0x7FFF & ~0x2492},
                                         ProbeCase{"EmulatedOnly", 192000, 0, true, 192000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceLists, ADeviceThatCannotBeOpenedGivesNothing)
{
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend(clock, {});
    const DeviceListPlayback outputs(backend);
    const DeviceListRecord inputs(backend);
    backend.Disconnect();
    bool certified = false;
    bool emulated = false;
    EXPECT_EQ(PlaybackDeviceCaps(backend, *outputs.Item(0), certified, emulated), 0);
    EXPECT_EQ(CaptureDeviceCaps(backend, *inputs.Item(0), certified, emulated), 0);
}

} // namespace

// The stored description chooses an entry: exactly, else by its text from the fourth character on (a card that came
// back under another number), never for names of three characters or fewer.
TEST(DeviceLists, ADescriptionMatchesExactlyThenFromItsFourthCharacter)
{
    TableBackend backend;
    backend.outputs = {{SxAudio::DeviceId{}, "", "alsa"},
                       {Id(1), "1: USB Audio", "alsa"},
                       {Id(2), "2: USB Audio", "alsa"},
                       {Id(3), "abc", "alsa"},
                       {Id(4), "Speakers", "alsa"}};
    backend.hasDefault = false;
    DeviceListPlayback list(backend);
    const struct {
        const char* wanted;
        int entry;
    } cases[] = {
        {"", 0},    {"2: USB Audio", 2}, {"7: USB Audio", 1}, // the first that agrees from the fourth on
        {"abc", 3}, {"xbc", -1},         {"Xyzakers", 4},     {"Headphones", -1}, {"1: USB", -1}, {"Spe", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchDeviceEntry(list, c.wanted), c.entry) << c.wanted;
    TableBackend none;
    EXPECT_EQ(MatchDeviceEntry(DeviceListPlayback(none), ""), -1);
}
