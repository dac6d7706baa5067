// Doppler without its page: speeds measured on a ramp (each output sample is the source position it was read at),
// the length of the result against the integral of the curve worked out here, the flat curve a new source brings,
// and the stored record (y as is) as bytes, clamped on loading and refused.
#include "EffectFixtures.h"

#include "effects/EffectDoppler.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace EffectTest;

namespace {

constexpr int kDopplerRate = 1000;

// A ramp whose sample is its frame number: the output then shows where in the source each frame was read.
std::vector<float> Ramp(int frames)
{
    return Frames(frames, 1, [](int64_t i, int) { return static_cast<double>(i); });
}

Shape Over(const Shape& base, std::initializer_list<ShapePoint> points)
{
    Shape shape = base;
    shape.count = 0;
    for (const ShapePoint& p : points)
        shape.points[shape.count++] = p;
    return shape;
}

TEST(Doppler, FlatCurvesScaleTheLength)
{
    const int frames = 2000; // two seconds
    struct Case {
        double speed;
        double lengthFactor;
    } cases[] = {{1.0, 1.0}, {2.0, 0.5}, {0.25, 4.0}, {0.5, 2.0}};
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Doppler);
        auto& doppler = As<DopplerEffect>(effect);
        auto source = Source(Ramp(frames), 1, -1, kDopplerRate);
        ASSERT_TRUE(effect->SetSource(source.get()));
        doppler.SetDopplerShape(Over(doppler.Curve(), {{0.0, c.speed}, {2.0, c.speed}}), 0);
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, 700);
        // The last frame read is the source's last one: (frames - 1) / speed steps after the first.
        EXPECT_EQ(out.size(), static_cast<size_t>(std::floor((frames - 1) * c.lengthFactor)) + 1) << c.speed;
        // Frame k was read at source frame k times the speed.
        for (size_t k = 0; k + 2 < out.size(); ++k)
            ASSERT_NEAR(out[k], k * c.speed, 1e-3) << c.speed << " frame " << k;
    }
}

TEST(Doppler, PositionIsTheSourceTimeOfTheFrameBeingRead)
{
    // After every read the position is the time of the source frame the next output frame is read at (on the ramp,
    // that frame's value, less the fraction interpolated past it): not the end of the block the stage took from
    // the source, whether the source gives whole blocks or fewer frames, from the document's start or later.
    struct Case {
        double speed;
        int64_t first; // the selection's first frame in the document
        int sourceBlock;
        int read;
    } cases[] = {
        {1.0, 0, Sfx::BlockFrames, 700}, {2.0, 0, Sfx::BlockFrames, 1000}, {0.5, 1500, 300, 333}, {1.25, 400, 1, 64},
        {0.25, 0, 2000, 4096},
    };
    const int frames = 12000;
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Doppler);
        auto& doppler = As<DopplerEffect>(effect);
        auto source = std::make_unique<SxTest::RangeSource>(Ramp(frames), 1, c.first);
        source->rate = kDopplerRate;
        source->block = c.sourceBlock;
        ASSERT_TRUE(effect->SetSource(source.get()));
        const double start = static_cast<double>(c.first) / kDopplerRate;
        doppler.SetDopplerShape(Over(doppler.Curve(), {{start, c.speed}, {frames / double{kDopplerRate}, c.speed}}), 0);
        effect->Rewind();
        std::vector<float> block(static_cast<size_t>(c.read));
        float previous = -1.0f;
        for (int reads = 0;; ++reads) {
            const double position = static_cast<double>(effect->Position()) * kDopplerRate;
            const int n = effect->Read(block.data(), c.read);
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            // The first frame of this read was read where the position stood before it.
            EXPECT_GE(block[0] - position, -1e-6) << c.speed << " read " << reads;
            EXPECT_LT(block[0] - position, 1.0) << c.speed << " read " << reads;
            EXPECT_GT(block[0], previous);
            previous = block[static_cast<size_t>(n - 1)];
        }
    }

    // Before reading, a curve handed over with a point chosen moves the stage there, also after a run at another
    // speed: the position is the point's time and reading starts at its frame.
    EffectPtr effect = Make(Text::Doppler);
    auto& doppler = As<DopplerEffect>(effect);
    auto source = Source(Ramp(frames), 1, -1, kDopplerRate);
    ASSERT_TRUE(effect->SetSource(source.get()));
    doppler.SetDopplerShape(Over(doppler.Curve(), {{0.0, 2.0}, {12.0, 2.0}}), 0);
    effect->Rewind();
    ASSERT_FALSE(SxTest::ReadAll(*effect, 1000).empty());
    effect->Rewind();
    doppler.SetDopplerShape(Over(doppler.Curve(), {{0.0, 2.0}, {3.0, 2.0}, {12.0, 2.0}}), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(effect->Position()), 3.0);
    std::vector<float> first(10);
    ASSERT_EQ(effect->Read(first.data(), 10), 10);
    EXPECT_EQ(first[0], 3000.0f);
    EXPECT_EQ(first[9], 3018.0f);
}

TEST(Doppler, TheSpeedFollowsTheDrawnCurve)
{
    // From speed 1 at 0 s up to 2 at 2 s, then down to 0.5 at 4 s.
    const int frames = 4000;
    EffectPtr effect = Make(Text::Doppler);
    auto& doppler = As<DopplerEffect>(effect);
    auto source = Source(Ramp(frames), 1, -1, kDopplerRate);
    ASSERT_TRUE(effect->SetSource(source.get()));
    doppler.SetDopplerShape(Over(doppler.Curve(), {{0.0, 1.0}, {2.0, 2.0}, {4.0, 0.5}}), 0);
    effect->Rewind();
    const std::vector<float> out = SxTest::ReadAll(*effect, 512);
    auto curve = [](double t) { return t < 2.0 ? 1.0 + t / 2.0 : 2.0 - 0.75 * (t - 2.0); };
    // Each output frame's step through the source is the curve's speed where it stands.
    for (size_t k = 0; k + 2 < out.size(); ++k) {
        const double t = out[k] / kDopplerRate;
        ASSERT_NEAR(out[k + 1] - out[k], curve(t), 2e-3) << "at " << t << " s";
    }
    // The output lasts the integral of 1 / speed over the source: 2 ln 2 s, then (1 / 0.75) ln 4 s.
    const double seconds = 2.0 * std::log(2.0) + (1.0 / 0.75) * std::log(4.0);
    EXPECT_NEAR(static_cast<double>(out.size()) / kDopplerRate, seconds, 0.01);
}

TEST(Doppler, ANewSourceBringsTheFlatCurveBack)
{
    EffectPtr effect = Make(Text::Doppler);
    auto& doppler = As<DopplerEffect>(effect);
    // Without a source: 0..1 s.
    Shape flat = doppler.Curve();
    ASSERT_EQ(flat.count, 2);
    EXPECT_EQ(flat.XMin, 0.0);
    EXPECT_EQ(flat.XMax, 1.0);
    EXPECT_EQ(flat.YMin, 0.25);
    EXPECT_EQ(flat.YMax, 2.0);
    // A loaded curve goes when a source is attached; the flat one spans the selection.
    Bytes record;
    PutInt32(record, 2);
    for (double v : {0.0, 2.0, 1.0, 2.0})
        PutDouble(record, v);
    Stored block(record);
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    EXPECT_EQ(doppler.Curve().points[0].y, 2.0);
    auto source = Source(Ramp(1500), 1, -1, kDopplerRate);
    const std::vector<float> out = Through(*effect, *source);
    const Shape now = doppler.Curve();
    EXPECT_EQ(now.points[0].y, 1.0);
    EXPECT_EQ(now.points[1].y, 1.0);
    EXPECT_EQ(now.points[1].x, 1.5);
    EXPECT_EQ(now.XMax, 1.5);
    EXPECT_EQ(out, Ramp(1500));
    EXPECT_EQ(effect->EndTime(), 0.0L);
}

TEST(Doppler, AnEditedPointMovesTheStageThereOnlyBeforeReadingStarts)
{
    EffectPtr effect = Make(Text::Doppler);
    auto& doppler = As<DopplerEffect>(effect);
    auto source = Source(Ramp(3000), 1, -1, kDopplerRate);
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    const Shape curve = Over(doppler.Curve(), {{0.0, 1.0}, {1.0, 2.0}, {3.0, 2.0}});
    // Editing point 2 (index 1) before a preview: reading starts at its time, 1 s, at its speed.
    doppler.SetDopplerShape(curve, 1);
    std::vector<float> block(4);
    ASSERT_EQ(effect->Read(block.data(), 4), 4);
    EXPECT_EQ(block, (std::vector<float>{1000, 1002, 1004, 1006}));
    // Once reading has started an edit changes the curve only; the last point never moves the stage.
    doppler.SetDopplerShape(curve, 0);
    ASSERT_EQ(effect->Read(block.data(), 2), 2);
    EXPECT_EQ(block[0], 1008.0f);
    effect->Rewind();
    doppler.SetDopplerShape(curve, 2);
    ASSERT_EQ(effect->Read(block.data(), 2), 2);
    EXPECT_EQ(block[0], 0.0f);
}

Bytes Record(int32_t count, std::initializer_list<ShapePoint> pairs)
{
    Bytes b;
    PutInt32(b, count);
    for (const ShapePoint& p : pairs) {
        PutDouble(b, p.x);
        PutDouble(b, p.y);
    }
    return b;
}

TEST(Doppler, StoredRecordHoldsTheSpeedsAsTheyAre)
{
    EffectPtr effect = Make(Text::Doppler);
    auto& doppler = As<DopplerEffect>(effect);
    auto source = Source(Ramp(2000), 1, -1, kDopplerRate);
    ASSERT_TRUE(effect->SetSource(source.get()));
    EXPECT_EQ(Written(*effect), Record(2, {{0, 1}, {1, 1}}));
    doppler.SetDopplerShape(Over(doppler.Curve(), {{0.0, 0.5}, {0.5, 1.75}, {2.0, 2.0}}), 0);
    EXPECT_EQ(Written(*effect), Record(3, {{0, 0.5}, {0.25, 1.75}, {1, 2}}));

    // Speeds beyond 0.25..2 load as the nearest of the two.
    Stored block(Record(3, {{0, 3.0}, {0.5, 0.1}, {1, 1.5}}));
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    const Shape loaded = doppler.Curve();
    ASSERT_EQ(loaded.count, 3);
    EXPECT_EQ(loaded.points[0].y, 2.0);
    EXPECT_EQ(loaded.points[1].y, 0.25);
    EXPECT_EQ(loaded.points[1].x, 1.0);
    EXPECT_EQ(loaded.points[2].y, 1.5);
}

TEST(Doppler, DamagedRecordsAreRefusedAndTheCurveStays)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Bytes cut = Record(2, {{0, 1}, {1, 1}});
    cut.resize(cut.size() - 1);
    const Bytes cases[] = {Record(1, {{0, 1}}),
                           Record(0, {}),
                           Record(3, {{0, 1}, {1, 1}}),
                           cut,
                           Record(2, {{nan, 1}, {1, 1}}),
                           Record(2, {{0, 1}, {1, -nan}}),
                           Bytes{1}};
    for (const Bytes& bytes : cases) {
        EffectPtr effect = Make(Text::Doppler);
        auto& doppler = As<DopplerEffect>(effect);
        doppler.SetDopplerShape(Over(doppler.Curve(), {{0.0, 0.5}, {1.0, 1.5}}), 0);
        const Bytes before = Written(*effect);
        Stored block(bytes);
        EXPECT_FALSE(effect->ReadConfig(block.get())) << bytes.size();
        EXPECT_EQ(Written(*effect), before) << bytes.size();
    }
}

} // namespace
