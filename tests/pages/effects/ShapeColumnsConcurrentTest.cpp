// The column computer of the shape pages (TransWaveformer): each column's mean square and peak per channel against
// the selection's frames spread over the columns here, the columns no frame falls in, a source it cannot read,
// and the computer reading through the effect while a preview reads the same effect on another thread and the page
// hands it its curve on a third. Built under ThreadSanitizer too.
#include "tests/effects/EffectFixtures.h"

#include "effects/EffectVolumeShape.h"
#include "engine/Texts.h"
#include "pages/effects/TransWaveformer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace EffectTest;

namespace {

// A stereo sound whose every frame differs: a slow sine on the left, a ramp on the right.
std::vector<float> Sound(int frames)
{
    return Frames(frames, 2, [](int64_t i, int c) { return c ? 0.9 - 0.0004 * i : 0.8 * std::sin(0.01 * i); });
}

struct Cell {
    float meanSquare;
    float peak;
};

// Frames first..last-1 spread over n columns: frame f goes to column (f - first) * n / (last - first). A column
// gets the mean square of its frames (0 when it has only one) and their peak magnitude; a column no frame falls in
// repeats the one before it, and so do the columns after the last frame.
std::vector<Cell> Oracle(const std::vector<float>& sound, int channels, int channel, int64_t first, int64_t last, int n)
{
    std::vector<Cell> cells(n, Cell{0, 0});
    std::vector<std::vector<float>> members(n);
    for (int64_t f = first; f < last; ++f)
        members[(f - first) * n / (last - first)].push_back(sound[f * channels + channel]);
    for (int c = 0; c < n; ++c) {
        if (members[c].empty()) {
            if (c > 0)
                cells[c] = cells[c - 1];
            continue;
        }
        double squares = 0;
        float peak = 0;
        for (float v : members[c]) {
            squares += static_cast<double>(v) * v;
            peak = std::max(peak, std::fabs(v));
        }
        cells[c] = {members[c].size() > 1 ? static_cast<float>(squares / members[c].size()) : 0.0f, peak};
    }
    return cells;
}

void ExpectColumns(TransWaveformer& columns, const std::vector<float>& sound, int channels, int64_t first, int64_t last)
{
    const ColumnCell* cells[2];
    const int n = columns.GetColumns(cells[0], cells[1]);
    EXPECT_EQ(columns.ValidCount(), n);
    for (int channel = 0; channel < channels; ++channel) {
        const std::vector<Cell> oracle = Oracle(sound, channels, channel, first, last, n);
        for (int c = 0; c < n; ++c) {
            ASSERT_NEAR(cells[channel][c].Minimum.load(), oracle[c].meanSquare, 1e-6)
                << "channel " << channel << " column " << c;
            ASSERT_EQ(cells[channel][c].Maximum.load(), oracle[c].peak) << "channel " << channel << " column " << c;
        }
    }
}

struct Fixture {
    explicit Fixture(std::vector<float> samples, int channels, int64_t start, int64_t end)
        : sound(std::move(samples)), effect(Make(Text::ShapeVolume)), source(Source(sound, channels, -1, 1000))
    {
        source->start = start;
        source->end = end;
        EXPECT_TRUE(effect->SetSource(source.get()));
        effect->Rewind();
    }
    VolumeShapeEffect& Volume() { return As<VolumeShapeEffect>(effect); }

    std::vector<float> sound;
    EffectPtr effect;
    std::unique_ptr<SxTest::RangeSource> source;
};

TEST(ShapeColumns, EachColumnHoldsTheMeanSquareAndPeakOfItsFrames)
{
    struct Case {
        const char* what;
        int channels;
        int64_t start, end;
        int columns;
    } cases[] = {
        {"ten frames a column", 2, 0, 1000, 100},
        {"uneven columns over a selection", 2, 3000, 23011, 377},
        {"more columns than frames", 2, 100, 150, 200},
        {"one channel", 1, 500, 20500, 640},
        {"reads of several blocks per column", 2, 0, 30000, 2},
    };
    for (const Case& c : cases) {
        std::vector<float> sound = Sound(30000);
        if (c.channels == 1)
            sound = Frames(30000, 1, [](int64_t i, int) { return 0.5 * std::cos(0.003 * i); });
        Fixture f(sound, c.channels, c.start, c.end);
        std::atomic<int> notices{0};
        std::atomic<int> lastNotified{-1};
        TransWaveformer columns(f.Volume(), [&](int, int last) {
            ++notices;
            lastNotified = last;
        });
        EXPECT_EQ(columns.Channels(), c.channels);
        columns.Resume();
        columns.SetRange(c.start, c.end, c.columns);
        columns.Recompute(0, c.columns);
        columns.IsIdle(true);
        SCOPED_TRACE(c.what);
        ExpectColumns(columns, f.sound, c.channels, c.start, c.end);
        EXPECT_GE(notices.load(), 1);
        EXPECT_EQ(lastNotified.load(), c.columns);
        // The stage was put back where it stood.
        EXPECT_EQ(f.source->position, c.start);
    }
}

TEST(ShapeColumns, ASelectionItCannotReadGivesEmptyColumnsOnce)
{
    Fixture f(Sound(1000), 2, 0, 1000);
    f.source->refuseSeek = true;
    TransWaveformer columns(f.Volume(), nullptr);
    columns.Resume();
    columns.SetRange(0, 1000, 50);
    columns.Recompute(0, 50);
    columns.IsIdle(true);
    // The job is done (a page does not start it again at every paint), its columns empty.
    EXPECT_EQ(columns.ValidCount(), 50);
    const ColumnCell* cells[2];
    columns.GetColumns(cells[0], cells[1]);
    for (int c = 0; c < 50; ++c)
        EXPECT_EQ(cells[0][c].Maximum.load(), 0.0f) << c;
}

TEST(ShapeColumnsConcurrent, ThePagesComputerReadsBesideAPreviewAndCurveEdits)
{
    // The preview reads the effect block by block on its own thread while the page's computer measures the
    // selection through ReadAt and the page hands the effect its curve: the preview hears every frame once, in
    // order, at the curve's gain; the columns are those of the selection.
    const std::vector<float> sound = Sound(60000);
    Fixture f(sound, 2, 5000, 55000);
    Shape curve = f.Volume().Curve();
    curve.points[0].y = 0.5;
    curve.points[1].y = 1.5;
    f.Volume().SetShape(curve, 0);
    f.effect->Rewind();

    std::vector<float> heard;
    std::atomic<bool> heardAll{false};
    std::thread preview([&] {
        std::vector<float> block(Sfx::BlockFloats);
        for (int n; (n = f.effect->Read(block.data(), 64)) > 0;)
            heard.insert(heard.end(), block.begin(), block.begin() + 2 * n);
        heardAll = true;
    });
    std::atomic<bool> done{false};
    std::thread page([&] {
        while (!done)
            f.Volume().SetShape(curve, 0);
    });
    TransWaveformer columns(f.Volume(), nullptr);
    columns.Resume();
    // Jobs one after the other for as long as the preview plays, and at least five.
    for (int round = 0; round < 5 || !heardAll; ++round) {
        const int n = 300 + round % 50;
        columns.SetRange(5000, 55000, n);
        columns.Recompute(0, n);
        columns.IsIdle(true);
        ExpectColumns(columns, sound, 2, 5000, 55000);
    }
    preview.join();
    done = true;
    page.join();

    ASSERT_EQ(heard.size(), 2u * 50000);
    for (int i = 0; i < 50000; ++i) {
        const double gain = 0.5 + static_cast<double>(i) / 50000;
        ASSERT_NEAR(heard[2 * i], sound[2 * (5000 + i)] * gain, 1e-5) << i;
        ASSERT_NEAR(heard[2 * i + 1], sound[2 * (5000 + i) + 1] * gain, 1e-5) << i;
    }
}

} // namespace
