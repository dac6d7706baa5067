// Shows a sound window with a stereo sound, a selection and three cues on a real X server and keeps a picture
// of it for a person to look at. The strips must reach the screen exactly as they painted their back surfaces.
#include "display/AxisBox.h"
#include "display/DisplayColours.h"
#include "tests/display/SoundWindowFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cmath>

using namespace WindowFixtures;

namespace {

TEST(WaveViewScreenshot, AStereoSoundWithASelectionAndThreeCues)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";

    // Three seconds: a decaying tone on the left, a rising one on the right.
    auto sound = MakeSound(2, 132300, 44100, [](int64_t i, int c) {
        const double t = i / 44100.0;
        const double tone = std::sin(2 * M_PI * 3 * t) * std::sin(2 * M_PI * 220 * t);
        return static_cast<float>(c == 0 ? 0.9 * std::exp(-t) * tone : 0.3 * t * tone);
    });
    for (double at : {0.5, 1.5, 2.25}) {
        Sap::Cue cue{at, const_cast<char*>("cue"), const_cast<char*>("")};
        sound->Cues().Add(&cue);
    }
    sound->SetStart(33075);
    sound->SetFinish(77175);
    Window w(std::move(sound), 640, 360);
    w.view->setWindowTitle("take.wav");
    w.view->ShowCueLines(true);
    w.Settle();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }

    QImage shot = w.view->screen()->grabWindow(w.view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(SX_SHOT_PATH)) << SX_SHOT_PATH;

    auto differing = [&](TCustomControl* control) {
        const QImage& surface = control->Surface();
        const QPoint at = control->mapTo(w.view.data(), QPoint(0, 0));
        int n = 0;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x)
                n += (shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) != (surface.pixel(x, y) & 0xFFFFFF);
        return n;
    };
    EXPECT_EQ(differing(w.Box()), 0);
    EXPECT_EQ(differing(w.view->Overview()), 0);
    EXPECT_EQ(differing(w.view->Cues()), 0);
    EXPECT_EQ(differing(w.view->MainRuler()), 0);

    // The selection's background inside the band, the plain one outside, in both channel areas.
    TWaveBox* box = w.Box();
    const QPoint origin = box->mapTo(w.view.data(), QPoint(0, 0));
    const int inside = box->XOfSample(55000), outside = box->XOfSample(100000);
    EXPECT_EQ(FromQRgb(shot.pixel(origin.x() + inside, origin.y() + 2)), DisplayColours[dcSelectedBackground]);
    EXPECT_EQ(FromQRgb(shot.pixel(origin.x() + outside, origin.y() + 2)), DisplayColours[dcBackground]);
}

} // namespace
