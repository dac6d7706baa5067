// The waveform and the X-Y plot driven from outside: generated sines, every dot's place and colour computed
// here from the visuals' arithmetic, and the settings record with its page.
#include "visuals/WaveVisuals.h"

#include "BuiltinVisualsHarness.h"

#include <QCheckBox>
#include <QRadioButton>

using namespace visualtest;

namespace {

// The expected colours are truncated to integers, so the digits matter: at a value of 0.5 this
// constant keeps red just under 31 and gives 30, where M_PI would give 31.
constexpr double kPi = 3.14159;

// The sign is dropped, so v and -v share a colour. A zero sample gives red 15, green 60 and no
// blue. Red is at least 15 for magnitudes up to 1, so such a dot is never black and can be told
// from the background.
uint16_t ExpectedDot(double value)
{
    const double v = std::fabs(value);
    const int red = static_cast<int>((std::sin(v * kPi) + 1) * 31 / 2);
    const int green = static_cast<int>((std::cos((kPi / 8 + kPi) * v - kPi / 8) + 1) * 63 / 2);
    return static_cast<uint16_t>(red << 11 | green << 5);
}

// A picture computed here: black, with the 2 x 2 dots in drawing order.
struct Expected {
    int w, h;
    std::vector<uint16_t> pixels;
    Expected(int w, int h) : w(w), h(h), pixels(size_t(w * h), 0) {}
    void Dot(int x, int y, double value)
    {
        // A dot that would cross the edge is dropped whole, not clipped: at a width of 300 the
        // last accepted x is 298, covering columns 298 and 299.
        if (x < 0 || y < 0 || x >= w - 1 || y >= h - 1)
            return;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                pixels[size_t((y + dy) * w + x + dx)] = ExpectedDot(value);
    }
    // ASSERT_EQ needs a void function and leaves only Compare, so the calling test goes on after a
    // mismatch.
    void Compare(const Surface& s) const
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(s.Pixel(x, y), pixels[size_t(y * w + x)]) << x << ", " << y;
    }
};

WaveVisual& AsWave(VisualPtr& v)
{
    return *static_cast<WaveVisual*>(v.get());
}

// Fills interleaved stereo at 44100 frames a second; phase, in radians, shifts just the second
// channel. At 441 Hz one period takes 100 frames.
void Sine(Surface& s, double frequency, double amplitude, double phase = 0)
{
    for (int i = 0; i < Svp::SampleFrames; ++i) {
        s.samples[2 * i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / 44100));
        s.samples[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / 44100 + phase));
    }
}

} // namespace

TEST(Waveform, EveryDotsPlaceAndColourFollowTheSamples)
{
    // The running cases expect the last frames of the 2048, the still case a centred window: (2048
    // - 300) / 2 = 874. The 2100-wide case has more columns than frames, so it starts at 0 and its
    // right end must stay black.
    const struct {
        int w, h;
        int dataState;
        int firstFrame;
        bool swap;
        int selector;
    } cases[] = {{300, 80, Svp::DataRunning, 2048 - 300, false, 1},
                 {300, 80, Svp::DataStill, 874, false, 2},
                 {60, 200, Svp::DataRunning, 2048 - 200, true, 1},
                 {2100, 40, Svp::DataRunning, 0, false, 1}};
    for (const auto& c : cases) {
        VisualPtr v = Create("波形");
        ASSERT_NE(v, nullptr);
        AsWave(v).PostSettings(WaveSettings{true, c.swap, false, false});
        Fit(*v, c.w, c.h, c.selector);
        Surface s(c.w, c.h);
        Sine(s, 441, 0.9, 1.0);
        s.samples[2 * (c.firstFrame + 7)] = 1.0f; // full scale: no dot
        s.samples[2 * (c.firstFrame + 7) + 1] = 1.0f;
        s.Running(c.dataState);
        ASSERT_TRUE(s.Draw(*v));
        Expected e(c.w, c.h);
        const int a = (c.swap ? c.w : c.h) / 2;
        const int n = std::min(2048, c.swap ? c.h : c.w);
        for (int i = 0; i < n - 1; ++i) {
            const float v = s.samples[2 * (c.firstFrame + i) + (c.selector == 2)];
            if (v > -1 && v < 1) {
                // With a = 40, a sample of 0.5 lands at 20 and -0.5 at 60; when swapped this is
                // the column, and positive samples go left.
                const int d = static_cast<int>(a - v * a);
                c.swap ? e.Dot(d, i, v) : e.Dot(i, d, v);
            }
        }
        e.Compare(s);
    }
}

TEST(Waveform, FadesOutWithPersistenceThenShowsTheZeroLine)
{
    VisualPtr v = Create("波形");
    AsWave(v).PostSettings(WaveSettings{false, false, true, false});
    const int w = 100, h = 50;
    Fit(*v, w, h, 1);
    Surface s(w, h);
    Sine(s, 441, 0.9);
    s.Running();
    s.Draw(*v);
    const uint16_t lime = Pixel565(0, 0xFF, 0);
    int before = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            before += s.Pixel(x, y) == lime;
    ASSERT_GT(before, w / 2);
    s.Idle();
    int frames = 0;
    // The limit of 200 keeps an endless fade from hanging the test. The Draw that returns false is
    // not counted.
    while (s.Draw(*v) && frames < 200)
        ++frames;
    EXPECT_EQ(frames, 64) << "fades over the countdown";
    // Only the zero line is left at full brightness.
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(s.Pixel(x, h / 2), lime) << x;
}

TEST(XYPlot, EqualChannelsLieOnTheAntiDiagonalAndQuadratureOnTheEllipse)
{
    const int w = 200, h = 120, cx = w / 2, cy = h / 2;
    VisualPtr v = Create("X-Y 曲线");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->GetName(), "X-Y 曲线");
    EXPECT_EQ(v->GetAbilities(), 0x301u);
    AsWave(v).PostSettings(WaveSettings{true, false, false, false});
    Fit(*v, w, h);
    Surface s(w, h);
    Sine(s, 300, 0.8, 0);
    s.Running();
    s.Draw(*v);
    Expected e(w, h);
    // Frames 1798 to 2046 plot the first channel to the right and the second upwards: l = r = 0.5
    // gives x 150, y 30 and the colour value 0.25.
    for (int i = 0; i < 249; ++i) {
        const double l = s.samples[2 * (1798 + i)], r = s.samples[2 * (1798 + i) + 1];
        e.Dot(cx + static_cast<int>(l * cx), cy - static_cast<int>(cy * r), (l * l + r * r) / 2);
    }
    e.Compare(s);
    // Every dot's corner lies where x - cx and cy - y have the same fraction of the half sizes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (s.Pixel(x, y) && s.Pixel(x - 1, y) == 0 && s.Pixel(x, y - 1) == 0) {
                EXPECT_NEAR(double(x - cx) / cx, double(cy - y) / cy, 1.5 / cy) << x << ", " << y;
            }

    // Quadrature: a single-colour line on the ellipse of the half sizes times the amplitude.
    AsWave(v).PostSettings(WaveSettings{false, false, false, false});
    Sine(s, 300, 0.8, M_PI / 2);
    // Every lit pixel is checked below, so the diagonal of the first picture must be gone: its
    // centre would give a radius near 0.
    s.Draw(*v);
    int points = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (s.Pixel(x, y)) {
                ++points;
                const double dx = (x - cx) / (0.8 * cx), dy = (cy - y) / (0.8 * cy);
                const double radius = std::hypot(dx, dy);
                // Within one pixel of the ellipse along the shorter half axis.
                EXPECT_NEAR(radius, 1.0, 1.5 / (0.8 * cy)) << x << ", " << y;
            }
    // A blank picture would pass the loop above without a single check.
    EXPECT_GT(points, 100);
}

TEST(Waveform, SettingsBlobsAndPage)
{
    VisualPtr v = Create("波形");
    WaveVisual& wave = AsWave(v);
    // A version 1 blob is a 32-bit version and one flag byte. The grid has to come out on although
    // that byte is 0.
    std::vector<uint8_t> one;
    Put<int32_t>(one, 1);
    Put<uint8_t>(one, 0);
    ASSERT_TRUE(ReadBlob(wave, one));
    const WaveSettings s = wave.Settings();
    EXPECT_FALSE(s.colourDots);
    EXPECT_TRUE(s.grid) << "version 1: grid on";
    EXPECT_FALSE(s.swap);
    EXPECT_FALSE(s.persistence);
    std::vector<uint8_t> two;
    Put<int32_t>(two, 2);
    for (uint8_t b : {1, 1, 1, 0})
        Put<uint8_t>(two, b);
    ASSERT_TRUE(ReadBlob(wave, two));
    EXPECT_EQ(WrittenBlob(wave), two);
    std::vector<uint8_t> three = two;
    // The version's low byte comes first, so this makes it version 3.
    three[0] = 3;
    std::vector<uint8_t> wrong = two;
    // The flags start at offset 4, so this gives the second one a value other than 0 or 1.
    wrong[5] = 2;
    for (const auto& bad : {three, wrong, std::vector<uint8_t>(two.begin(), two.end() - 1)}) {
        EXPECT_FALSE(ReadBlob(wave, bad));
        EXPECT_EQ(WrittenBlob(wave), two);
    }
    Sbase::Page* page = wave.CreatePage();
    EXPECT_EQ(page->GetFlags() & 0xFF, 0u);
    EXPECT_EQ(page->GetHelpTopic(), nullptr);
    auto* form = static_cast<TWaveformPage*>(page->CreateWindow(nullptr));
    EXPECT_TRUE(form->Dots->isChecked());
    EXPECT_TRUE(form->Swap->isChecked());
    // The clicks must reach the visual at once: no call applies the page before the settings are
    // read.
    form->Line->click();
    form->Grid->click();
    EXPECT_FALSE(wave.Settings().colourDots);
    EXPECT_TRUE(wave.Settings().grid);
    page->Release();
}
