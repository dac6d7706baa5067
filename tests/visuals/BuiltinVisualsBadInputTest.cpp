// Every built-in visual with damaged frames: NaN, infinite and huge samples and levels draw as clamped values,
// never crash and never write outside the surface, at sizes from one pixel up.
#include "BuiltinVisualsHarness.h"

#include <limits>

using namespace visualtest;

TEST(BuiltinVisuals, EveryBuiltVisualIsMadeByNameAndReportsItsRow)
{
    for (int i = 0; i < BuiltinVisualCount; ++i) {
        if (!BuiltinVisualBuilt(i))
            continue;
        // The catalogue's name, flags and factory must agree for each index; a visual left out of
        // the build is passed over.
        VisualPtr v = Create(BuiltinVisualName(i));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_STREQ(v->GetName(), BuiltinVisualName(i));
        EXPECT_EQ(v->GetAbilities(), BuiltinVisualFlags(i));
        // Visuals with settings have a page and write a blob that they read back.
        if (BuiltinVisualFlags(i) & Svp::VisualHasSettings) {
            Sbase::Page* page = v->CreatePage();
            ASSERT_NE(page, nullptr) << i;
            // The page is released by hand, since only the visual has an owning pointer.
            page->Release();
            const std::vector<uint8_t> blob = WrittenBlob(*v);
            EXPECT_TRUE(ReadBlob(*v, blob)) << i;
            // Writing again after reading must give the same bytes, so no setting is lost or
            // altered on the way through the blob.
            EXPECT_EQ(WrittenBlob(*v), blob) << i;
        } else {
            SXWriteConfig write;
            EXPECT_FALSE(v->WriteConfig(&write)) << i;
        }
    }
}

TEST(BuiltinVisuals, DamagedFramesStayInsideTheSurface)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Eight frames run over these six values, so frames 6 and 7 take NaN and infinity again.
    // Frames 3 and 7 are the still ones, with 1e30 and infinity.
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 3.0f};
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {2, 3}, {21, 5}, {61, 43}, {250, 120}};
    for (int i = 0; i < BuiltinVisualCount; ++i) {
        if (!BuiltinVisualBuilt(i))
            continue;
        for (const auto& size : sizes) {
            for (int selector : {1, 2, 3}) {
                // A new visual for each size and selector, so that damage kept from earlier frames
                // cannot carry over into the next combination.
                VisualPtr v = Create(BuiltinVisualName(i));
                Fit(*v, size.w, size.h, selector);
                Surface s(size.w, size.h);
                for (int frame = 0; frame < 8; ++frame) {
                    const float value = values[frame % std::size(values)];
                    // Every third sample stays good, and with two interleaved channels those fall
                    // on left and right in turn, so good and bad values meet within one frame.
                    for (size_t k = 0; k < s.samples.size(); ++k)
                        s.samples[k] = k % 3 ? value : 0.25f;
                    for (size_t k = 0; k < s.spectrum.size(); ++k)
                        s.spectrum[k] = k % 5 ? value : -20.0f;
                    s.Running(frame % 4 == 3 ? Svp::DataStill : Svp::DataRunning);
                    s.info.time = value;
                    s.Draw(*v);
                }
                // Drawing once more without data, with null sample and spectrum pointers, covers
                // whatever the visual kept from the damaged frames.
                s.Idle();
                s.Draw(*v);
                ASSERT_TRUE(s.GuardsIntact()) << BuiltinVisualName(i) << " " << size.w << "x" << size.h;
            }
        }
    }
}
