// The VU meter and the analogue meter driven from outside: frames built by arithmetic, the picture read back and
// compared with the meters' arithmetic computed here.
#include "visuals/LevelVisuals.h"

#include "BuiltinVisualsHarness.h"
#include "components/FrameNum.h"

#include <QCheckBox>
#include <QPushButton>
#include <cmath>

using namespace visualtest;

namespace {

// The helpers here let the tests judge a meter by its picture: a test sets samples, calls Draw
// frame by frame, and compares the lit columns or lamp pixels with its own arithmetic. Levels,
// lamps and held peaks carry over from one Draw to the next, so the order and number of Draw calls
// matter. Other tests reach the meters through settings blobs, the settings page and mouse events.
// The cast is unchecked, so v must hold a LevelVisual.
LevelVisual& AsLevel(VisualPtr& v)
{
    return *static_cast<LevelVisual*>(v.get());
}

// Lit columns of a bar: the columns of the bar area that show the lit picture at the bar's middle row, counted
// from the left (the bar's own pictures are the reference for lit and unlit).
int LitColumns(const Surface& s, const Led& bar, int top)
{
    // The image holds two pictures of the bar, the unlit one above the lit one, so the bar is half
    // as high as the image and its lit middle row is h + h / 2.
    const int h = bar.images.height() / 2;
    const auto* unlit = reinterpret_cast<const uint16_t*>(bar.images.constScanLine(h / 2));
    const auto* lit = reinterpret_cast<const uint16_t*>(bar.images.constScanLine(h + h / 2));
    int n = 0;
    // Ten columns at each end are not part of the bar; the clip lamp sits in the right ones.
    for (int x = 10; x < s.width - 10; ++x) {
        const uint16_t p = s.Pixel(x, top + h / 2);
        EXPECT_TRUE(p == lit[x] || p == unlit[x]) << x;
        // Where both pictures have the same colour a column cannot be called lit, so it is not
        // counted.
        if (p == lit[x] && lit[x] != unlit[x])
            ++n;
    }
    return n;
}

constexpr uint16_t kLampRed = Pixel565(0xFF, 0, 0);

} // namespace

TEST(VuMeter, ConstantHalfLightsHalfTheBarAndSilenceLetsItFallAtTheDecay)
{
    VisualPtr v = Create("VU 音量表");
    LevelVisual& meter = AsLevel(v);
    meter.PostSettings(LevelSettings{false, 0.83, 0.0}); // no peak marker, so only the bar is counted
    const int w = 221, h = 16;
    Fit(meter, w, h, 1);
    Surface s(w, h);
    s.Samples(0.5f, 0.5f);
    s.Running();
    ASSERT_TRUE(s.Draw(meter));
    // A width of 221 gives 200 steps, so half scale is 100 columns.
    const int g = w - 21;
    EXPECT_EQ(LitColumns(s, meter.left, 0), static_cast<int>(g * 0.5));

    s.Samples(0, 0);
    // A fall over the full scale takes 0.83 s, or 49.8 frames, so each frame takes off about
    // 0.0201. After the first silent frame the level is 0.4799 and 95 columns stay lit.
    const double decay = -1.0 / (60 * 0.83);
    double level = 0.5;
    for (int frame = 1; frame <= 30; ++frame) {
        ASSERT_TRUE(s.Draw(meter));
        // The steps are added one by one, as a running level is, so that rounding does not tip a
        // truncated column count. From frame 25 on the level would be negative and is held at 0.
        level = std::max(level + decay, 0.0);
        EXPECT_EQ(LitColumns(s, meter.left, 0), static_cast<int>(g * level)) << frame;
    }
    // Full scale to nothing in the decay time: 50 frames at 60 a second.
    s.Samples(1, 1);
    s.Draw(meter);
    s.Samples(0, 0);
    int frames = 0;
    // After 49 frames about 0.016 is left, so the 50th reaches zero. The limit of 100 ends the
    // loop for a meter that does not fall.
    while (meter.left.level > 0 && frames < 100) {
        s.Draw(meter);
        ++frames;
    }
    EXPECT_EQ(frames, 50);
}

TEST(VuMeter, PeakMarkerHoldsThenFallsAtHalfTheDecay)
{
    VisualPtr v = Create("VU 音量表");
    LevelVisual& meter = AsLevel(v);
    const int w = 221, h = 16, g = w - 21;
    Fit(meter, w, h, 1);
    Surface s(w, h);
    s.Samples(0.5f, 0.5f);
    s.Running();
    s.Draw(meter);
    s.Samples(0, 0);
    // 0.5 s hold at 60 frames a second.
    for (int frame = 1; frame <= 30; ++frame) {
        s.Draw(meter);
        EXPECT_DOUBLE_EQ(meter.left.peak, 0.5) << frame;
    }
    // The bar itself reached zero after 25 frames, so a lit pixel at column 110 can come only from
    // the marker.
    const int p = static_cast<int>(g * 0.5);
    const auto* lit = reinterpret_cast<const uint16_t*>(meter.left.images.constScanLine(h + h / 2));
    EXPECT_EQ(s.Pixel(p + 10, h / 2), lit[p + 10]) << "the marker's two columns";
    s.Draw(meter);
    // The hold has just run out; two frames at half the decay add up to one full step, from 0.5 to
    // about 0.4799.
    s.Draw(meter);
    EXPECT_NEAR(meter.left.peak, 0.5 - 1.0 / (60 * 0.83), 1e-12) << "half the decay a frame";
}

TEST(VuMeter, ClipLampLightsAfterSixNearFullSamplesOrOneBeyondInThatChannelOnly)
{
    const struct {
        int count;
        float value;
        // The pairs of cases bracket both rules: five samples of 0.9995 are too few and six are
        // enough, while a single sample must exceed 1.0, not just reach it.
        bool lit;
    } cases[] = {{5, 0.9995f, false}, {6, 0.9995f, true}, {1, 1.0001f, true}, {1, 1.0f, false}};
    for (const auto& c : cases) {
        VisualPtr v = Create("VU 音量表");
        const int w = 120, h = 30;
        Fit(*v, w, h, 3);
        Surface s(w, h);
        s.Samples(0.1f, 0.1f);
        // The values go into the newest frames, counted back from the end of the buffer. Even
        // indices are the left channel, so the right one keeps its 0.1.
        for (int i = 0; i < c.count; ++i)
            s.samples[2 * (Svp::SampleFrames - 1 - i)] = c.value;
        s.Running();
        s.Draw(*v);
        // Left bar on top, right bar below; the lamp sits inside the right 10 columns.
        EXPECT_EQ(s.Pixel(w - 5, h / 4) == kLampRed, c.lit) << c.count << " x " << c.value;
        EXPECT_NE(s.Pixel(w - 5, h - h / 4), kLampRed) << "the right channel stays clean";
    }
}

TEST(VuMeter, AClickOnTheLampAndAStartOfPlaybackPutTheLampsOut)
{
    VisualPtr v = Create("VU 音量表");
    const int w = 120, h = 30;
    Fit(*v, w, h, 3);
    Surface s(w, h);
    auto clip = [&] {
        s.Samples(1.5f, 1.5f);
        s.Running();
        s.Draw(*v);
        // The silent frame shows that the lamp stays lit after the signal has gone. It also leaves
        // the samples at zero, so later draws cannot light the lamp again by themselves.
        s.Samples(0, 0);
        s.Draw(*v);
        // Inside a lambda a failed ASSERT leaves only the lambda, so the test itself would go on.
        ASSERT_EQ(s.Pixel(w - 5, h / 4), kLampRed);
    };
    // The row is fixed at 5, in the upper bar, yet a click there is expected to put out the lamps
    // of both channels.
    auto event = [&](int code, int x) {
        Svp::Event e{code, x, 5, 1};
        v->Input(&e);
    };
    clip();
    // Pressed on the lamp, released elsewhere: nothing.
    event(Svp::EventEnter, w - 3);
    // Press and release must both hit the lamp; sliding off before the release cancels the click.
    event(Svp::EventButtonDown, w - 3);
    event(Svp::EventMove, 40);
    event(Svp::EventButtonUp, 40);
    s.Draw(*v);
    EXPECT_EQ(s.Pixel(w - 5, h / 4), kLampRed);
    // Pressed and released on the lamp.
    event(Svp::EventMove, w - 3);
    event(Svp::EventButtonDown, w - 3);
    event(Svp::EventButtonUp, w - 3);
    s.Draw(*v);
    EXPECT_EQ(s.Pixel(w - 5, h / 4), 0) << "the unlit lamp is black";
    EXPECT_EQ(s.Pixel(w - 5, h - h / 4), 0);

    // The click has put the lamps out, so they must be lit again before the start of playback can
    // be tested.
    clip();
    Svp::State state;
    state.playState = Svp::Playing;
    v->SetState(&state, Svp::StatePlay);
    s.Draw(*v);
    EXPECT_EQ(s.Pixel(w - 5, h / 4), 0) << "playback started";
    // Recording: the second one after an earlier one ended does it too.
    for (int round = 0; round < 2; ++round) {
        clip();
        state.recordState = Svp::Recording;
        v->SetState(&state, Svp::StateRecord);
        s.Draw(*v);
        EXPECT_EQ(s.Pixel(w - 5, h / 4), 0) << round;
        // Recording has to end between the rounds, or the second round would bring no new start.
        state.recordState = Svp::RecordOff;
        v->SetState(&state, Svp::StateRecord);
    }
}

TEST(VuMeter, ScansTheFramesThatCoverTheSameTimeAtEveryRate)
{
    const struct {
        int rate;
        // The window is 2048 frames at 44100 Hz, about 46 ms. It shrinks with the rate, 8000 *
        // 2048 / 44100 = 371, and at 96000 Hz is capped by the buffer at 2048.
        int frames;
    } cases[] = {{44100, 2048}, {22050, 1024}, {96000, 2048}, {8000, 371}};
    for (const auto& c : cases) {
        VisualPtr v = Create("VU 音量表");
        Fit(*v, 100, 10, 1, c.rate);
        auto& meter = *static_cast<PeakVisual*>(v.get());
        std::vector<float> samples(2 * Svp::SampleFrames, 0.0f);
        samples[2 * (Svp::SampleFrames - c.frames)] = 0.75f; // the oldest frame scanned
        // The frame just outside is louder, so a scan that is one frame too long returns 0.9, and
        // one that is too short misses the 0.75. With the full buffer there is no older frame to
        // set.
        if (c.frames < Svp::SampleFrames)
            samples[2 * (Svp::SampleFrames - c.frames - 1)] = 0.9f; // the newest frame not scanned
        double left = 0, right = 0;
        meter.PeakScan(samples.data(), left, right);
        EXPECT_EQ(left, 0.75) << c.rate;
        EXPECT_EQ(right, 0);
    }
}

TEST(VuMeter, NarrowPaneIsAPlainFaceAndOneChannelFillsThePane)
{
    VisualPtr v = Create("VU 音量表");
    // Twenty columns are used up by the ten at each end, so no room is left for a bar.
    Fit(*v, 20, 12, 3);
    Surface s(20, 12);
    s.Samples(0.5f, 0.5f);
    s.Running();
    EXPECT_TRUE(s.Draw(*v));
    const uint16_t face = Pixel565(ColorToRGB(clBtnFace));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(s.Pixel(x, y), face);
    EXPECT_FALSE(s.Draw(*v));

    VisualPtr left = Create("VU 音量表");
    Fit(*left, 100, 24, 1);
    // 48 is twice the pane height because the lit and unlit pictures are stacked in one image.
    EXPECT_EQ(AsLevel(left).left.images.height(), 48) << "the whole height for the left bar";
    EXPECT_EQ(AsLevel(left).left.scalePosition, 0);
}

TEST(VuMeter, SettingsBlobRoundTripsAndBadBlobsChangeNothing)
{
    VisualPtr v = Create("VU 音量表");
    LevelVisual& meter = AsLevel(v);
    std::vector<uint8_t> good;
    // The layout is the version, one byte for the scale, then decay and hold as doubles.
    Put<int32_t>(good, 3);
    Put<uint8_t>(good, 1);
    Put<double>(good, 2.5);
    Put<double>(good, 1.25);
    ASSERT_TRUE(ReadBlob(meter, good));
    EXPECT_EQ(WrittenBlob(meter), good);

    auto with = [](int32_t version, uint8_t scale, double decay, double hold) {
        std::vector<uint8_t> b;
        Put<int32_t>(b, version);
        Put<uint8_t>(b, scale);
        Put<double>(b, decay);
        Put<double>(b, hold);
        return b;
    };
    // Five bytes end right after the scale byte, so the reader runs out at the first double.
    std::vector<uint8_t> shortBlob(good.begin(), good.begin() + 5);
    // A decay of 0 has to be refused because the fall per frame is 1 / (60 * decay). The other
    // values lie outside the ranges or are not finite.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        shortBlob,
        with(4, 0, 1, 1),
        with(2, 0, 1, 1),
        with(3, 2, 1, 1),
        with(3, 0, 0.0, 1),
        with(3, 0, 11, 1),
        with(3, 0, std::nan(""), 1),
        with(3, 0, 1, -1),
        with(3, 0, 1, 61),
        with(3, 0, 1, INFINITY),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_FALSE(ReadBlob(meter, bad[i])) << i;
        // Comparing with the earlier good blob after each refusal shows that no field was taken
        // over before the error was found.
        EXPECT_EQ(WrittenBlob(meter), good) << i;
    }
}

TEST(VuMeter, PageShowsAndChangesTheSettings)
{
    VisualPtr v = Create("VU 音量表");
    LevelVisual& meter = AsLevel(v);
    Sbase::Page* page = meter.CreatePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, meter.CreatePage()) << "made once";
    EXPECT_STREQ(page->GetHelpTopic(), "VisualVUMeter.html");
    auto* form = static_cast<TLevelPage*>(page->CreateWindow(nullptr));
    EXPECT_DOUBLE_EQ(form->DecayTime->Value(), 0.83);
    form->Axis->click();
    EXPECT_TRUE(meter.Settings().showScale);
    form->PeakTime->SetValue(2);
    // The test calls the handler itself; it is the way by which an edited value reaches the meter.
    form->PeakTime->OnChange();
    EXPECT_DOUBLE_EQ(meter.Settings().holdTime, 2);
    // A blob read while the page is open refills it.
    std::vector<uint8_t> blob;
    Put<int32_t>(blob, 3);
    Put<uint8_t>(blob, 0);
    Put<double>(blob, 4);
    Put<double>(blob, 0);
    ASSERT_TRUE(ReadBlob(meter, blob));
    EXPECT_FALSE(form->Axis->isChecked());
    EXPECT_DOUBLE_EQ(form->DecayTime->Value(), 4);
    form->ResetClip->click();
    // The click leaves a request in the meter, checked here before any Draw has run.
    EXPECT_TRUE(meter.clipResetRequested.load());
    page->Release();
    // The meter must forget a released page, or a later blob would try to refill a form that is
    // gone.
    EXPECT_EQ(meter.page, nullptr);
}

TEST(AnalogMeter, NeedlePointsAtTheLevelsAngle)
{
    for (float value : {0.2f, 0.5f, 0.9f}) {
        VisualPtr v = Create("模拟音量表");
        const int W = 240, H = 140;
        Fit(*v, W, H, 1);
        Surface s(W, H);
        s.Samples(value, value);
        s.Running();
        // Eighty frames give the needle time to settle before its angle is measured.
        for (int frame = 0; frame < 80; ++frame)
            s.Draw(*v);
        // Geometry as the meter lays it out.
        const int f = std::min(static_cast<int>(H * 1.66), static_cast<int>(W * 0.84));
        int m = static_cast<int>(f * 0.84 * 1.02);
        if (m < H)
            m = H - (H - m) / 2;
        // For this pane f is 201 and m is 172, so the pivot lies at (120, 171), below the bottom
        // row 139.
        const double cx = W / 2, cy = m - 1;
        const uint16_t lime = Pixel565(0, 0xFF, 0);
        // The offsets of the needle's pixels are summed; the direction of the sum is the direction
        // of their centre, so no division by n is needed. Pixels near the pivot are left out, and
        // cy - y turns rows that grow downwards into a height.
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (s.Pixel(x, y) == lime && std::hypot(x - cx, y - cy) > 0.2 * f + 3) {
                    sx += x - cx;
                    sy += cy - y;
                    ++n;
                }
        ASSERT_GT(n, 10) << value;
        const double angle = std::atan2(sy, sx) * 180 / M_PI;
        // The scale runs from 135 degrees at silence to 45 at full: 0.2 gives 117, 0.5 points
        // straight up at 90, and 0.9 gives 54.
        EXPECT_NEAR(angle, 135 - 90 * value, 3) << value;
    }
}

TEST(AnalogMeter, LampClickClearsTheClip)
{
    VisualPtr v = Create("模拟音量表");
    auto& meter = *static_cast<AnalogVisual*>(v.get());
    Fit(meter, 240, 140, 1);
    Surface s(240, 140);
    s.Samples(2.0f, 0);
    s.Running();
    s.Draw(meter);
    ASSERT_TRUE(meter.clipped[0]);
    // The rectangle is read after a Draw, and the assertion below makes sure that there is a lamp
    // to aim at.
    const TRect lamp = meter.lamp;
    ASSERT_FALSE(lamp.IsEmpty());
    Svp::Event outside{Svp::EventButtonDown, lamp.Left - 2, lamp.Top - 2, 1};
    meter.Input(&outside);
    // Silence keeps the next Draw from setting the clip again, so the flag shows the effect of the
    // click alone.
    s.Samples(0, 0);
    s.Draw(meter);
    EXPECT_TRUE(meter.clipped[0]);
    // The right and bottom edges count as part of the lamp. Unlike the VU meter's lamp, this one
    // is cleared by the press, without a release.
    Svp::Event corner{Svp::EventButtonDown, lamp.Right, lamp.Bottom, 1};
    meter.Input(&corner);
    s.Draw(meter);
    EXPECT_FALSE(meter.clipped[0]);
}
