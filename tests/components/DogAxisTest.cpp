#include "components/DogAxis.h"

#include "components/Fader.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

bool IsTick(const QImage& image, int x, int y)
{
    return FromQRgb(image.pixel(x, y)) == clBlack;
}

TEST(DogAxis, DocksUnderItsFaderAndLinesUpWithTheTrack)
{
    QWidget form;
    TFader fader(&form);
    fader.setGeometry(10, 10, 216, 16);
    TDogAxis axis(&form);
    EXPECT_EQ(axis.size(), QSize(50, 16));
    axis.SetAssociate(&fader);
    EXPECT_EQ(axis.geometry(), QRect(10, 26, 216, 16));
    EXPECT_DOUBLE_EQ(axis.Min(), 0);
    EXPECT_DOUBLE_EQ(axis.Max(), 100);
    EXPECT_EQ(axis.EffectiveBorder(16), 22); // where the track of a 16-pixel fader begins

    axis.Repaint();
    QImage image = axis.Surface().copy();
    // Labelled ticks six pixels long at both ends of the 172-pixel ruler: x = 22 and 22 + 171.
    EXPECT_TRUE(IsTick(image, 22, 0));
    EXPECT_TRUE(IsTick(image, 22, 5));
    EXPECT_FALSE(IsTick(image, 22, 6));
    EXPECT_FALSE(IsTick(image, 21, 0));
    EXPECT_TRUE(IsTick(image, 193, 5));
    EXPECT_FALSE(IsTick(image, 196, 0));
    EXPECT_EQ(FromQRgb(image.pixel(2, 2)), ColorToRGB(clBtnFace));
    // Labels (smoothed text, so any ink) under the ticks, centred on the end ticks.
    auto inkIn = [&](int left, int right) {
        for (int y = 6; y < 16; ++y)
            for (int x = left; x < right; ++x)
                if (FromQRgb(image.pixel(x, y)) != ColorToRGB(clBtnFace))
                    return true;
        return false;
    };
    EXPECT_TRUE(inkIn(18, 27));   // "0"
    EXPECT_TRUE(inkIn(185, 202)); // "100"
    EXPECT_FALSE(inkIn(0, 15));
}

TEST(DogAxis, BorderBoundsAndRangeRules)
{
    TDogAxis axis;
    axis.SetBorder(25); // half the width: refused
    EXPECT_EQ(axis.Border(), 22);
    axis.SetBorder(24);
    EXPECT_EQ(axis.Border(), 24);
    axis.SetBorder(3);
    EXPECT_EQ(axis.EffectiveBorder(0), 3);

    axis.SetMax(10);
    axis.SetMin(20); // pulls Max along
    EXPECT_DOUBLE_EQ(axis.Max(), 20);
    axis.SetMax(-5); // pulls Min along
    EXPECT_DOUBLE_EQ(axis.Min(), -5);
    EXPECT_DOUBLE_EQ(axis.Max(), -5);
}

TEST(DogAxis, VerticalRulerDocksLeftOfItsFaderAndPaintsOnlyARange)
{
    QWidget form;
    TVFader fader(&form);
    fader.setGeometry(100, 20, 16, 120);
    fader.SetMin(-60);
    fader.SetMax(0);
    TDogYAxis axis(&form);
    EXPECT_EQ(axis.size(), QSize(30, 60));
    axis.Repaint();
    QImage blank = axis.Surface().copy();
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            ASSERT_EQ(FromQRgb(blank.pixel(x, y)), ColorToRGB(clBtnFace));

    axis.SetAssociate(&fader);
    EXPECT_EQ(axis.geometry(), QRect(70, 20, 30, 120));
    EXPECT_DOUBLE_EQ(axis.Min(), -60);
    EXPECT_DOUBLE_EQ(axis.Max(), 0);
    axis.Repaint();
    QImage image = axis.Surface().copy();
    // Ticks hang left from the right edge; the ends of the ruler are 22 pixels from top and bottom.
    EXPECT_TRUE(IsTick(image, 29, 22));       // Max at the top
    EXPECT_TRUE(IsTick(image, 29, 120 - 23)); // Min at the bottom
    EXPECT_FALSE(IsTick(image, 29, 10));
}

} // namespace
