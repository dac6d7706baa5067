// Shows a dialog with a fader row, a number field and a volume row on a real X server and keeps a picture
// of it for a person to look at. The self-drawn controls must reach the screen exactly as they painted
// their back surfaces.
#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVol.h"
#include "components/HDog.h"
#include "components/NumEdit.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

TEST(DialogScreenshot, ComponentRowsReachTheScreenAsPainted)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";

    THDog dialog;
    dialog.setWindowTitle("Components");
    dialog.SetClientSize(420, 190);

    TNumFrame row(&dialog);
    row.move(8, 8);
    row.SetCaption("Level (%):");
    row.SetMin(0);
    row.SetMax(100);
    row.SetValue(35);
    row.Fader->SetStripe(true);

    QLabel fieldPrompt("Length (s):", &dialog);
    fieldPrompt.setGeometry(8, 56, 100, 21);
    TNumEdit field(&dialog);
    field.setGeometry(113, 56, 80, 21);
    field.SetDecimal(2);
    field.SetMax(1000);
    field.SetValue(12.5);

    TVolFrame volume(&dialog);
    volume.move(8, 90);
    volume.SetCaption("Volume:");
    volume.SetMin(-48);
    volume.SetValue(-6);

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Let the window manager-less server settle and every control paint.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }

    QImage shot = dialog.screen()->grabWindow(dialog.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(SX_SHOT_PATH)) << SX_SHOT_PATH;
    EXPECT_EQ(shot.size(), dialog.size());

    // The faders and rulers on the screen are their back surfaces, pixel for pixel.
    auto sameAsSurface = [&](TCustomControl* control) {
        const QImage& surface = control->Surface();
        QPoint at = control->mapTo(&dialog, QPoint(0, 0));
        int differing = 0;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x)
                differing += (shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) != (surface.pixel(x, y) & 0xFFFFFF);
        return differing;
    };
    EXPECT_EQ(sameAsSurface(row.Fader), 0);
    EXPECT_EQ(sameAsSurface(row.Ruler), 0);
    EXPECT_EQ(sameAsSurface(volume.Fader), 0);

    QPoint fader = row.Fader->mapTo(&dialog, QPoint(0, 0));
    EXPECT_EQ(FromQRgb(shot.pixel(fader)), ColorToRGB(clBtnShadow)); // the sunken frame's corner
}

} // namespace
