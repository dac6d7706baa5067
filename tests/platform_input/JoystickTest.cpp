// The input layer: the evdev event records turned into the state record, the device search over a folder of
// nodes, and the joystick object over the fake provider the dialogs are tested with.
#include "platform/input/Joystick.h"
#include "platform/input/Evdev.h"
#include "platform/input/FakeJoystick.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

input_event Event(uint16_t type, uint16_t code, int32_t value)
{
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

std::vector<uint8_t> KeyBits(std::initializer_list<unsigned> codes)
{
    std::vector<uint8_t> bits(KEY_MAX / 8 + 1, 0);
    for (unsigned c : codes)
        bits[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    return bits;
}

TEST(Evdev, OnlyJoystickAndGamePadButtonsCountInCodeOrder)
{
    // Keyboard keys and mouse buttons are left out; the rest keeps ascending code order.
    auto bits = KeyBits({KEY_A, BTN_LEFT, BTN_TRIGGER_HAPPY1, BTN_SOUTH, BTN_TRIGGER, BTN_THUMB, BTN_0});
    EXPECT_EQ(JoystickButtons(bits.data(), bits.size()),
              (std::vector<uint16_t>{BTN_TRIGGER, BTN_THUMB, BTN_SOUTH, BTN_TRIGGER_HAPPY1}));
    auto keyboard = KeyBits({KEY_A, KEY_SPACE, BTN_LEFT});
    EXPECT_TRUE(JoystickButtons(keyboard.data(), keyboard.size()).empty());
}

TEST(Evdev, AxesScaleToTheRangeWithAThreeQuarterDeadZone)
{
    struct Case {
        int value, min, max;
        int32_t scaled;
    } cases[] = {
        {0, 0, 255, -10000},
        {255, 0, 255, 10000},
        {128, 0, 255, 0},
        {-32768, -32768, 32767, -10000},
        {0, -32768, 32767, 0},
        {24575, -32768, 32767, 0},    // 75 % of the way: still inside the dead zone
        {28672, -32768, 32767, 5000}, // 87.5 %: half way through the live band
        {-28673, -32768, 32767, -5000},
        {500, 0, 255, 10000}, // past the range
        {7, 7, 7, 0},         // an axis without a range
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ScaleAxis(c.value, c.min, c.max), c.scaled, 1) << c.value << " of " << c.min << ".." << c.max;
}

TEST(Evdev, EventRecordsDriveTheButtonBytes)
{
    EvdevState state;
    state.SetButtons({BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP, BTN_TOP2}); // the fifth has no byte
    state.SetAxisRange(0, 0, 255);
    state.SetAxisRange(1, 0, 255);

    struct Step {
        std::vector<input_event> events;
        uint8_t buttonsOnlyMask;
        uint8_t axisMask;
        bool needsSync;
    } steps[] = {
        {{Event(EV_KEY, BTN_TRIGGER, 1), Event(EV_SYN, SYN_REPORT, 0)}, 0x1, 0x1, false},
        {{Event(EV_KEY, BTN_TOP, 1), Event(EV_KEY, BTN_TOP2, 1), Event(EV_SYN, SYN_REPORT, 0)}, 0x9, 0x1, false},
        {{Event(EV_KEY, BTN_TRIGGER, 2)}, 0x9, 0x1, false}, // auto-repeat keeps it down
        {{Event(EV_KEY, BTN_TRIGGER, 0), Event(EV_KEY, BTN_THUMB, 1)}, 0xA, 0x2, false},
        {{Event(EV_KEY, KEY_A, 1)}, 0xA, 0x2, false}, // a key that is not one of the four
        // Lost events: what follows up to the next report is not trusted; the state must be read whole.
        {{Event(EV_SYN, SYN_DROPPED, 0), Event(EV_KEY, BTN_THUMB2, 1)}, 0xA, 0x2, true},
        {{Event(EV_SYN, SYN_REPORT, 0), Event(EV_KEY, BTN_THUMB2, 1)}, 0xE, 0x2, true},
    };
    int n = 0;
    for (const Step& step : steps) {
        for (const input_event& e : step.events)
            state.Apply(e);
        EXPECT_EQ(ButtonMask(state.State(true)), step.buttonsOnlyMask) << "step " << n;
        EXPECT_EQ(ButtonMask(state.State(false)), step.axisMask) << "step " << n;
        EXPECT_EQ(state.NeedsSync(), step.needsSync) << "step " << n;
        ++n;
    }

    // Reading the whole state replaces what the records said.
    auto pressed = KeyBits({BTN_THUMB2, KEY_B});
    state.SyncKeys(pressed.data(), pressed.size());
    state.SyncAxis(0, 255);
    state.Synced();
    EXPECT_FALSE(state.NeedsSync());
    JoystickState axis = state.State(false);
    EXPECT_EQ(ButtonMask(axis), 0);
    EXPECT_EQ(axis.X, 10000);
    EXPECT_EQ(axis.Y, -10000);
    EXPECT_EQ(ButtonMask(state.State(true)), 0x4);
    EXPECT_EQ(state.State(true).X, 0) << "the buttons-only form has no axes";

    state.Apply(Event(EV_ABS, ABS_Y, 128));
    EXPECT_EQ(state.State(false).Y, 0);
}

TEST(Evdev, NodesAreTakenByNumberAndNodesThatAreNotDevicesArePassedOver)
{
    const std::string folder = SxTest::ScratchPath("input");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EvdevJoysticks none(folder);
    try {
        none.Open(0);
        ADD_FAILURE() << "an empty folder has no joystick";
    } catch (const XError& e) {
        EXPECT_EQ(e.Result, kNoJoystick);
    }

    for (const char* name : {"event10", "event2", "event", "eventx", "mouse0", "event0"}) {
        const int fd = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    ASSERT_EQ(symlink("/dev/null", (folder + "/event3").c_str()), 0);
    EvdevJoysticks nodes(folder);
    EXPECT_EQ(nodes.Nodes(), (std::vector<std::string>{folder + "/event0", folder + "/event2", folder + "/event3",
                                                       folder + "/event10"}));
    // Plain files and a character device that is no input device answer no capabilities.
    try {
        nodes.Open(0);
        ADD_FAILURE() << "no node is a joystick";
    } catch (const XError& e) {
        EXPECT_EQ(e.Result, kNoJoystick);
    }

    EvdevJoysticks missing(folder + "/no-such-folder");
    EXPECT_TRUE(missing.Nodes().empty());
    EXPECT_THROW(missing.Open(0), XError);
}

TEST(Joystick, TheInstalledProviderGivesTheDevices)
{
    FakeJoysticks fake;
    auto first = fake.Attach();
    auto second = fake.Attach();
    XInput input;

    XJoystick pedal(input, 1);
    pedal.Acquire(true);
    EXPECT_TRUE(second->Acquired);
    EXPECT_TRUE(second->ButtonsOnly);
    EXPECT_FALSE(first->Acquired);

    second->Mask = 0xB;
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof(buffer));
    ASSERT_TRUE(pedal.GetState(buffer, sizeof(buffer)));
    const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(buffer)), 0) << "cleared, then the 12-byte record";

    // A device that stops answering leaves a cleared buffer and says so.
    second->Answering = false;
    std::memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_FALSE(pedal.GetState(buffer, 12));
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(buffer[12], 0xEE) << "nothing past the size given";

    // The axis form has two buttons and the axes.
    XJoystick stick(input, 0);
    stick.Acquire(false);
    first->Mask = 0xF;
    first->X = -10000;
    JoystickState state;
    ASSERT_TRUE(stick.GetState(&state, sizeof(state)));
    EXPECT_EQ(ButtonMask(state), 0x3);
    EXPECT_EQ(state.X, -10000);

    EXPECT_THROW(XJoystick(input, 2), XError);
    first->AcquireError = -13;
    try {
        stick.Acquire(true);
        ADD_FAILURE() << "acquire was refused";
    } catch (const XError& e) {
        EXPECT_EQ(e.Result, -13);
    }
}

TEST(Joystick, WithoutAProviderTheSystemDevicesAreAsked)
{
    // Whatever this machine has, the answer is a device or the no-joystick error, never a crash.
    XInput input;
    try {
        XJoystick joystick(input, 0);
        joystick.Acquire(true);
        JoystickState state;
        joystick.GetState(&state, sizeof(state));
    } catch (const XError& e) {
        EXPECT_NE(e.Result, 0);
    }
}

} // namespace
