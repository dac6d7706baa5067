// Dynamics without its page: samples mapped through transfer curves against values worked out by hand, the
// channels it leaves alone, the curve's segment carried across blocks, and the stored record (normalised y) as
// bytes, read back and refused.
#include "EffectFixtures.h"

#include "effects/EffectDynamics.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace EffectTest;

namespace {

Shape Curve(std::initializer_list<ShapePoint> points)
{
    Shape shape;
    for (const ShapePoint& p : points)
        shape.points[shape.count++] = p;
    shape.XMin = shape.YMin = -1.0;
    shape.XMax = shape.YMax = 1.0;
    return shape;
}

// The mono output of the effect over the samples with the curve.
std::vector<float> Mapped(const Shape& curve, const std::vector<float>& in, int block = Sfx::BlockFrames)
{
    EffectPtr effect = Make(Text::Dynamics);
    As<DynamicsEffect>(effect).SetCurve(curve);
    auto source = Source(in, 1);
    return Through(*effect, *source, block);
}

TEST(Dynamics, SamplesFollowTheTransferCurve)
{
    const std::vector<float> in = {-1.5f, -1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f};
    struct Case {
        const char* what;
        Shape curve;
        std::vector<float> out;
    } cases[] = {
        {"identity", Curve({{-1, -1}, {1, 1}}), {-1, -1, -0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f, 1, 1}},
        {"constant", Curve({{-1, 0.5}, {1, 0.5}}), std::vector<float>(11, 0.5f)},
        {"hard clip at 0.5",
         Curve({{-1, -0.5}, {-0.5, -0.5}, {0.5, 0.5}, {1, 0.5}}),
         {-0.5f, -0.5f, -0.5f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"inversion", Curve({{-1, 1}, {1, -1}}), {1, 1, 0.75f, 0.5f, 0.25f, 0, -0.25f, -0.5f, -0.75f, -1, -1}},
        // Half the level below 0, double above, out of the ends the ends' values.
        {"bent at 0",
         Curve({{-1, -0.5}, {0, 0}, {0.5, 1}, {1, 1}}),
         {-0.5f, -0.5f, -0.375f, -0.25f, -0.125f, 0, 0.5f, 1, 1, 1, 1}},
        // A vertical step at 0: exactly at the step the upper point's y, never a division by zero.
        {"step at 0",
         Curve({{-1, -1}, {0, -0.5}, {0, 0.5}, {1, 1}}),
         {-1, -1, -0.875f, -0.75f, -0.625f, 0.5f, 0.625f, 0.75f, 0.875f, 1, 1}},
        // A curve whose points lie inside the range: beyond them the nearest end's y.
        {"short curve",
         Curve({{-0.5, 0.25}, {0.5, 0.75}}),
         {0.25f, 0.25f, 0.25f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.75f, 0.75f, 0.75f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = Mapped(c.curve, in);
        ASSERT_EQ(out.size(), in.size()) << c.what;
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-6) << c.what << " at input " << in[i];
    }
}

TEST(Dynamics, TheSegmentCarriedAcrossBlocksGivesTheSameResultAsOneBlock)
{
    // A sine sweeping the whole curve back and forth, read one frame at a time and in one block.
    const Shape curve = Curve({{-1, -1}, {-0.6, -0.2}, {-0.1, -0.1}, {0.1, 0.3}, {0.1, 0.5}, {0.8, 0.6}, {1, 1}});
    std::vector<float> in = Frames(3000, 1, [](int64_t i, int) { return 1.2 * std::sin(0.01 * i); });
    const std::vector<float> whole = Mapped(curve, in, 4096);
    const std::vector<float> single = Mapped(curve, in, 1);
    ASSERT_EQ(whole.size(), in.size());
    EXPECT_EQ(single, whole);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_TRUE(std::isfinite(whole[i])) << i;
}

TEST(Dynamics, OnlyTheChosenChannelIsShaped)
{
    const Shape constant = Curve({{-1, 0.5}, {1, 0.5}});
    const std::vector<float> in = Frames(300, 2, [](int64_t i, int c) { return (c ? -0.002 : 0.003) * i; });
    struct Case {
        int mask;
        bool left;
        bool right;
    } cases[] = {{-1, true, true}, {1, true, false}, {2, false, true}};
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Dynamics);
        As<DynamicsEffect>(effect).SetCurve(constant);
        auto source = Source(in, 2, c.mask);
        const std::vector<float> out = Through(*effect, *source);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); i += 2) {
            EXPECT_EQ(out[i], c.left ? 0.5f : in[i]) << c.mask;
            EXPECT_EQ(out[i + 1], c.right ? 0.5f : in[i + 1]) << c.mask;
        }
    }
}

Bytes DynamicsRecord(int32_t count, std::initializer_list<ShapePoint> pairs)
{
    Bytes b;
    PutInt32(b, count);
    for (const ShapePoint& p : pairs) {
        PutDouble(b, p.x);
        PutDouble(b, p.y);
    }
    return b;
}

TEST(Dynamics, StoredRecordHoldsBothCoordinatesAsFractions)
{
    EffectPtr effect = Make(Text::Dynamics);
    // The identity: (-1, -1) and (1, 1) stored as (0, 0) and (1, 1).
    EXPECT_EQ(Written(*effect), DynamicsRecord(2, {{0, 0}, {1, 1}}));
    As<DynamicsEffect>(effect).SetCurve(Curve({{-1, 0.5}, {0, -0.5}, {1, 1}}));
    EXPECT_EQ(Written(*effect), DynamicsRecord(3, {{0, 0.75}, {0.5, 0.25}, {1, 1}}));

    // Read back: 0..1 values land on -1..+1 and the curve shapes the sound.
    EffectPtr other = Make(Text::Dynamics);
    Stored block(DynamicsRecord(2, {{0, 0.75}, {1, 0.75}}));
    ASSERT_TRUE(other->ReadConfig(block.get()));
    const Shape loaded = As<DynamicsEffect>(other).Curve();
    ASSERT_EQ(loaded.count, 2);
    EXPECT_EQ(loaded.points[0].x, -1.0);
    EXPECT_EQ(loaded.points[1].x, 1.0);
    EXPECT_EQ(loaded.points[1].y, 0.5);
    auto source = Source({-0.9f, 0.0f, 0.9f}, 1);
    EXPECT_EQ(Through(*other, *source), (std::vector<float>{0.5f, 0.5f, 0.5f}));
}

TEST(Dynamics, DamagedRecordsAreRefusedAndTheCurveStays)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Bytes shortRecord = DynamicsRecord(3, {{0, 0}, {0.5, 0.5}});
    Bytes cut = DynamicsRecord(2, {{0, 0}, {1, 1}});
    cut.resize(cut.size() - 3);
    const Bytes cases[] = {
        DynamicsRecord(1, {{0, 0.5}}),
        DynamicsRecord(0, {}),
        DynamicsRecord(-4, {}),
        shortRecord,
        cut,
        DynamicsRecord(2, {{0, nan}, {1, 1}}),
        DynamicsRecord(2, {{0, 0}, {std::numeric_limits<double>::infinity(), 1}}),
        Bytes{2, 0},
    };
    for (const Bytes& bytes : cases) {
        EffectPtr effect = Make(Text::Dynamics);
        const Shape clip = Curve({{-1, -0.5}, {-0.5, -0.5}, {0.5, 0.5}, {1, 0.5}});
        As<DynamicsEffect>(effect).SetCurve(clip);
        const Bytes before = Written(*effect);
        Stored block(bytes);
        EXPECT_FALSE(effect->ReadConfig(block.get())) << bytes.size();
        EXPECT_EQ(Written(*effect), before) << bytes.size();
    }
}

} // namespace
