// The time-and-status visual driven from outside: the time text, the transport symbols in their blocks and
// their pulse with the frame rate's periods.
#include "visuals/InfoVisual.h"

#include "BuiltinVisualsHarness.h"

using namespace visualtest;

namespace {

// The bright colours mark an active symbol and, for lime, the time text as well; the half-bright
// ones mark a stopped transport. Play uses the greens and record the reds, so a symbol drawn in
// the wrong block can be told by its colour alone.
constexpr uint16_t kLime = Pixel565(0, 0xFF, 0);
constexpr uint16_t kGreen = Pixel565(0, 0x80, 0);
constexpr uint16_t kRed = Pixel565(0xFF, 0, 0);
constexpr uint16_t kMaroon = Pixel565(0x80, 0, 0);

// The right and bottom edges are excluded, so neighbouring rectangles such as the play and record
// blocks share no pixels.
int Count(const Surface& s, int left, int top, int right, int bottom, uint16_t colour)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += s.Pixel(x, y) == colour;
    return n;
}

void Transport(Svp::Visual& v, int play, int record)
{
    Svp::State state;
    state.playState = play;
    state.recordState = record;
    // The flags name the fields of the state that count in this call; both are given, so play and
    // record change together.
    v.SetState(&state, Svp::StatePlay | Svp::StateRecord);
}

} // namespace

TEST(TimeAndStatus, TimeTextIsDrawnOncePerTenth)
{
    const int w = 140, h = 40;
    VisualPtr v = Create("时间和状态");
    Fit(*v, w, h);
    Surface s(w, h);
    s.Idle();
    ASSERT_TRUE(s.Draw(*v));
    // The right 20 columns hold the transport symbols, whose lime must not be counted as text.
    EXPECT_GT(Count(s, 0, 0, w - 20, h, kLime), 20) << "00:00:00.0";
    EXPECT_FALSE(s.Draw(*v)) << "stopped, and the tenth did not change";
    s.Running();
    // 0.05 s still shows as 0.0, so even a running visual has nothing new to draw.
    s.info.time = 0.05;
    EXPECT_FALSE(s.Draw(*v)) << "still the same tenth";
    const std::vector<uint8_t> before = s.memory;
    // This is 1 h 2 min 3.4 s, which changes the hours, minutes, seconds and tenths together.
    s.info.time = 3723.4;
    EXPECT_TRUE(s.Draw(*v));
    EXPECT_NE(s.memory, before);
    // Converting NaN to an integer is undefined in C++, so the time has to be caught before it is
    // split into digits. The visual must still draw.
    s.info.time = std::nan("");
    EXPECT_TRUE(s.Draw(*v));
    EXPECT_TRUE(s.GuardsIntact());
}

TEST(TimeAndStatus, SymbolsSitInTheirBlocks)
{
    const int w = 140, h = 40, L = w - 20;
    const struct {
        int play, record;
        uint16_t playColour, recordColour;
        // Minimums are enough for the shapes with slanted or separate parts; 49 is the full 7 by 7
        // square.
        int playPixels, recordPixels; // at least
    } cases[] = {
        {Svp::PlayStopped, Svp::RecordOff, kGreen, kMaroon, 49, 49},
        {Svp::PlayPaused, Svp::RecordPaused, kLime, kRed, 42, 42},
        {Svp::Playing, Svp::Recording, kLime, kRed, 20, 25},
        {Svp::PlayRewinding, Svp::RecordOff, kLime, kMaroon, 30, 49},
        {Svp::PlayForward, Svp::RecordOff, kLime, kMaroon, 30, 49},
    };
    for (const auto& c : cases) {
        VisualPtr v = Create("时间和状态");
        Fit(*v, w, h);
        Transport(*v, c.play, c.record);
        Surface s(w, h);
        s.Draw(*v);
        EXPECT_GE(Count(s, L, 0, w, h / 2, c.playColour), c.playPixels) << c.play;
        EXPECT_EQ(Count(s, L, h / 2, w, h, c.playColour), 0) << c.play;
        EXPECT_GE(Count(s, L, h / 2, w, h, c.recordColour), c.recordPixels) << c.record;
        EXPECT_EQ(Count(s, L, 0, w, h / 2, c.recordColour), 0) << c.record;
        // The stopped square: columns L+3..L+9, rows 2..8.
        if (c.play == Svp::PlayStopped) {
            // The bounds are exclusive, so this is exactly the 7 by 7 square, and a count of 49
            // means that it has no gaps.
            EXPECT_EQ(Count(s, L + 3, 2, L + 10, 9, kGreen), 49);
        }
    }
}

TEST(TimeAndStatus, ActiveSymbolsPulseWithTheFrameRatesPeriods)
{
    for (int fps : {60, 45}) {
        const int w = 140, h = 40, L = w - 20;
        VisualPtr v = Create("时间和状态");
        auto& info = *static_cast<InfoVisual*>(v.get());
        Fit(info, w, h, 3, 44100, fps);
        // Both periods are cut to whole frames: 96 and 6 at 60 frames a second, 72 and 5 at 45.
        EXPECT_EQ(info.redrawPeriod, static_cast<int>(fps * 1.6));
        EXPECT_EQ(info.fadePeriod, fps / 9);
        Transport(info, Svp::Playing, Svp::RecordOff);
        Surface s(w, h);
        s.Draw(info);
        const int full = Count(s, L, 0, w, h / 2, kLime);
        ASSERT_GT(full, 0);
        // Dims once every fade period, then comes back at full brightness after the redraw period.
        int firstDim = 0, back = 0;
        // The limit of 200 lies well beyond the longest period, so a symbol that never returns
        // ends the loop with back at 0 and fails below. At 60 frames a second the expected frames
        // are 6 and 97.
        for (int frame = 1; frame <= 200 && !back; ++frame) {
            EXPECT_TRUE(s.Draw(info));
            const int lime = Count(s, L, 0, w, h / 2, kLime);
            if (!firstDim && lime == 0)
                firstDim = frame;
            if (firstDim && lime == full)
                back = frame;
        }
        EXPECT_EQ(firstDim, fps / 9);
        EXPECT_EQ(back, static_cast<int>(fps * 1.6) + 1);
        // The stopped record symbol never pulses.
        EXPECT_EQ(Count(s, L, h / 2, w, h, kMaroon), 49);
    }
}

TEST(SpinningLogo, WithoutOpenGLShowsTheNoticeOncePerDirtyState)
{
    VisualPtr v = Create("旋转徽标");
    ASSERT_NE(v, nullptr);
    Fit(*v, 160, 60);
    Surface s(160, 60);
    s.Running();
    EXPECT_TRUE(s.Draw(*v));
    // The sum unpacks the 5, 6 and 5 bits of red, green and blue and asks for about three quarters
    // of each maximum, because smoothed letter edges are not pure white.
    int white = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x)
            white += (s.Pixel(x, y) >> 11) >= 24 && ((s.Pixel(x, y) >> 5) & 0x3F) >= 48 && (s.Pixel(x, y) & 0x1F) >= 24;
    EXPECT_GT(white, 20) << "the notice in white (antialiased)";
    EXPECT_FALSE(s.Draw(*v));
    EXPECT_FALSE(s.Draw(*v));
    // Fitting again, even to the same size, makes the picture dirty, so the notice has to be drawn
    // once more.
    Fit(*v, 160, 60);
    EXPECT_TRUE(s.Draw(*v));
}
