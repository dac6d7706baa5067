// The spectrum, spectrogram and waterfall driven from outside: spectra with one bin at a level and the rest at
// the floor, the picture read back and compared with the mappings computed here.
#include "visuals/FrequencyVisuals.h"

#include "BuiltinVisualsHarness.h"
#include "components/NumEdit.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QRadioButton>

using namespace visualtest;

namespace {

// Most of the tests here follow one path: Create makes a visual, Fit sizes it, a Surface supplies
// levels and playback state, and after Draw the picture is read back through Pixel. The settings
// tests go through Apply, the blobs and the page instead. kTrace is the colour expected wherever
// the spectrum's line passes; other pixels above the floor row are expected to be 0.
constexpr uint16_t kTrace = Pixel565(0xC0, 0xFF, 0xFF);

// The cast is unchecked, so v must hold one of the frequency visuals. The reference is valid only
// while v keeps the object.
FrequencyVisual& AsFrequency(VisualPtr& v)
{
    return *static_cast<FrequencyVisual*>(v.get());
}

// Setting fixed makes low and high count; with the automatic range they would be ignored. Fields
// not named here keep their defaults.
FrequencySettings Range(int low, int high, bool logarithmic = false)
{
    FrequencySettings s;
    s.fixed = true;
    s.low = low;
    s.high = high;
    s.logarithmic = logarithmic;
    return s;
}

} // namespace

TEST(Spectrum, BinVertexSitsAtItsColumnAndLevelRow)
{
    // 101 rows over 100 dB make one row exactly 1 dB, and 1024 columns give each bin its own
    // column, so neither axis rounds: bin 700 at -50 dB is column 700, row 50.
    const int w = 1024, h = 101;
    for (const auto& [bin, level] : {std::pair{5, 0.0f}, {300, 0.0f}, {700, -50.0f}, {1000, -20.0f}}) {
        VisualPtr v = Create("频谱图");
        Fit(*v, w, h, 1);
        Surface s(w, h);
        s.OneBin(bin, level);
        s.Running();
        ASSERT_TRUE(s.Draw(*v));
        const int x = bin * w / 1024;
        const int y = static_cast<int>(std::lround(-level / 100 * (h - 1)));
        EXPECT_EQ(s.Pixel(x, y), kTrace) << bin;
        // The line slopes between neighbouring bins, so the check is made two columns away, where
        // the trace must be back at the floor and the top row empty.
        EXPECT_EQ(s.Pixel(x + 2, 0), 0) << bin;
        EXPECT_EQ(s.Pixel(x + 2, h - 1), kTrace) << "the floor row";
    }
    // Half the width: two bins a column, the larger one counts.
    VisualPtr v = Create("频谱图");
    Fit(*v, 512, h, 1);
    Surface s(512, h);
    // Bins 400 and 401 both fall in column 200 (401 * 512 / 1024 = 200). Bin 400 stays at the
    // floor, so row 50 is lit there only if the louder of the two is taken.
    s.OneBin(401, -50);
    s.Running();
    s.Draw(*v);
    EXPECT_EQ(s.Pixel(401 * 512 / 1024, 50), kTrace);
}

TEST(Spectrum, LogarithmicScaleStartsAt20HzAndPlacesBinsByTheirLogarithm)
{
    const int w = 600, h = 101;
    VisualPtr v = Create("频谱图");
    FrequencySettings log;
    log.logarithmic = true;
    AsFrequency(v).Apply(log);
    Fit(*v, w, h, 1);
    Surface s(w, h);
    const double binWidth = 44100 / 2048.0;
    // Bin 0 lies at 0 Hz, which has no logarithm, so the scale begins with the first bin at or
    // above 20 Hz. At 44100 Hz a bin is about 21.5 Hz wide, which makes that bin 1.
    int first = 0;
    while (20 > first * binWidth && first <= 1023)
        ++first;
    EXPECT_EQ(first, 1);
    for (int bin : {3, 40, 200}) {
        s.OneBin(bin, 0);
        s.Running();
        s.Draw(*v);
        const double start = first * binWidth;
        // The column is the bin's share of the distance from log 20 to log 22050. Bin 40 is about
        // 861 Hz: 600 * (2.935 - 1.301) / (4.343 - 1.301) gives column 322.
        const int x = static_cast<int>(std::lround(w * (std::log10(start + (bin - first) * binWidth) - std::log10(20)) /
                                                   (std::log10(22050) - std::log10(20))));
        EXPECT_EQ(s.Pixel(x, 0), kTrace) << bin << " at " << x;
    }
}

TEST(Spectrum, RangeInsideOneBinOrAboveHalfTheRateDrawsNoTrace)
{
    // 1100..1200 Hz at 384 kHz lies inside one bin: the bin count is 0.
    const struct {
        // At 384 kHz a bin is 187.5 Hz wide, more than the 100 Hz asked for. At 44.1 kHz the
        // spectrum ends at 22050 Hz, below the whole range of the second case.
        int rate, low, high;
    } cases[] = {{384000, 1100, 1200}, {44100, 23000, 24000}};
    for (const char* name : {"频谱图", "声谱图", "瀑布"}) {
        for (const auto& c : cases) {
            VisualPtr v = Create(name);
            AsFrequency(v).Apply(Range(c.low, c.high));
            Fit(*v, 120, 60, 3, c.rate);
            Surface s(120, 60);
            s.OneBin(3, 0);
            s.Running();
            for (int frame = 0; frame < 3; ++frame)
                s.Draw(*v);
            int lit = 0;
            // The bottom row is left out of the count because a level at the floor belongs there.
            for (int y = 0; y < 59; ++y)
                for (int x = 0; x < 120; ++x)
                    lit += s.Pixel(x, y) != 0;
            EXPECT_EQ(lit, 0) << name << " " << c.rate;
            EXPECT_TRUE(s.GuardsIntact());
        }
    }
}

TEST(Spectrogram, NewColumnAtTheRightScrollsOneColumnAFrame)
{
    const int w = 50, h = 64;
    VisualPtr v = Create("声谱图");
    Fit(*v, w, h, 1);
    Surface s(w, h);
    s.OneBin(512, -30); // row j for bin first + 1 + j
    s.Running();
    ASSERT_TRUE(s.Draw(*v));
    const int j = 511;
    // 511 * 64 / 1024 is 31, so the row is 64 - 31 - 1 = 32. Sixteen bins share each row, and low
    // frequencies are at the bottom.
    const int row = h - j * h / 1024 - 1;
    const uint16_t colour = s.Pixel(w - 1, row);
    EXPECT_NE(colour, 0);
    int lit = 0;
    for (int y = 0; y < h; ++y)
        lit += s.Pixel(w - 1, y) == colour;
    EXPECT_EQ(lit, 1);
    // With the bin back at the floor, the columns added from now on are dark at this row. The one
    // coloured pixel then marks the first column: at frame 1 it is in column 48 with column 49
    // black, at frame 5 in column 44.
    s.OneBin(512, -100);
    for (int frame = 1; frame <= 5; ++frame) {
        s.Draw(*v);
        EXPECT_EQ(s.Pixel(w - 1 - frame, row), colour) << frame;
        EXPECT_EQ(s.Pixel(w - frame, row), 0) << frame;
    }
}

TEST(Waterfall, TracesMoveUpAndSidewaysByTheAngle)
{
    const struct {
        int angle;
        // Four frames are the sample because angle 1 moves half a column a frame; a single frame
        // could not show that in whole pixels.
        int columnsIn4Frames;
    } cases[] = {{0, 0}, {1, 2}, {2, 4}};
    for (const auto& c : cases) {
        const int w = 200, h = 100;
        VisualPtr v = Create("瀑布");
        FrequencySettings s0;
        // Axes would light pixels of their own, and the search below takes the first lit pixel for
        // the trace.
        s0.axes = false;
        s0.angle = c.angle;
        AsFrequency(v).Apply(s0);
        Fit(*v, w, h, 1);
        Surface s(w, h);
        s.OneBin(400, -20);
        s.Running();
        s.Draw(*v);
        // The trace's highest lit pixel.
        auto top = [&](int& tx, int& ty) {
            // Rows are searched from the top and each row from the left. On a black picture tx and
            // ty keep the caller's -1, which the assertion after the first call catches.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (s.Pixel(x, y)) {
                        tx = x;
                        ty = y;
                        return;
                    }
        };
        int x0 = -1, y0 = -1;
        top(x0, y0);
        ASSERT_GE(x0, 0);
        // With the numbers: the band starts at row 75, leaving 24 rows for 100 dB; 80 dB is 19.2,
        // rounded to 19, so the peak is at row 99 - 19 = 80.
        EXPECT_EQ(y0, static_cast<int>(h - 1 - std::lround(80.0 * static_cast<int>(h - 1 - (h - h * 0.25)) / 100)))
            << "80 dB above the floor in a band of a quarter";
        // The new traces must stay flat, or they would be higher than the old peak that is being
        // followed. That peak climbs one row a frame, from row 80 to 76.
        s.OneBin(400, -100);
        for (int frame = 0; frame < 4; ++frame)
            s.Draw(*v);
        int x1 = -1, y1 = -1;
        top(x1, y1);
        EXPECT_EQ(y1, y0 - 4) << c.angle;
        EXPECT_EQ(x1, x0 + c.columnsIn4Frames) << c.angle;
    }
}

TEST(Waterfall, ChangingOnlyGridShadeHeightOrAngleKeepsThePicture)
{
    VisualPtr v = Create("瀑布");
    FrequencyVisual& f = AsFrequency(v);
    Fit(f, 100, 60, 1);
    Surface s(100, 60);
    s.OneBin(100, -10);
    s.Running();
    s.Draw(f);
    // Starting from the current settings leaves only the four fields below different, so a clear
    // could not come from another field.
    FrequencySettings next = f.Settings();
    next.grid = true;
    next.shade = true;
    next.heightFraction = 0.5;
    next.angle = 2;
    f.Apply(next);
    s.Idle();
    s.Draw(f);
    EXPECT_FALSE(f.needsClear);
    next.logarithmic = true;
    f.Apply(next);
    s.Draw(f);
    Fit(f, 100, 60, 1);
    EXPECT_FALSE(f.needsClear) << "same size";
    // One column more no longer fits the old picture, so Fit must request a clear at once, before
    // any Draw.
    Fit(f, 101, 60, 1);
    EXPECT_TRUE(f.needsClear);
}

TEST(FrequencyVisuals, BlobsRoundTripAndBadOnesChangeNothing)
{
    // Spectrum version 2 reads as linear.
    VisualPtr spectrum = Create("频谱图");
    // The layout is the version, two flag bytes, then low and high. Version 2 ends there, without
    // the logarithmic byte that version 3 adds.
    std::vector<uint8_t> two;
    Put<int32_t>(two, 2);
    Put<uint8_t>(two, 1);
    Put<uint8_t>(two, 1);
    Put<int32_t>(two, 100);
    Put<int32_t>(two, 5000);
    ASSERT_TRUE(ReadBlob(*spectrum, two));
    EXPECT_FALSE(AsFrequency(spectrum).Settings().logarithmic);
    EXPECT_EQ(AsFrequency(spectrum).Settings().high, 5000);
    const std::vector<uint8_t> kept = WrittenBlob(*spectrum);
    auto spectrumBlob = [](int32_t version, uint8_t fixed, int32_t low, int32_t high, uint8_t log) {
        std::vector<uint8_t> b;
        Put<int32_t>(b, version);
        Put<uint8_t>(b, fixed);
        Put<uint8_t>(b, 0);
        Put<int32_t>(b, low);
        Put<int32_t>(b, high);
        Put<uint8_t>(b, log);
        return b;
    };
    // In order: an unknown version, a range of only 99 Hz, a negative low end, a high end out of
    // range, two flag bytes that are neither 0 nor 1, and a blob cut short.
    for (const auto& bad :
         {spectrumBlob(4, 1, 0, 1000, 0), spectrumBlob(3, 1, 1000, 1099, 0), spectrumBlob(3, 1, -5, 1000, 0),
          spectrumBlob(3, 1, 0, 200000, 0), spectrumBlob(3, 3, 0, 1000, 0), spectrumBlob(3, 1, 0, 1000, 2),
          std::vector<uint8_t>(kept.begin(), kept.end() - 2)}) {
        EXPECT_FALSE(ReadBlob(*spectrum, bad));
        // A read is all or nothing. A reader that stored fields as it went would leave some of the
        // bad values behind and show up here.
        EXPECT_EQ(WrittenBlob(*spectrum), kept);
    }
    // Waterfall: the angle and the height in range, finite.
    VisualPtr waterfall = Create("瀑布");
    const std::vector<uint8_t> defaults = WrittenBlob(*waterfall);
    auto waterfallBlob = [](int32_t angle, double fraction) {
        std::vector<uint8_t> b;
        Put<int32_t>(b, 1);
        for (uint8_t x : {0, 1, 0, 0, 0})
            Put<uint8_t>(b, x);
        Put<int32_t>(b, 0);
        Put<int32_t>(b, 24000);
        Put<int32_t>(b, angle);
        Put<double>(b, fraction);
        return b;
    };
    // This fixes the defaults, and also proves that the helper writes the right layout; otherwise
    // the blobs below might be refused for their shape and not for their values.
    EXPECT_EQ(defaults, waterfallBlob(1, 0.25));
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for too small or too large lets it through.
    for (const auto& bad : {waterfallBlob(3, 0.25), waterfallBlob(-1, 0.25), waterfallBlob(1, 0.8),
                            waterfallBlob(1, std::nan("")), waterfallBlob(1, -0.1)}) {
        EXPECT_FALSE(ReadBlob(*waterfall, bad));
        EXPECT_EQ(WrittenBlob(*waterfall), defaults);
    }
    // Together with the refusals above this brackets the limits: angle 2 passes and 3 does not,
    // 0.75 passes and 0.8 does not.
    EXPECT_TRUE(ReadBlob(*waterfall, waterfallBlob(2, 0.75)));
}

TEST(FrequencyVisuals, PageRefusesARangeBelow100Hz)
{
    VisualPtr v = Create("频谱图");
    FrequencyVisual& f = AsFrequency(v);
    Sbase::Page* page = f.CreatePage();
    EXPECT_EQ(page->GetFlags() & 0xFF, 5u);
    EXPECT_STREQ(page->GetHelpTopic(), "VisualSpectrum.html");
    auto* form = static_cast<TFrequencyPage*>(page->CreateWindow(nullptr));
    EXPECT_FALSE(form->Minimum->isEnabled()) << "automatic range";
    form->FixedRadio->setChecked(true);
    EXPECT_TRUE(form->Minimum->isEnabled());
    // 1000 to 1099 spans 99 Hz, one short of what the page takes; 1100 further down is accepted.
    form->Minimum->SetValue(1000);
    form->Maximum->SetValue(1099);
    {
        // The sink collects the message in Shown so that its text can be compared, and its scope
        // covers just the refused Apply.
        ScriptedMessageSink sink;
        EXPECT_FALSE(page->Apply());
        ASSERT_EQ(sink.Shown.size(), 1u);
        EXPECT_EQ(sink.Shown[0].Text, "范围必须大于 100Hz 并且“从”不能大于或等于“到”。");
    }
    // A refused Apply must not carry over the radio button either, although that control was valid
    // by itself.
    EXPECT_FALSE(f.Settings().fixed);
    form->Maximum->SetValue(1100);
    EXPECT_TRUE(page->Apply());
    EXPECT_TRUE(f.Settings().fixed);
    EXPECT_EQ(f.Settings().low, 1000);
    EXPECT_EQ(f.Settings().high, 1100);
    page->Release();

    VisualPtr w = Create("瀑布");
    auto* waterfall = static_cast<TFrequencyPage*>(AsFrequency(w).CreatePage()->CreateWindow(nullptr));
    EXPECT_TRUE(waterfall->Grid->isEnabled()) << "axes are on by default";
    // The grid depends on the axes, so its box must follow the axis box at once, without an Apply.
    waterfall->Axis->setChecked(false);
    EXPECT_FALSE(waterfall->Grid->isEnabled());
    EXPECT_TRUE(waterfall->Angle[1]->isChecked());
    // The page was not kept in a variable above, so it is released through the pointer the visual
    // holds.
    AsFrequency(w).page->Release();
}
