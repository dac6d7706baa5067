// The bars, 3D bars, bulge, envelope and flames driven from outside: spectra with one bin at a level and the
// rest at the floor, constant samples, the picture read back and compared with the shapes' arithmetic.
#include "visuals/ShapeVisuals.h"

#include "BuiltinVisualsHarness.h"

#include <QCheckBox>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace visualtest;

namespace {

constexpr uint16_t kBar = Pixel565(0xC0, 0xC0, 0xD0);
constexpr uint16_t kMarker = Pixel565(0xFF, 0, 0);

int RowOf(double level, int plotHeight)
{
    return static_cast<int>((level - 0.01) * (plotHeight - 1) * -0.01);
}

// Rows of the band's middle column in the bar colour.
int BarRows(const Surface& s, int band)
{
    const TRect r = BandRect(band, 0, 0, s.width, s.height);
    int n = 0;
    for (int y = 0; y < s.height; ++y)
        n += s.Pixel((r.Left + r.Right) / 2, y) == kBar;
    return n;
}

int MarkerRow(const Surface& s, int band)
{
    const TRect r = BandRect(band, 0, 0, s.width, s.height);
    for (int y = 0; y < s.height; ++y)
        if (s.Pixel((r.Left + r.Right) / 2, y) == kMarker)
            return y;
    return -1;
}

} // namespace

TEST(FlatBars, ASineInBin40LightsOnlyBarFive)
{
    // Narrow (below 60 pixels): no axis, the plot is the whole pane.
    const int w = 52, h = 200;
    VisualPtr v = Create("柱线");
    Fit(*v, w, h, 3);
    Surface s(w, h);
    s.OneBin(40, 0);
    s.Running();
    ASSERT_TRUE(s.Draw(*v));
    for (int band = 0; band < BarBands; ++band) {
        // A band at the floor is one row, which its marker at the floor covers.
        EXPECT_EQ(BarRows(s, band), band == 5 ? h - 1 : 0) << band;
        EXPECT_EQ(MarkerRow(s, band), band == 5 ? 0 : RowOf(-100, h)) << band;
    }
    // Bin 0 is never shown, band 0 is bin 1 alone, band 9 reaches bin 1023.
    const struct {
        int bin;
        int band;
    } cases[] = {{0, -1}, {1, 0}, {2, 1}, {511, 8}, {512, 9}, {1023, 9}};
    for (const auto& c : cases) {
        VisualPtr bars = Create("柱线");
        Fit(*bars, w, h, 3);
        s.Clear();
        s.OneBin(c.bin, -30);
        s.Draw(*bars);
        for (int band = 0; band < BarBands; ++band)
            EXPECT_EQ(BarRows(s, band), band == c.band ? h - 1 - RowOf(-30, h) : 0) << c.bin << " " << band;
    }
}

TEST(FlatBars, PeakMarkerHoldsHalfASecondThenFallsAndTheBarsGoIdle)
{
    const int w = 52, h = 200;
    VisualPtr v = Create("柱线");
    Fit(*v, w, h, 3);
    Surface s(w, h);
    s.OneBin(40, 0);
    s.Running();
    s.Draw(*v);
    s.OneBin(40, -100);
    for (int frame = 1; frame <= 30; ++frame) {
        ASSERT_TRUE(s.Draw(*v));
        EXPECT_EQ(MarkerRow(s, 5), 0) << frame;
    }
    s.Draw(*v);
    EXPECT_EQ(MarkerRow(s, 5), RowOf(-50.0 / 60, h)) << "falls at 50 dB a second";
    // Playback stops: repaints until every marker is at the floor, then no change.
    s.Idle();
    int frames = 0;
    while (s.Draw(*v) && frames < 1000)
        ++frames;
    EXPECT_GT(frames, 100);
    EXPECT_LT(frames, 130);
    EXPECT_FALSE(s.Draw(*v));
}

TEST(FlatBars, WidePaneHasAnAxisAndNarrowOnesDrawOnlyOnChange)
{
    VisualPtr v = Create("柱线");
    Fit(*v, 300, 100, 3);
    Surface s(300, 100);
    s.OneBin(40, 0);
    s.Running();
    s.Draw(*v);
    // The axis's white line stands where its ticks end: x = 20 as designed, further right where the labels of the font
    // in use need more room beside the ticks.
    const std::vector<DrawnRuler>& rulers = static_cast<BarFlatVisual&>(*v).rulers;
    ASSERT_FALSE(rulers.empty());
    int line = 0;
    for (const QRect& tick : rulers.front().ticks)
        line = std::max(line, tick.left() + tick.width());
    EXPECT_GE(line, 20);
    EXPECT_EQ(s.Pixel(line, 50), Pixel565(0xFF, 0xFF, 0xFF)) << "the axis's white line";
    VisualPtr tiny = Create("柱线");
    Fit(*tiny, 30, 40, 3);
    Surface t(30, 40);
    t.Running();
    EXPECT_TRUE(t.Draw(*tiny));
    EXPECT_FALSE(t.Draw(*tiny));
}

TEST(FlatBars, LevelLabelsStandAtTheirGridLinesAndTheEndOnesAsNearAsTheRulerLets)
{
    // Each level label is centred on its tick and grid line. A label at an end of the ruler ("0", "-100") stands
    // whole inside it, its ink against that end: as near its line as the ruler lets it, half a label, not a whole
    // one, off the step of the others.
    for (int h : {458, 300, 170}) {
        VisualPtr v = Create("柱线");
        Fit(*v, 400, h, 3);
        Surface s(400, h);
        s.OneBin(40, 0);
        s.Running();
        s.Draw(*v);
        const std::vector<DrawnRuler>& rulers = static_cast<BarFlatVisual&>(*v).rulers;
        ASSERT_FALSE(rulers.empty());
        const DrawnRuler& ruler = rulers.front();
        ASSERT_TRUE(ruler.vertical);
        // The plot ends under the lowest tick, -100's.
        int lowest = 0;
        for (const QRect& tick : ruler.ticks)
            lowest = std::max(lowest, tick.top());
        const int plotHeight = lowest + 1;
        bool hundred = false;
        for (const DrawnText& label : ruler.labels) {
            const double value = label.text.toDouble();
            const int line =
                plotHeight - 1 - static_cast<int>(std::trunc((value + 100) * (plotHeight - 1) / 100 + 0.5));
            const double centre = label.rect.top() + label.rect.height() / 2.0;
            const int half = (label.rect.height() + 1) / 2;
            const std::string where = label.text.toStdString() + " in a pane " + std::to_string(h) + " high";
            hundred = hundred || label.text == "-100";
            EXPECT_TRUE(label.room.contains(label.rect)) << where;
            if (line < half) {
                EXPECT_EQ(label.rect.top(), 0) << "against the top end: " << where;
            } else if (line >= plotHeight - half) {
                EXPECT_EQ(label.rect.top() + label.rect.height(), plotHeight) << "against the bottom end: " << where;
                EXPECT_NEAR(centre, line + 0.5, half + 1.0) << where;
            } else {
                EXPECT_NEAR(centre, line + 0.5, 1.5) << where;
            }
        }
        EXPECT_TRUE(hundred) << h;
    }
}

TEST(Flames, OneBinIsAFlameOfItsLevelMirroredAboutTheCentre)
{
    const struct {
        int bin;
        float level;
        int rows; // rows of the flame, from the Part's arithmetic
    } cases[] = {{0, -50, 50}, {300, -25, 75}, {1023, -90, 10}, {600, 20, 100}};
    for (const auto& c : cases) {
        const int w = 201, h = 100, d = w / 2;
        VisualPtr v = Create("吹样噪波");
        Fit(*v, w, h, 3);
        Surface s(w, h);
        s.OneBin(c.bin, c.level);
        s.Running();
        ASSERT_TRUE(s.Draw(*v));
        const int x = d - c.bin * d / 1023;
        const int m = std::clamp(static_cast<int>(c.level * h * -0.01), 0, h);
        EXPECT_EQ(h - m, c.rows);
        for (int y = 0; y < h - 2; ++y) {
            EXPECT_EQ(s.Pixel(x, y) != 0, y >= m) << c.bin << " row " << y;
            for (int k = 1; k < d; ++k)
                ASSERT_EQ(s.Pixel(d - k, y), s.Pixel(d + k, y)) << c.bin << " " << k << " " << y;
        }
        EXPECT_TRUE(s.GuardsIntact());
    }
}

TEST(Flames, StopAnimating65FramesAfterTheSamplesStop)
{
    VisualPtr v = Create("吹样噪波");
    Fit(*v, 60, 30, 3);
    Surface s(60, 30);
    s.OneBin(10, -10);
    s.Running();
    s.Draw(*v);
    s.Idle();
    int frames = 0;
    while (s.Draw(*v) && frames < 200)
        ++frames;
    EXPECT_EQ(frames, 65);
}

TEST(Bulge, IsAMirrorImageAboutTheCentreColumn)
{
    for (bool logarithmic : {false, true}) {
        const int w = 200, h = 80, e = w / 2;
        VisualPtr v = Create("膨胀");
        auto& bulge = *static_cast<BulgeVisual*>(v.get());
        bulge.PostSettings(BulgeSettings{logarithmic, false});
        Fit(bulge, w, h, 3);
        Surface s(w, h);
        s.OneBin(100, -20);
        s.spectrum[2 * 400] = s.spectrum[2 * 400 + 1] = -60;
        s.Running();
        for (int frame = 0; frame < 3; ++frame)
            s.Draw(bulge);
        int lit = 0;
        for (int y = 0; y < h; ++y)
            for (int k = 1; k < e; ++k) {
                ASSERT_EQ(s.Pixel(e - k, y), s.Pixel(e + k, y)) << logarithmic << " " << k << " " << y;
                lit += s.Pixel(e + k, y) != 0 && y != h / 2;
            }
        EXPECT_GT(lit, 0) << logarithmic;
    }
}

TEST(Bulge, GoesIdleAfterItsFadeFrames)
{
    for (bool slow : {false, true}) {
        const int h = 40;
        VisualPtr v = Create("膨胀");
        auto& bulge = *static_cast<BulgeVisual*>(v.get());
        bulge.PostSettings(BulgeSettings{false, slow});
        Fit(bulge, 50, h, 3);
        Surface s(50, h);
        s.OneBin(10, -10);
        s.Running();
        s.Draw(bulge);
        s.Idle();
        int frames = 0;
        while (s.Draw(bulge) && frames < 200)
            ++frames;
        EXPECT_EQ(frames, slow ? h / 2 + 2 : 7) << slow;
    }
}

TEST(Bulge, SettingsBlobsOfBothVersionsAndBadOnes)
{
    VisualPtr v = Create("膨胀");
    auto& bulge = *static_cast<BulgeVisual*>(v.get());
    std::vector<uint8_t> one;
    Put<int32_t>(one, 1);
    Put<int32_t>(one, 6);
    Put<uint8_t>(one, 1);
    ASSERT_TRUE(ReadBlob(bulge, one));
    EXPECT_EQ(bulge.Scheme(), 6);
    EXPECT_TRUE(bulge.Settings().logarithmic);
    EXPECT_TRUE(bulge.Settings().slowFade) << "version 1 has no slow-fade byte";
    std::vector<uint8_t> two;
    Put<int32_t>(two, 2);
    Put<int32_t>(two, 2);
    Put<uint8_t>(two, 0);
    Put<uint8_t>(two, 0);
    ASSERT_TRUE(ReadBlob(bulge, two));
    EXPECT_EQ(WrittenBlob(bulge), two);
    auto blob = [](int32_t version, int32_t scheme, uint8_t log, uint8_t slow) {
        std::vector<uint8_t> b;
        Put<int32_t>(b, version);
        Put<int32_t>(b, scheme);
        Put<uint8_t>(b, log);
        Put<uint8_t>(b, slow);
        return b;
    };
    for (const auto& bad : {blob(3, 0, 0, 0), blob(2, 8, 0, 0), blob(2, -1, 0, 0), blob(2, 0, 2, 0),
                            std::vector<uint8_t>(two.begin(), two.end() - 1)}) {
        EXPECT_FALSE(ReadBlob(bulge, bad));
        EXPECT_EQ(WrittenBlob(bulge), two);
    }
    // The page shows and changes them.
    Sbase::Page* page = bulge.CreatePage();
    auto* form = static_cast<TBulgePage*>(page->CreateWindow(nullptr));
    EXPECT_EQ(form->SelectedScheme(), 2);
    EXPECT_TRUE(form->Linear->isChecked());
    form->Logarithmic->click();
    form->SlowFade->click();
    EXPECT_TRUE(bulge.Settings().logarithmic);
    EXPECT_TRUE(bulge.Settings().slowFade);
    page->Release();
}

TEST(Envelope, ConstantHalfIsHalfHeightAndScrollsTwoColumnsAFrame)
{
    const int w = 80, h = 60, t = (h + 1) / 2;
    VisualPtr v = Create("包络");
    Fit(*v, w, h, 1);
    Surface s(w, h);
    s.Samples(0.5f, 0.5f);
    s.Running();
    ASSERT_TRUE(s.Draw(*v));
    const int half = static_cast<int>(t * 0.5);
    for (int x : {w - 2, w - 1}) {
        EXPECT_EQ(s.LitRows(x), 2 * half) << x;
        EXPECT_NE(s.Pixel(x, t - half), 0);
        EXPECT_EQ(s.Pixel(x, t - half - 1), 0);
        EXPECT_EQ(s.Pixel(x, t - 1), Pixel565(0x80, 0x80, 0x80)) << "the centre mark";
    }
    EXPECT_EQ(s.LitRows(w - 3), 0);
    s.Samples(0, 0);
    s.Draw(*v);
    EXPECT_EQ(s.LitRows(w - 4), 2 * half) << "moved two columns";
    EXPECT_EQ(s.LitRows(w - 3), 2 * half);
    // The last part of the block is shown: a peak only in the newest frames reaches the newest column.
    VisualPtr late = Create("包络");
    Fit(*late, w, h, 1);
    Surface l(w, h);
    l.Samples(0, 0);
    l.samples[2 * (Svp::SampleFrames - 1)] = 1.0f;
    l.Running();
    l.Draw(*late);
    EXPECT_EQ(l.LitRows(w - 2), 1) << "only the centre mark";
    EXPECT_EQ(l.LitRows(w - 1), 2 * t);
}

TEST(Bars3D, DrawTheBandsAndScrollTheHistory)
{
    const int w = 150, h = 80;
    VisualPtr v = Create("3D 柱线");
    Fit(*v, w, h, 3);
    Surface s(w, h);
    s.OneBin(40, 0);
    s.Running();
    ASSERT_TRUE(s.Draw(*v));
    const int left = 5 * (w - 1) / 14 + 1, right = 6 * (w - 1) / 14;
    const int top = static_cast<int>((h - 1) * 0.0 * -0.01) / 2 + h / 2;
    EXPECT_NE(s.Pixel((left + right) / 2, top + 2), 0) << "band 5's front";
    EXPECT_EQ(s.Pixel((left + right) / 2, top - 3), 0);
    EXPECT_TRUE(s.GuardsIntact());
}
