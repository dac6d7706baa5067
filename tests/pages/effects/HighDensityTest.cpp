// The equalizer's page on screens of ratios 1, 1.5 and 2 (the offscreen platform with several screens side by side),
// read from its picture as a user reads it: each band name under its fader, and apart from the next.
#include "PageFixtures.h"
#include "components/Fader.h"
#include "effects/EffectEqualizer.h"
#include "engine/Texts.h"
#include "pages/effects/FormEqualizer.h"
#include "tests/effects/EffectFixtures.h"
#include "tests/support/DensityScreens.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

using namespace EffectTest;
using namespace PageTest;

namespace {

// The device columns of area that hold ink (a pixel darker than mid grey), as first and last; -1 when none.
std::pair<int, int> Ink(const QImage& picture, const QRect& area)
{
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(picture.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

TEST_F(Pages, EqualizerBandNamesStandUnderTheirFadersApartAtEveryRatio)
{
    for (double ratio : {1.0, 1.5, 2.0}) {
        EffectPtr effect = Make(Text::Equalizer);
        Sbase::Page* page = effect->CreatePage();
        PageHost host(page);
        auto& form = FormOf<TEqualizerForm>(page);
        ASSERT_TRUE(SxTest::PutOnScreen(host.window, ratio)) << ratio;
        const QImage picture = form.grab().toImage();
        int lastInk = -1;
        for (int i = 0; i < EqualizerEffect::Bands; ++i) {
            const QRect label = form.BandLabel[i]->geometry();
            const auto [first, last] =
                Ink(picture, DeviceRect({label.left(), label.top(), label.right() + 1, label.bottom() + 1}, ratio));
            ASSERT_GE(first, 0) << "band " << i << " at " << ratio;
            const QRect fader = form.BandFader[i]->geometry();
            const double middle = (first + last + 1) / 2.0 / ratio;
            EXPECT_NEAR(middle, fader.x() + fader.width() / 2.0, 1.5) << "band " << i << " at " << ratio;
            if (i > 0) {
                EXPECT_GE(first - lastInk - 1, 4 * ratio) << "bands " << i - 1 << " and " << i << " at " << ratio;
            }
            lastInk = last;
        }
        page->Release();
    }
}
