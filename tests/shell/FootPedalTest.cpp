// The pedal assignment, tick by tick: button masks held for given numbers of 50 ms ticks, and the dialog driven
// by the fake device.
#include "platform/input/FakeJoystick.h"
#include "platform/input/Joystick.h"
#include "platform/ui/Color.h"
#include "shell/options/FormFootPedal.h"
#include "shell/options/PedalAssignment.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A mask held for a number of ticks.
using Hold = std::pair<uint8_t, int>;

struct Outcome {
    int step;
    uint32_t word;
    std::vector<std::pair<int, int>> assigned; // (pedal, tick number from 1)
    bool confirmed;
};

Outcome Assign(uint32_t settings, const std::vector<Hold>& holds)
{
    PedalAssignment a(settings);
    Outcome out{0, 0, {}, false};
    int tick = 0;
    for (const auto& [mask, ticks] : holds)
        for (int i = 0; i < ticks; ++i) {
            ++tick;
            const PedalAssignment::Tick t = a.Step(mask);
            if (t.Assigned >= 0)
                out.assigned.emplace_back(t.Assigned, tick);
            out.confirmed = out.confirmed || t.Confirmed;
        }
    out.step = a.Current();
    out.word = a.SettingsWord();
    return out;
}

TEST(PedalAssignment, HeldCombinationsAndLongWaitsAssignThePedals)
{
    // 20 ticks a second: a press is seen at its first tick, 1.2 s is 24 ticks after it.
    struct Case {
        const char* what;
        uint32_t settings;
        std::vector<Hold> holds;
        Outcome expected;
    } cases[] = {
        {"held for 1.0 s", 0x030201, {{1, 1 + 20}, {0, 5}}, {0, 0x030201, {}, false}},
        {"held for 1.2 s", 0, {{1, 1 + 24}}, {0, 0, {}, false}},
        {"held for 1.3 s", 0x030201, {{1, 1 + 26}}, {1, 0x030201, {{0, 26}}, false}},
        {"held on and on", 0, {{1, 1 + 400}}, {1, 0x000001, {{0, 26}}, false}},
        {"buttons together", 0, {{0x5, 30}}, {1, 0x000005, {{0, 26}}, false}},
        {"a change starts the hold again", 0, {{1, 20}, {3, 20}, {1, 20}}, {0, 0, {}, false}},
        // Nothing pressed: the play pedal waits for ever.
        {"no pedal at all", 0x030201, {{0, 2000}}, {0, 0x030201, {}, false}},
        // After the play pedal, five seconds up give the rewind pedal nothing, five more the fast pedal.
        {"long waits",
         0x030201,
         {{1, 26}, {0, 1 + 102}, {0, 102}},
         {3, 0x000001, {{0, 26}, {1, 26 + 103}, {2, 26 + 103 + 102}}, false}},
        // Five seconds are not more than five seconds.
        {"a wait of exactly five seconds", 0, {{1, 26}, {0, 1 + 101}}, {1, 0x000001, {{0, 26}}, false}},
        // Waiting counts only while every pedal is up; a press starts afresh.
        {"a press after a wait",
         0,
         {{1, 26}, {0, 60}, {2, 26}, {0, 1}, {4, 26}},
         {3, 0x040201, {{0, 26}, {1, 26 + 60 + 26}, {2, 26 + 60 + 26 + 1 + 26}}, false}},
        // All three taken: the play combination confirms, another combination does not.
        {"confirmed by play",
         0,
         {{1, 26}, {0, 1}, {2, 26}, {0, 1}, {4, 26}, {4, 5}, {1, 1}},
         {3, 0x040201, {{0, 26}, {1, 53}, {2, 80}}, true}},
        {"not by another",
         0,
         {{1, 26}, {0, 1}, {2, 26}, {0, 1}, {4, 26}, {2, 5}, {6, 5}},
         {3, 0x040201, {{0, 26}, {1, 53}, {2, 80}}, false}},
    };
    for (const Case& c : cases) {
        const Outcome got = Assign(c.settings, c.holds);
        EXPECT_EQ(got.step, c.expected.step) << c.what;
        EXPECT_EQ(got.word, c.expected.word) << c.what;
        EXPECT_EQ(got.assigned, c.expected.assigned) << c.what;
        EXPECT_EQ(got.confirmed, c.expected.confirmed) << c.what;
    }
}

class FootPedalForm : public testing::Test {
protected:
    FakeJoysticks fake;
    std::shared_ptr<FakeJoystickControls> pedal = fake.Attach();
    XInput input;
    XJoystick joystick{input, 0};

    void SetUp() override { joystick.Acquire(true); }

    void Ticks(TFootPedalForm& form, uint8_t mask, int n)
    {
        pedal->Mask = mask;
        for (int i = 0; i < n; ++i)
            form.TimerEvent();
    }
};

TEST_F(FootPedalForm, ThreeHeldPedalsWriteTheWordAndPlayConfirms)
{
    uint32_t word = 0x030201;
    TFootPedalForm form(nullptr, &word, &joystick);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("配置踏板"));
    EXPECT_FALSE(form.ButtonOk->isEnabled());
    Ticks(form, 0x8, 26);
    Ticks(form, 0, 1);
    EXPECT_EQ(form.Assignment().Current(), 1);
    EXPECT_EQ(word, 0x030201u) << "written only once all three are taken";
    Ticks(form, 0x4, 26);
    Ticks(form, 0, 1);
    Ticks(form, 0x6, 26);
    EXPECT_EQ(word, 0x060408u);
    EXPECT_TRUE(form.ButtonOk->isEnabled());
    Ticks(form, 0x6, 5);
    EXPECT_EQ(form.ModalResult(), mrNone);
    Ticks(form, 0x8, 1);
    EXPECT_EQ(form.ModalResult(), mrOk);
    // Once closing, ticks change nothing.
    const int polls = pedal->Polls;
    Ticks(form, 0, 3);
    EXPECT_EQ(pedal->Polls, polls);
}

TEST_F(FootPedalForm, CancelBeforeTheThirdPedalLeavesTheWord)
{
    uint32_t word = 0x030201;
    TFootPedalForm form(nullptr, &word, &joystick);
    Ticks(form, 0x8, 26);
    Ticks(form, 0, 1);
    Ticks(form, 0x4, 26);
    form.ButtonCancel->Click();
    EXPECT_EQ(form.ModalResult(), mrCancel);
    EXPECT_EQ(word, 0x030201u);
}

TEST_F(FootPedalForm, ADeviceThatDoesNotAnswerOrNoDeviceOnlyWaits)
{
    uint32_t word = 0;
    TFootPedalForm form(nullptr, &word, &joystick);
    pedal->Answering = false;
    Ticks(form, 0x1, 60);
    EXPECT_EQ(form.Assignment().Current(), 0);
    pedal->Answering = true;
    Ticks(form, 0x1, 26);
    EXPECT_EQ(form.Assignment().Current(), 1);

    TFootPedalForm none(nullptr, &word, nullptr);
    none.TimerEvent();
    EXPECT_EQ(none.Assignment().Current(), 0);
}

TEST_F(FootPedalForm, TheBoxesShowAssignedAndLiveButtons)
{
    uint32_t word = 0;
    TFootPedalForm form(nullptr, &word, &joystick);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Timer->stop();
    Ticks(form, 0x1, 26); // play = button 0
    Ticks(form, 0x6, 1);  // buttons 1 and 2 held for the rewind pedal
    QCoreApplication::processEvents();

    auto cells = [](TPedalBox* box) {
        const QImage& s = box->Surface();
        const int inner = 3, w = s.width() - 2 * inner, y = s.height() / 2;
        std::vector<TColor> colours;
        for (int j = 0; j < 4; ++j) {
            const int from = inner + j + (w - 3) * j / 4, to = inner + j + (w - 3) * (j + 1) / 4;
            colours.push_back(FromQRgb(s.pixel((from + to) / 2, y)) & 0xFFFFFF);
        }
        return colours;
    };
    EXPECT_EQ(cells(form.PlayBox), (std::vector<TColor>{clLime, clGreen, clGreen, clGreen}));
    EXPECT_EQ(cells(form.RewindBox), (std::vector<TColor>{clMaroon, clRed, clRed, clMaroon}));
    EXPECT_EQ(cells(form.FastBox), (std::vector<TColor>{clMaroon, clMaroon, clMaroon, clMaroon}));
    // The pulsing frame of the pedal being assigned is yellow, the others' black.
    const TColor rewindFrame = FromQRgb(form.RewindBox->Surface().pixel(1, 1)) & 0xFFFFFF;
    EXPECT_EQ(GetBValue(rewindFrame), 0);
    EXPECT_EQ(GetRValue(rewindFrame), GetGValue(rewindFrame));
    EXPECT_GE(GetRValue(rewindFrame), 0x80);
    EXPECT_EQ(FromQRgb(form.FastBox->Surface().pixel(1, 1)) & 0xFFFFFF, clBlack);
}

} // namespace
