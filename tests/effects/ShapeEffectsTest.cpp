// The shape-driven effects, volume shape and pan, without their pages: the shape record as stored (byte by byte,
// and what a reader makes of odd or damaged records), the envelopes applied to ramps against the curve's linear
// interpolation computed here, the stage's moves (seeks, rewinds, the move to the edited point, reading elsewhere
// without moving) and the stored blocks each effect writes and refuses.
#include "EffectFixtures.h"

#include "effects/EffectPan.h"
#include "effects/EffectShape.h"
#include "effects/EffectVolumeShape.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace EffectTest;

namespace {

constexpr double ShapeNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

Shape MakeShape(std::initializer_list<ShapePoint> points, double xMin, double xMax, double yMin, double yMax)
{
    Shape shape;
    for (const ShapePoint& p : points)
        shape.points[shape.count++] = p;
    shape.XMin = xMin;
    shape.XMax = xMax;
    shape.YMin = yMin;
    shape.YMax = yMax;
    return shape;
}

// A shape record: the count, then the pairs as given.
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

Bytes Saved(const Shape& shape, bool normaliseY)
{
    SXWriteConfig stream;
    EXPECT_TRUE(SaveShape(shape, &stream, normaliseY));
    return Bytes(stream.Data(), stream.Data() + stream.Used());
}

// The curve's value at time t, found the plain way: linear between the two points around t (the first segment
// extended before the first point), 1.0 from the last point on.
double Interpolated(const Shape& shape, double t)
{
    if (shape.count < 2 || t >= shape.points[shape.count - 1].x)
        return 1.0;
    int i = 0;
    while (i + 2 < shape.count && t >= shape.points[i + 1].x)
        ++i;
    const ShapePoint& a = shape.points[i];
    const ShapePoint& b = shape.points[i + 1];
    return a.y + (t - a.x) * (b.y - a.y) / (b.x - a.x);
}

// A stereo ramp of frames: left rises from 0.001, right falls from -0.0005, so every frame differs.
std::vector<float> Ramp(int frames)
{
    return Frames(frames, 2, [](int64_t i, int c) { return c ? -0.0005 * (i + 1) : 0.001 * (i + 1); });
}

class CountingProgress : public Sfx::Progress {
public:
    explicit CountingProgress(int& released) : releases(released) {}
    void Release() override
    {
        ++releases;
        delete this;
    }
    void Start(const char*, double, double) override {}
    void Show() override {}
    bool Update(double) override { return true; }
    void Finish() override {}
    int& releases;
};

// ---- the shape record ----

TEST(ShapeRecord, SaveWritesTheCountThenEachPointAsFractionsOfTheRanges)
{
    const Shape shape = MakeShape({{2.0, 0.5}, {3.0, 1.5}, {6.0, 0.0}}, 2.0, 6.0, 0.0, 2.0);
    Bytes plain;
    PutInt32(plain, 3);
    for (double v : {0.0, 0.5, 0.25, 1.5, 1.0, 0.0})
        PutDouble(plain, v);
    EXPECT_EQ(Saved(shape, false), plain);
    Bytes normalised;
    PutInt32(normalised, 3);
    for (double v : {0.0, 0.25, 0.25, 0.75, 1.0, 0.0})
        PutDouble(normalised, v);
    EXPECT_EQ(Saved(shape, true), normalised);

    // A selection of no length places every point at its start rather than writing 0 / 0.
    const Bytes empty = Saved(MakeShape({{4.0, 1.0}, {4.0, 1.0}}, 4.0, 4.0, 0.0, 2.0), false);
    EXPECT_EQ(empty, Record(2, {{0.0, 1.0}, {0.0, 1.0}}));
}

TEST(ShapeRecord, SaveAnswersFalseWhenTheStreamFills)
{
    const Shape shape = MakeShape({{0.0, 0.5}, {1.0, 1.5}}, 0.0, 1.0, 0.0, 2.0);
    for (int room : {0, 3, 4, 19, 35}) {
        FullStream stream(room);
        EXPECT_FALSE(SaveShape(shape, &stream, false)) << room;
    }
    FullStream enough(36);
    EXPECT_TRUE(SaveShape(shape, &enough, false));
    EXPECT_FALSE(SaveShape(shape, nullptr, false));
}

TEST(ShapeRecord, LoadPlacesPointsInTheRangesAndKeepsThemInOrder)
{
    struct Case {
        const char* what;
        Bytes record;
        bool normaliseY;
        std::vector<ShapePoint> expected;
    } cases[] = {
        {"x kept from going back and past the end",
         Record(4, {{0.0, 1}, {0.7, 1}, {0.5, 1}, {1.2, 1}}),
         false,
         {{10.0, 1}, {10.0 + 0.7 * 4, 1}, {10.0 + 0.7 * 4, 1}, {14.0, 1}}},
        {"x below 0 for the first point", Record(2, {{-0.5, 1}, {1.0, 1}}), false, {{10.0, 1}, {14.0, 1}}},
        {"y clamped to the y range",
         Record(3, {{0.0, -3.0}, {0.5, 0.25}, {1.0, 2.5}}),
         false,
         {{10.0, -1.0}, {12.0, 0.25}, {14.0, 2.0}}},
        {"normalised y placed in the range",
         Record(3, {{0.0, 0.0}, {0.5, 0.25}, {1.0, 1.0}}),
         true,
         {{10.0, -1.0}, {12.0, -0.25}, {14.0, 2.0}}},
        {"normalised y clamped to 0..1", Record(2, {{0.0, -0.5}, {1.0, 1.5}}), true, {{10.0, -1.0}, {14.0, 2.0}}},
    };
    for (const Case& c : cases) {
        Shape shape = MakeShape({{10.0, 0.0}, {14.0, 0.0}}, 10.0, 14.0, -1.0, 2.0);
        Stored stored(c.record);
        ASSERT_TRUE(LoadShape(shape, stored.get(), c.normaliseY)) << c.what;
        ASSERT_EQ(shape.count, static_cast<int>(c.expected.size())) << c.what;
        for (int i = 0; i < shape.count; ++i) {
            EXPECT_DOUBLE_EQ(shape.points[i].x, c.expected[i].x) << c.what << " point " << i;
            EXPECT_DOUBLE_EQ(shape.points[i].y, c.expected[i].y) << c.what << " point " << i;
        }
        // The ranges are the shape's own.
        EXPECT_EQ(shape.XMin, 10.0);
        EXPECT_EQ(shape.XMax, 14.0);
        EXPECT_EQ(shape.YMin, -1.0);
        EXPECT_EQ(shape.YMax, 2.0);
    }
}

TEST(ShapeRecord, MoreThan500PointsLoadTheFirst500AndPassOverTheRest)
{
    Bytes record;
    PutInt32(record, 600);
    for (int i = 0; i < 600; ++i) {
        PutDouble(record, i / 599.0);
        PutDouble(record, i < 500 ? 0.5 : 0.25);
    }
    record.push_back(0x5A); // what follows the record
    Shape shape = MakeShape({{0.0, 0.0}, {1.0, 0.0}}, 0.0, 1.0, 0.0, 1.0);
    Stored stored(record);
    ASSERT_TRUE(LoadShape(shape, stored.get(), false));
    EXPECT_EQ(shape.count, 500);
    EXPECT_DOUBLE_EQ(shape.points[499].x, 499 / 599.0);
    EXPECT_EQ(shape.points[499].y, 0.5);
    uint8_t next = 0;
    ASSERT_TRUE(stored.get()->Read(&next, 1));
    EXPECT_EQ(next, 0x5A);
}

TEST(ShapeRecord, DamagedRecordsLeaveTheShapeAsItWas)
{
    Bytes noCount{1, 0};
    Bytes halfPoint = Record(2, {{0.0, 0.5}});
    halfPoint.resize(halfPoint.size() + 8, 0);
    Bytes shortOfTheSkipped = Record(501, {});
    for (int i = 0; i < 500; ++i) {
        PutDouble(shortOfTheSkipped, 1.0);
        PutDouble(shortOfTheSkipped, 0.5);
    }
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {
        {"empty block", {}},
        {"count cut short", noCount},
        {"no points", Record(0, {})},
        {"one point", Record(1, {{0.0, 0.5}})},
        {"negative count", Record(-7, {{0.0, 0.5}, {1.0, 0.5}})},
        {"ends inside the points", Record(3, {{0.0, 0.5}, {0.5, 0.5}})},
        {"ends inside a point", halfPoint},
        {"ends inside the points past 500", shortOfTheSkipped},
        {"x not a number", Record(2, {{0.0, 0.5}, {ShapeNaN, 0.5}})},
        {"y not a number", Record(2, {{0.0, ShapeNaN}, {1.0, 0.5}})},
        {"x infinite", Record(2, {{0.0, 0.5}, {Inf, 0.5}})},
        {"y infinite", Record(2, {{0.0, 0.5}, {1.0, -Inf}})},
    };
    const Shape before = MakeShape({{0.0, 0.1}, {0.3, 0.9}, {1.0, 0.2}}, 0.0, 1.0, 0.0, 1.0);
    for (const Case& c : cases) {
        Shape shape = before;
        Stored stored(c.record);
        EXPECT_FALSE(LoadShape(shape, stored.get(), false)) << c.what;
        ASSERT_EQ(shape.count, 3) << c.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(shape.points[i].x, before.points[i].x) << c.what;
            EXPECT_EQ(shape.points[i].y, before.points[i].y) << c.what;
        }
    }
}

TEST(ShapeRecord, ACurveMovesToAnotherSelectionWithItsPointsInTheSamePlaces)
{
    // Saved over 2..6 seconds, restored onto a selection of 10..12 seconds.
    const Shape saved = MakeShape({{2.0, 0.5}, {3.0, 1.5}, {5.0, 0.25}, {6.0, 1.0}}, 2.0, 6.0, 0.0, 2.0);
    Stored stored(Saved(saved, false));
    Shape restored = MakeShape({{10.0, 1.0}, {12.0, 1.0}}, 10.0, 12.0, 0.0, 2.0);
    ASSERT_TRUE(LoadShape(restored, stored.get(), false));
    ASSERT_EQ(restored.count, 4);
    const double xs[] = {10.0, 10.5, 11.5, 12.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(restored.points[i].x, xs[i]) << i;
        EXPECT_EQ(restored.points[i].y, saved.points[i].y) << i;
    }
}

// ---- volume shape ----

// The effect's curve with its x range spread over the source's selection, as SetSource leaves it.
Shape OverSelection(std::initializer_list<ShapePoint> fractions, double start, double end, double yMin, double yMax)
{
    Shape shape = MakeShape(fractions, start, end, yMin, yMax);
    for (int i = 0; i < shape.count; ++i)
        shape.points[i].x = start + shape.points[i].x * (end - start);
    return shape;
}

TEST(VolumeShape, TheEnvelopeOnARampIsTheCurveInterpolated)
{
    // A selection of frames 300..1300 of a 1600-frame sound at 1000 Hz: 0.3 to 1.3 seconds.
    constexpr int rate = 1000;
    const std::vector<float> sound = Ramp(1600);
    struct Case {
        const char* what;
        std::initializer_list<ShapePoint> fractions;
        int mask;
        int block;
    } cases[] = {
        {"flat at 1", {{0.0, 1.0}, {1.0, 1.0}}, -1, Sfx::BlockFrames},
        {"fade in from 0", {{0.0, 0.0}, {1.0, 1.0}}, -1, Sfx::BlockFrames},
        {"rise, fall and rise", {{0.0, 0.0}, {0.25, 2.0}, {0.4, 0.5}, {1.0, 1.25}}, -1, 333},
        {"left only", {{0.0, 2.0}, {0.5, 0.0}, {1.0, 2.0}}, Sfx::MaskLeft, 100},
        {"right only", {{0.0, 2.0}, {0.5, 0.0}, {1.0, 2.0}}, Sfx::MaskRight, 1},
        {"a step between two frames", {{0.0, 0.5}, {0.5004, 0.5}, {0.5004, 1.5}, {1.0, 1.5}}, -1, 64},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::ShapeVolume);
        auto& volume = As<VolumeShapeEffect>(effect);
        auto source = Source(sound, 2, c.mask, rate);
        source->start = 300;
        source->end = 1300;
        ASSERT_TRUE(effect->SetSource(source.get()));
        const Shape curve = OverSelection(c.fractions, 0.3, 1.3, 0.0, 2.0);
        volume.SetShape(curve, 0);
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, c.block);
        ASSERT_EQ(out.size(), 2000u) << c.what;
        for (int i = 0; i < 1000; ++i) {
            const double g = Interpolated(curve, 0.3 + i / 1000.0);
            const float left = sound[2 * (300 + i)];
            const float right = sound[2 * (300 + i) + 1];
            const double wantLeft = c.mask & 1 ? left * g : left;
            const double wantRight = c.mask & 2 ? right * g : right;
            ASSERT_NEAR(out[2 * i], wantLeft, 1e-6) << c.what << " frame " << i;
            ASSERT_NEAR(out[2 * i + 1], wantRight, 1e-6) << c.what << " frame " << i;
        }
    }
}

TEST(VolumeShape, AFreshEffectSpansTheSelectionAtGainOne)
{
    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    auto source = Source(Ramp(500), 2, -1, 100);
    source->start = 100;
    source->end = 400;
    ASSERT_TRUE(effect->SetSource(source.get()));
    const Shape curve = volume.Curve();
    ASSERT_EQ(curve.count, 2);
    EXPECT_EQ(curve.points[0].x, 1.0);
    EXPECT_EQ(curve.points[1].x, 4.0);
    EXPECT_EQ(curve.XMin, 1.0);
    EXPECT_EQ(curve.XMax, 4.0);
    EXPECT_EQ(curve.points[0].y, 1.0);
    EXPECT_EQ(curve.points[1].y, 1.0);
    EXPECT_EQ(curve.YMin, 0.0);
    EXPECT_EQ(curve.YMax, 2.0);
    EXPECT_TRUE(volume.SourceSeekable());
    effect->Rewind();
    const std::vector<float> in = Ramp(500);
    EXPECT_EQ(SxTest::ReadAll(*effect), std::vector<float>(in.begin() + 200, in.begin() + 800));
}

TEST(VolumeShape, OneChannelIsScaledAlone)
{
    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    const std::vector<float> mono = Frames(200, 1, [](int64_t i, int) { return 0.002 * (i + 1); });
    auto source = Source(mono, 1, -1, 100);
    ASSERT_TRUE(effect->SetSource(source.get()));
    const Shape curve = OverSelection({{0.0, 0.0}, {1.0, 2.0}}, 0.0, 2.0, 0.0, 2.0);
    volume.SetShape(curve, 0);
    effect->Rewind();
    const std::vector<float> out = SxTest::ReadAll(*effect);
    ASSERT_EQ(out.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_NEAR(out[i], mono[i] * Interpolated(curve, i / 100.0), 1e-6) << i;
}

TEST(VolumeShape, ACurveLoadedBeforeTheSourceIsSpreadOverTheSelection)
{
    // A preset read before the stage has its source keeps its points' places within the selection.
    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    Stored stored(Record(3, {{0.0, 0.0}, {0.25, 2.0}, {1.0, 1.0}}));
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    auto source = Source(Ramp(1000), 2, -1, 100);
    source->start = 200;
    source->end = 1000;
    ASSERT_TRUE(effect->SetSource(source.get()));
    const Shape curve = volume.Curve();
    ASSERT_EQ(curve.count, 3);
    EXPECT_EQ(curve.points[0].x, 2.0);
    EXPECT_DOUBLE_EQ(curve.points[1].x, 4.0);
    EXPECT_EQ(curve.points[2].x, 10.0);
    EXPECT_EQ(curve.points[1].y, 2.0);
}

TEST(VolumeShape, StageMovesKeepTheEnvelopeOnItsTimes)
{
    constexpr int rate = 100;
    const std::vector<float> sound = Ramp(400);
    const Shape curve = OverSelection({{0.0, 0.0}, {0.3, 2.0}, {0.6, 0.5}, {1.0, 1.0}}, 0.0, 4.0, 0.0, 2.0);
    auto expected = [&](int frame, int c) { return sound[2 * frame + c] * Interpolated(curve, frame / 100.0); };

    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    auto source = Source(sound, 2, -1, rate);
    ASSERT_TRUE(effect->SetSource(source.get()));

    // Before reading starts, handing over the curve with point 2 current moves the stage to that point's time.
    volume.SetShape(curve, 2);
    EXPECT_EQ(source->position, 240);
    std::vector<float> block(Sfx::BlockFloats);
    ASSERT_EQ(effect->Read(block.data(), 10), 10);
    for (int i = 0; i < 10; ++i)
        ASSERT_NEAR(block[2 * i], expected(240 + i, 0), 1e-6) << i;
    EXPECT_TRUE(volume.ReadingStarted());
    // Once reading has started an edit does not move the stage.
    volume.SetShape(curve, 1);
    EXPECT_EQ(source->position, 250);
    // Nor does the last point.
    effect->Rewind();
    EXPECT_FALSE(volume.ReadingStarted());
    volume.SetShape(curve, 3);
    EXPECT_EQ(source->position, 0);

    // A seek back after reading further on starts the curve over: the values are those of the new time.
    ASSERT_EQ(effect->Read(block.data(), 300), 300);
    ASSERT_TRUE(effect->Seek(0.5));
    ASSERT_EQ(effect->Read(block.data(), 20), 20);
    for (int i = 0; i < 20; ++i)
        ASSERT_NEAR(block[2 * i + 1], expected(50 + i, 1), 1e-6) << i;
    // A seek the source refuses changes nothing.
    EXPECT_FALSE(effect->Seek(9.0));
    ASSERT_EQ(effect->Read(block.data(), 1), 1);
    EXPECT_NEAR(block[0], expected(70, 0), 1e-6);

    // A rewind gives the same run again.
    effect->Rewind();
    const std::vector<float> first = SxTest::ReadAll(*effect, 77);
    effect->Rewind();
    EXPECT_EQ(SxTest::ReadAll(*effect, 1000), first);
}

TEST(VolumeShape, ReadAtReadsElsewhereAndPutsTheSourceBack)
{
    const std::vector<float> sound = Ramp(400);
    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    auto source = Source(sound, 2, -1, 100);
    source->start = 100;
    source->end = 300;
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    std::vector<float> block(Sfx::BlockFloats);
    ASSERT_EQ(effect->Read(block.data(), 30), 30);

    std::vector<float> elsewhere(2 * 50);
    ASSERT_EQ(volume.ReadAt(elsewhere.data(), 200, 50), 50);
    EXPECT_EQ(elsewhere, std::vector<float>(sound.begin() + 400, sound.begin() + 500));
    // Near the end of the selection it reads what is there.
    EXPECT_EQ(volume.ReadAt(elsewhere.data(), 280, 50), 20);
    // Outside the selection the source cannot go there.
    EXPECT_EQ(volume.ReadAt(elsewhere.data(), 50, 10), 0);
    EXPECT_EQ(volume.ReadAt(elsewhere.data(), 350, 10), 0);

    // Reading goes on where it was.
    ASSERT_EQ(effect->Read(block.data(), 5), 5);
    EXPECT_EQ(std::vector<float>(block.begin(), block.begin() + 10),
              std::vector<float>(sound.begin() + 260, sound.begin() + 270));

    // A source that fails a read gives nothing, not its status.
    source->failure = 3;
    EXPECT_EQ(volume.ReadAt(elsewhere.data(), 200, 10), 0);
}

TEST(VolumeShape, ASourceThatCannotSeekIsNoted)
{
    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    auto source = Source(Ramp(100), 2, -1, 100);
    source->refuseSeek = true;
    ASSERT_TRUE(effect->SetSource(source.get()));
    EXPECT_FALSE(volume.SourceSeekable());
    std::vector<float> block(20);
    EXPECT_EQ(volume.ReadAt(block.data(), 10, 10), 0);
    // Without a source nothing is read at all.
    EffectPtr bare = Make(Text::ShapeVolume);
    EXPECT_EQ(As<VolumeShapeEffect>(bare).ReadAt(block.data(), 0, 10), 0);
    EXPECT_FALSE(As<VolumeShapeEffect>(bare).SourceSeekable());
}

TEST(VolumeShape, AnalysisHasNothingToDo)
{
    for (Text name : {Text::ShapeVolume, Text::Pan}) {
        EffectPtr effect = Make(name);
        int releases = 0;
        EXPECT_TRUE(effect->Analyze(new CountingProgress(releases)));
        EXPECT_EQ(releases, 1);
        EXPECT_TRUE(effect->Analyze(nullptr));
    }
}

TEST(VolumeShape, StoredBlocks)
{
    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    // A fresh effect stores its flat curve at gain 1.
    EXPECT_EQ(Written(*effect), Record(2, {{0.0, 1.0}, {1.0, 1.0}}));

    auto source = Source(Ramp(1000), 2, -1, 100);
    ASSERT_TRUE(effect->SetSource(source.get()));
    volume.SetShape(OverSelection({{0.0, 0.0}, {0.25, 2.0}, {1.0, 0.5}}, 0.0, 10.0, 0.0, 2.0), 0);
    const Bytes block = Record(3, {{0.0, 0.0}, {0.25, 2.0}, {1.0, 0.5}});
    EXPECT_EQ(Written(*effect), block);

    // Read back into another effect, over its own selection.
    EffectPtr other = Make(Text::ShapeVolume);
    auto otherSource = Source(Ramp(1000), 2, -1, 100);
    otherSource->start = 500;
    ASSERT_TRUE(other->SetSource(otherSource.get()));
    Stored stored(block);
    ASSERT_TRUE(other->ReadConfig(stored.get()));
    const Shape read = As<VolumeShapeEffect>(other).Curve();
    ASSERT_EQ(read.count, 3);
    EXPECT_EQ(read.points[0].x, 5.0);
    EXPECT_DOUBLE_EQ(read.points[1].x, 6.25);
    EXPECT_EQ(read.points[2].x, 10.0);
    EXPECT_EQ(read.points[1].y, 2.0);
    EXPECT_EQ(Written(*other), block);

    // Refused blocks change nothing and raise nothing.
    for (const Bytes& bad : {Bytes{}, Record(1, {{0.0, 1.0}}), Record(3, {{0.0, 1.0}, {1.0, 1.0}}),
                             Record(2, {{0.0, ShapeNaN}, {1.0, 1.0}})}) {
        Stored refused(bad);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(Written(*effect), block);
    }
    FullStream full(10);
    EXPECT_FALSE(effect->WriteConfig(&full));
}

TEST(VolumeShape, ACurveOfTooFewOrTooManyPointsBecomesTheFlatCurve)
{
    // Such a count could be neither evaluated as drawn nor stored and read back: the effect takes its flat curve
    // over the shape's ranges instead, and leaves the sound as it is.
    const std::vector<float> sound = Ramp(300);
    struct Case {
        Text name;
        double flat;
        int count;
    } cases[] = {{Text::ShapeVolume, 1.0, 0}, {Text::ShapeVolume, 1.0, 1}, {Text::ShapeVolume, 1.0, 501},
                 {Text::Pan, 0.0, 1},         {Text::Pan, 0.0, -4},        {Text::Pan, 0.0, 501}};
    for (const Case& c : cases) {
        EffectPtr effect = Make(c.name);
        auto& shaped = dynamic_cast<EffectShape&>(*effect);
        auto source = Source(sound, 2, -1, 100);
        source->start = 50;
        source->end = 250;
        ASSERT_TRUE(effect->SetSource(source.get()));
        Shape odd = shaped.Curve();
        for (int i = 0; i < Shape::MaxPoints; ++i)
            odd.points[i] = {0.5 + i * 0.001, c.flat + 0.5};
        odd.count = c.count;
        shaped.SetShape(odd, 0);
        const Shape taken = shaped.Curve();
        ASSERT_EQ(taken.count, 2) << c.count;
        EXPECT_EQ(taken.points[0].x, 0.5);
        EXPECT_EQ(taken.points[1].x, 2.5);
        EXPECT_EQ(taken.points[0].y, c.flat);
        EXPECT_EQ(taken.points[1].y, c.flat);
        effect->Rewind();
        EXPECT_EQ(SxTest::ReadAll(*effect), std::vector<float>(sound.begin() + 100, sound.begin() + 500)) << c.count;
        Bytes flat = Record(2, {{0.0, c.flat}, {1.0, c.flat}});
        if (c.name == Text::Pan)
            flat.push_back(1);
        EXPECT_EQ(Written(*effect), flat) << c.count;
    }
}

// ---- pan ----

struct PanCase {
    const char* what;
    std::initializer_list<ShapePoint> fractions;
    bool mix;
};

// The Part's two laws for a frame (L, R) at pan position p.
void Panned(double p, bool mix, double l, double r, double& left, double& right)
{
    if (mix) {
        const double a = p >= 0 ? 1 - p : 1;
        const double b = p >= 0 ? 1 : 1 + p;
        left = l * b + r * (1 - a);
        right = r * a + l * (1 - b);
    } else {
        left = l * (1 + p);
        right = r * (1 - p);
    }
}

TEST(Pan, TheCurveMovesTheSoundBetweenTheSides)
{
    constexpr int rate = 1000;
    const std::vector<float> sound = Ramp(1200);
    const PanCase cases[] = {
        {"left to right, mixing", {{0.0, 1.0}, {1.0, -1.0}}, true},
        {"left to right, volume only", {{0.0, 1.0}, {1.0, -1.0}}, false},
        {"centre, swing, centre, mixing", {{0.0, 0.0}, {0.3, -0.8}, {0.7, 0.6}, {1.0, 0.0}}, true},
        {"centre, swing, centre, volume only", {{0.0, 0.0}, {0.3, -0.8}, {0.7, 0.6}, {1.0, 0.0}}, false},
    };
    for (const PanCase& c : cases) {
        EffectPtr effect = Make(Text::Pan);
        auto& pan = As<PanEffect>(effect);
        auto source = Source(sound, 2, -1, rate);
        source->start = 100;
        source->end = 1100;
        ASSERT_TRUE(effect->SetSource(source.get()));
        const Shape curve = OverSelection(c.fractions, 0.1, 1.1, -1.0, 1.0);
        pan.SetShape(curve, 0);
        pan.SetMix(c.mix);
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, 257);
        ASSERT_EQ(out.size(), 2000u) << c.what;
        for (int i = 0; i < 1000; ++i) {
            double left, right;
            Panned(Interpolated(curve, 0.1 + i / 1000.0), c.mix, sound[2 * (100 + i)], sound[2 * (100 + i) + 1], left,
                   right);
            ASSERT_NEAR(out[2 * i], left, 1e-6) << c.what << " frame " << i;
            ASSERT_NEAR(out[2 * i + 1], right, 1e-6) << c.what << " frame " << i;
        }
    }
}

TEST(Pan, PositionsAtTheirEndsAndInTheMiddle)
{
    // Flat curves on one frame (L, R) = (0.5, 0.25).
    struct Case {
        double p;
        bool mix;
        float left, right;
    } cases[] = {
        {0.0, true, 0.5f, 0.25f},    {0.0, false, 0.5f, 0.25f}, {1.0, true, 0.75f, 0.0f},
        {-1.0, true, 0.0f, 0.75f},   {1.0, false, 1.0f, 0.0f},  {-1.0, false, 0.0f, 0.5f},
        {0.5, true, 0.625f, 0.125f}, {-0.5, true, 0.25f, 0.5f}, {0.5, false, 0.75f, 0.125f},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Pan);
        auto& pan = As<PanEffect>(effect);
        auto source = Source({0.5f, 0.25f, 0.5f, 0.25f}, 2, -1, 100);
        ASSERT_TRUE(effect->SetSource(source.get()));
        pan.SetShape(OverSelection({{0.0, c.p}, {1.0, c.p}}, 0.0, 0.02, -1.0, 1.0), 0);
        pan.SetMix(c.mix);
        const std::vector<float> out = Through(*effect, *source);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_FLOAT_EQ(out[0], c.left) << c.p << (c.mix ? " mixing" : " volume only");
        EXPECT_FLOAT_EQ(out[1], c.right) << c.p << (c.mix ? " mixing" : " volume only");
    }
}

TEST(Pan, OneChannelPassesUnchanged)
{
    EffectPtr effect = Make(Text::Pan);
    auto& pan = As<PanEffect>(effect);
    const std::vector<float> mono = Frames(100, 1, [](int64_t i, int) { return 0.01 * i; });
    auto source = Source(mono, 1, -1, 100);
    ASSERT_TRUE(effect->SetSource(source.get()));
    pan.SetShape(OverSelection({{0.0, 1.0}, {1.0, -1.0}}, 0.0, 1.0, -1.0, 1.0), 0);
    EXPECT_EQ(Through(*effect, *source), mono);
    EXPECT_FALSE(pan.ReadingStarted());
}

TEST(Pan, StoredBlocks)
{
    EffectPtr effect = Make(Text::Pan);
    auto& pan = As<PanEffect>(effect);
    // The shape record (a fresh effect: flat at the centre), then the mix flag.
    Bytes fresh = Record(2, {{0.0, 0.0}, {1.0, 0.0}});
    fresh.push_back(1);
    EXPECT_EQ(Written(*effect), fresh);

    Bytes block = Record(3, {{0.0, 1.0}, {0.5, -0.5}, {1.0, 0.25}});
    block.push_back(0);
    {
        Stored stored(block);
        ASSERT_TRUE(effect->ReadConfig(stored.get()));
    }
    EXPECT_FALSE(pan.Mix());
    EXPECT_EQ(pan.Curve().count, 3);
    EXPECT_EQ(Written(*effect), block);

    // A block that ends after the shape mixes.
    {
        Stored stored(Record(2, {{0.0, -1.0}, {1.0, 1.0}}));
        ASSERT_TRUE(effect->ReadConfig(stored.get()));
    }
    EXPECT_TRUE(pan.Mix());
    EXPECT_EQ(pan.Curve().points[0].y, -1.0);

    // Refused: a bad shape or a flag that is neither 0 nor 1; nothing changes.
    {
        Stored stored(block);
        ASSERT_TRUE(effect->ReadConfig(stored.get()));
    }
    Bytes badFlag = Record(2, {{0.0, 0.5}, {1.0, 0.5}});
    badFlag.push_back(2);
    Bytes badShape = Record(1, {{0.0, 0.5}});
    badShape.push_back(1);
    for (const Bytes& bad : {badFlag, badShape, Bytes{2, 0, 0}}) {
        Stored stored(bad);
        EXPECT_FALSE(effect->ReadConfig(stored.get()));
        EXPECT_EQ(Written(*effect), block);
    }

    // A write that fails in the shape or at the flag answers false.
    const int shapeBytes = static_cast<int>(block.size()) - 1;
    for (int room : {2, shapeBytes - 1, shapeBytes}) {
        FullStream full(room);
        EXPECT_FALSE(effect->WriteConfig(&full)) << room;
    }
}

// Pan's arithmetic as plain scalar code: each product rounded on its own, and where both products of a side are NaNs
// the NaN of the one from the other side kept, as the effect's frame by frame code had it.
void PanBits(double p, bool mix, float l, float r, float& left, float& right)
{
    const double dl = l;
    const double dr = r;
    if (!mix) {
        left = static_cast<float>(dl * (1.0 + p));
        right = static_cast<float>(dr * (1.0 - p));
        return;
    }
    const double a = p >= 0 ? 1 - p : 1;
    const double b = p >= 0 ? 1 : 1 + p;
    const auto side = [](double across, double own) { return std::isnan(across) ? across : across + own; };
    left = static_cast<float>(side(dr * (1 - a), dl * b));
    right = static_cast<float>(side(dl * (1 - b), dr * a));
}

// Every build of pan's vector routines gives the bits of its plain scalar arithmetic, NaN and infinite samples
// included: finite samples, NaNs of either sign and of other payloads (quiet and signalling) and infinities, each
// beside each of the others and beside finite samples, panned to positions whose coefficients hold a 0 and to others,
// mixing and not. A curve that sweeps every position gives the same bits in every build.
TEST(Pan, EveryBuildGivesTheScalarBitsOverNaNAndInfiniteSamples)
{
    constexpr int rate = 1000;
    constexpr int frames = 1000;
    const uint32_t specials[] = {0x3F000000, 0xBE800000, 0x7E61B1E6, 0x80012345, 0x80000000, 0x7F800000,
                                 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7FC0BEEF, 0x7F800001, 0xFFA12345};
    constexpr int kinds = sizeof specials / sizeof specials[0];
    std::vector<float> sound(2 * frames);
    uint32_t seed = 17;
    for (int i = 0; i < frames; ++i) {
        // Every other frame pairs two of the special samples; the frames between are noise.
        const int pair = (i / 2) % (kinds * kinds);
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            sound[2 * i + c] = i % 2 == 0 ? std::bit_cast<float>(specials[c == 0 ? pair / kinds : pair % kinds])
                                          : static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0);
        }
    }
    const auto run = [&](const Shape& curve, bool mix) {
        EffectPtr effect = Make(Text::Pan);
        auto& pan = As<PanEffect>(effect);
        auto source = Source(sound, 2, -1, rate);
        EXPECT_TRUE(effect->SetSource(source.get()));
        pan.SetShape(curve, 0);
        pan.SetMix(mix);
        return Through(*effect, *source, 333);
    };
    const auto hex = [](float v) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", BitsOf(v));
        return std::string(text);
    };
    for (bool mix : {true, false}) {
        const std::string how = mix ? "mixing" : "volume only";
        for (double p : {0.0, 1.0, -1.0, 0.5, -0.5, 0.3, -0.7}) {
            std::vector<float> expected(sound.size());
            for (int i = 0; i < frames; ++i)
                PanBits(p, mix, sound[2 * i], sound[2 * i + 1], expected[2 * i], expected[2 * i + 1]);
            InEveryBuild([&](const std::string& build) {
                const std::vector<float> out = run(OverSelection({{0.0, p}, {1.0, p}}, 0.0, 1.0, -1.0, 1.0), mix);
                const int64_t at = FirstDifferentBits(out, expected);
                EXPECT_EQ(at, -1) << build << ", " << how << " at " << p << ": sample " << at << " of frame ("
                                  << hex(sound[at / 2 * 2]) << ", " << hex(sound[at / 2 * 2 + 1]) << ") is "
                                  << (at < static_cast<int64_t>(out.size()) ? hex(out[at]) : "missing") << ", not "
                                  << hex(expected[at]);
            });
        }
        std::vector<float> widest;
        InEveryBuild([&](const std::string& build) {
            const std::vector<float> out =
                run(OverSelection({{0.0, 1.0}, {0.5, -1.0}, {1.0, 0.2}}, 0.0, 1.0, -1.0, 1.0), mix);
            if (widest.empty())
                widest = out;
            EXPECT_EQ(FirstDifferentBits(out, widest), -1) << build << ", " << how << ", a sweeping curve";
        });
    }
}

} // namespace
