// The value rows of the settings forms on real widgets: number frame layout and coupling, the volume
// frame's percentage, level menu and slot colours, and the combo-box volume frame.
#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVol.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <map>
#include <string>

namespace {

TColor TextColour(QLabel* label)
{
    return FromQColor(label->palette().color(QPalette::WindowText));
}

// Typing into a field the way a user does: the field's own change notification runs.
void Type(TNumEdit* field, const char* text)
{
    field->selectAll();
    QTest::keyClicks(field, QString::fromUtf8(text));
}

} // namespace

TEST(NumFrame, FieldLabelComesFromTheCaption)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Volume (dB)", "Volume"}, {"音量(dB)：", "音量"}, {"(dB)", "(dB)"}, {"Gain", "Gain"}, {"A  (b)", "A "},
    };
    for (auto [caption, label] : cases)
        EXPECT_EQ(FieldLabelOfCaption(caption), label) << caption;

    TNumFrame frame;
    frame.SetCaption(QStringLiteral("Volume (dB)"));
    EXPECT_EQ(frame.Prompt->text(), QStringLiteral("Volume (dB)"));
    EXPECT_EQ(frame.Caption(), QStringLiteral("Volume (dB)"));
    EXPECT_EQ(frame.ValueEdit->Label(), "Volume");
}

TEST(NumFrame, BoundsValueAndChangesReachFieldFaderAndRuler)
{
    TNumFrame frame;
    int changes = 0;
    frame.OnChange = [&] { ++changes; };
    frame.SetMin(-80);
    frame.SetMax(6);
    frame.SetDecimal(1);
    EXPECT_EQ(frame.Min(), -80);
    EXPECT_EQ(frame.Max(), 6);
    EXPECT_EQ(frame.Fader->GetMin(), -80);
    EXPECT_EQ(frame.Fader->GetMax(), 6);
    EXPECT_EQ(frame.Ruler->Min(), -80);
    EXPECT_EQ(frame.Ruler->Max(), 6);

    // Written by the program: field and fader move, nobody is told.
    frame.SetValue(-12.5);
    EXPECT_EQ(frame.ValueEdit->text(), QStringLiteral("-12.5"));
    EXPECT_DOUBLE_EQ(frame.Fader->Position(), -12.5);
    EXPECT_EQ(changes, 0);
    frame.SetValue(100);
    EXPECT_EQ(frame.Value(), 6);

    // Typed by the user: the fader follows and the frame reports the change.
    Type(frame.ValueEdit, "-3");
    EXPECT_GT(changes, 0);
    EXPECT_DOUBLE_EQ(frame.Value(), -3);
    EXPECT_DOUBLE_EQ(frame.Fader->Position(), -3);

    frame.SetLine(0.5);
    frame.SetPage(4);
    EXPECT_EQ(frame.Fader->Line(), 0.5);
    EXPECT_EQ(frame.Line(), 0.5);
    EXPECT_EQ(frame.Page(), 4);
    EXPECT_EQ(frame.Decimal(), 1);
}

TEST(NumFrame, WideningGrowsOnlyTheFaderAndRuler)
{
    TNumFrame frame;
    frame.show();
    const int promptWidth = frame.PromptWidth();
    const int valueWidth = frame.ValueWidth();
    const int faderWidth = frame.Fader->width();
    const int fieldLeft = frame.ValueEdit->x();
    frame.resize(frame.width() + 100, frame.height());
    EXPECT_EQ(frame.PromptWidth(), promptWidth);
    EXPECT_EQ(frame.ValueWidth(), valueWidth);
    EXPECT_EQ(frame.Fader->width(), faderWidth + 100);
    EXPECT_EQ(frame.Ruler->width(), faderWidth + 100);
    EXPECT_EQ(frame.Ruler->x(), frame.Fader->x());
    EXPECT_EQ(frame.ValueEdit->x(), fieldLeft + 100);

    // Explicit widths: prompt 150 and field 60 leave the fader the rest of 491 pixels less 10.
    frame.SetPromptWidth(150);
    frame.SetValueWidth(60);
    EXPECT_EQ(frame.Fader->x(), 155);
    EXPECT_EQ(frame.Fader->width(), 491 - 150 - 60 - 10);
    EXPECT_EQ(frame.ValueEdit->x(), 155 + frame.Fader->width() + 5);
    EXPECT_EQ(frame.ValueEdit->width(), 60);
    EXPECT_EQ(frame.Prompt->width(), 150);
}

TEST(NumFrame, EnabledReachesFieldPromptAndFader)
{
    TNumFrame frame;
    frame.SetEnabled(false);
    EXPECT_FALSE(frame.Enabled());
    EXPECT_FALSE(frame.ValueEdit->isEnabled());
    EXPECT_FALSE(frame.Prompt->isEnabled());
    EXPECT_FALSE(frame.Fader->GetEnabled());
    frame.SetEnabled(true);
    EXPECT_TRUE(frame.ValueEdit->isEnabled());
    EXPECT_TRUE(frame.Fader->GetEnabled());
}

TEST(VolFrame, PercentLabelShowsGainOrOff)
{
    TVolFrame frame;
    EXPECT_EQ(frame.Max(), 0);
    EXPECT_EQ(frame.Decimal(), 2);
    EXPECT_EQ(frame.height(), 41);
    frame.SetMin(-80);
    frame.MinIsOff = true;

    frame.SetValue(-80);
    EXPECT_EQ(frame.Volume(), 0);
    EXPECT_EQ(frame.PercentLabel->text(), QString::fromUtf8(FieldMessages[0]));
    EXPECT_EQ(TextColour(frame.PercentLabel), clRed);

    frame.SetValue(-6.02);
    EXPECT_EQ(frame.PercentLabel->text(), QStringLiteral("50.00%"));
    EXPECT_EQ(TextColour(frame.PercentLabel), clBlue);

    // Without MinIsOff the bottom of the range is a tiny gain, not silence.
    frame.MinIsOff = false;
    frame.SetValue(-80);
    EXPECT_NEAR(frame.Volume(), 1e-4, 1e-12);
    EXPECT_EQ(frame.PercentLabel->text(), QStringLiteral("0.01%"));

    // Gain in, decibels shown with two decimals.
    frame.SetVolume(0.25);
    EXPECT_EQ(frame.ValueEdit->text(), QStringLiteral("-12.04"));
    EXPECT_EQ(frame.PercentLabel->text(), QStringLiteral("25.00%"));

    // A percentage may be typed; the frame reports it and the label follows.
    int changes = 0;
    frame.OnChange = [&] { ++changes; };
    Type(frame.ValueEdit, "10%");
    EXPECT_GT(changes, 0);
    EXPECT_NEAR(frame.Value(), -20, 1e-9);
    EXPECT_EQ(frame.PercentLabel->text(), QStringLiteral("10.00%"));
}

TEST(VolFrame, LevelMenuShowsLevelsWithinTheRange)
{
    TVolFrame frame;
    frame.SetMin(-30);
    frame.UpdateMenu();
    std::map<int, bool> visible;
    for (const auto& entry : frame.LevelActions())
        visible[entry.tag] = entry.action->isVisible();
    EXPECT_FALSE(visible[2000]); // 6.02 dB above Max 0
    EXPECT_FALSE(visible[1500]);
    EXPECT_TRUE(visible[1000]);
    EXPECT_TRUE(visible[750]);
    EXPECT_TRUE(visible[50]);  // -26.02 dB
    EXPECT_FALSE(visible[25]); // -32.04 dB below Min
    EXPECT_FALSE(visible[10]);
    EXPECT_FALSE(visible[0]); // Off only with MinIsOff

    frame.MinIsOff = true;
    frame.SetMax(6.5);
    frame.UpdateMenu();
    EXPECT_TRUE(frame.ActionOff()->isVisible());
    EXPECT_TRUE(frame.LevelActions().front().action->isVisible());
    EXPECT_EQ(frame.LevelActions().front().action->text(), QStringLiteral("   6.02 dB  (200%)"));
    EXPECT_EQ(frame.ActionOff()->text(), QString::fromUtf8("关闭"));
    ASSERT_EQ(frame.LevelActions().size(), 12u);
}

TEST(VolFrame, ChoosingALevelSetsTheVolumeAndReports)
{
    TVolFrame frame;
    frame.SetMin(-60);
    frame.MinIsOff = true;
    int changes = 0;
    frame.OnChange = [&] { ++changes; };
    for (const auto& entry : frame.LevelActions())
        if (entry.tag == 500)
            entry.action->trigger();
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(frame.Volume(), 0.5, 1e-3);
    EXPECT_EQ(frame.PercentLabel->text(), QStringLiteral("50.00%"));

    frame.ActionOff()->trigger();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(frame.Value(), -60);
    EXPECT_EQ(frame.Volume(), 0);
}

TEST(VolFrame, PercentClickAndShortcutOpenTheMenu)
{
    TVolFrame frame;
    frame.show();
    frame.PercentClick();
    EXPECT_TRUE(frame.VolumeMenu->isVisible());
    frame.VolumeMenu->hide();
    EXPECT_EQ(frame.ActionMenu->shortcut(), QKeySequence(Qt::ALT | Qt::Key_V));
    frame.ActionMenu->trigger();
    EXPECT_TRUE(frame.VolumeMenu->isVisible());
    frame.VolumeMenu->hide();

    // The label sits under the field, follows its width and stays inside the frame.
    frame.SetValueWidth(70);
    EXPECT_EQ(frame.PercentLabel->x(), frame.ValueEdit->x());
    EXPECT_EQ(frame.PercentLabel->width(), 70);
    EXPECT_TRUE(frame.rect().contains(frame.PercentLabel->geometry()));
}

TEST(VolFrame, SlotShowsTheLevelColours)
{
    TVolFrame frame;
    frame.SetMin(-80);
    TBitmap bitmap(120, 4);
    TRect slot{0, 0, 120, 4};
    frame.VolumeFaderDrawSlot(bitmap.Canvas(), slot);
    const QImage& image = bitmap.Image();
    EXPECT_EQ(FromQRgb(image.pixel(0, 2)), RGB(0, 128, 0));
    // -20 dB sits at three quarters: bright green there.
    EXPECT_EQ(FromQRgb(image.pixel(90, 2)), RGB(0, 224, 0));
    // The last stripe comes close to the yellow of 0 dB.
    const TColor last = FromQRgb(image.pixel(119, 2));
    EXPECT_GT(GetRValue(last), 200);
    EXPECT_GT(GetGValue(last), 240);
    EXPECT_EQ(GetBValue(last), 0);

    // The fader paints its slot through the frame: at the left end of the slot, level green.
    frame.show();
    frame.SetValue(0);
    frame.Fader->Repaint();
    const QImage& surface = frame.Fader->Surface();
    const int slotLeft = frame.Fader->RegionRect(TFader::rgSlot).Left;
    EXPECT_EQ(FromQRgb(surface.pixel(slotLeft + 1, frame.Fader->height() / 2)), RGB(0, 128, 0));
}

TEST(VolumeFrame, DesignedControlsAndPercent)
{
    TVolumeFrame frame;
    EXPECT_EQ(frame.VolumeBox->count(), 6);
    EXPECT_EQ(frame.VolumeBox->currentText(), QStringLiteral("0.0"));
    EXPECT_EQ(frame.VolumeBox->Label(), "音量");
    EXPECT_EQ(frame.VolumeFader->GetMin(), -160);
    EXPECT_EQ(frame.VolumeFader->GetMax(), 20);
    EXPECT_EQ(frame.VolumeAxis->Min(), -160);
    EXPECT_EQ(frame.Value(), 0);
    EXPECT_EQ(frame.PercentLabel->text(), QStringLiteral("100.00%"));
    EXPECT_EQ(TextColour(frame.PercentLabel), ColorToRGB(clWindowText));

    int changes = 0;
    frame.OnChange = [&] { ++changes; };
    frame.VolumeBox->setEditText(QStringLiteral("-6.0206"));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(frame.PercentLabel->text(), QStringLiteral("50.00%"));

    frame.MinIsOff = true;
    frame.SetValue(-160);
    EXPECT_EQ(frame.Volume(), 0);
    EXPECT_EQ(frame.PercentLabel->text(), QString::fromUtf8(InterfaceText(Text::Off)));
    EXPECT_EQ(TextColour(frame.PercentLabel), clRed);
    EXPECT_TRUE(frame.PercentLabel->autoFillBackground());

    frame.SetVolume(2);
    EXPECT_NEAR(frame.Value(), 6.0, 1e-9); // one decimal in the box
}

TEST(VolumeFrame, SlotAndStretching)
{
    TVolumeFrame frame;
    TBitmap bitmap(180, 2);
    TRect slot{0, 0, 180, 2};
    frame.VolumeFaderDrawSlot(bitmap.Canvas(), slot);
    EXPECT_EQ(FromQRgb(bitmap.Image().pixel(0, 0)), RGB(0, 192, 0));
    // Yellow at 160/180 of the way: the stripe starting there shows it.
    const int yellowAt = 160;
    EXPECT_EQ(FromQRgb(bitmap.Image().pixel(yellowAt + 1, 0)), RGB(255, 255, 0));

    frame.show();
    frame.resize(frame.width() + 100, frame.height());
    EXPECT_EQ(frame.VolumeFader->width(), 360);
    EXPECT_EQ(frame.VolumeAxis->width(), 360);
    EXPECT_EQ(frame.VolumeBox->x(), 432);
    EXPECT_EQ(frame.PercentLabel->x(), 434);
}
