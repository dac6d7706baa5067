// The column computer of a wave box against a sound that is edited while it works: every edit cancels the
// running job through the thread holder, and the cells computed afterwards are those of the edited sound.
// Built under ThreadSanitizer too.
#include "display/WaveBoxer.h"
#include "display/WaveSummary.h"
#include "tests/engine/SoundFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Brute-force oracle: min/max of each column's frames (and of 0) from every frame of the sound.
std::vector<std::pair<float, float>> Oracle(AudioEditor& sound, const TWaveBoxer& boxer, int channel)
{
    const std::vector<float> all = SoundFixtures::ReadAll(sound);
    const int channels = sound.GetChannels();
    const int64_t frames = static_cast<int64_t>(all.size()) / channels;
    std::vector<std::pair<float, float>> out;
    for (int c = 0; c < boxer.ColumnCount(); ++c) {
        float lo = 0, hi = 0;
        for (int64_t f = boxer.ColumnStart(c); f < std::min(boxer.ColumnStart(c + 1), frames); ++f) {
            lo = std::min(lo, all[f * channels + channel]);
            hi = std::max(hi, all[f * channels + channel]);
        }
        out.emplace_back(lo, hi);
    }
    return out;
}

void ExpectCellsMatch(AudioEditor& sound, const TWaveBoxer& boxer)
{
    const ColumnCell *c0, *c1;
    const int n = boxer.GetColumns(c0, c1);
    for (int channel = 0; channel < sound.GetChannels(); ++channel) {
        const auto oracle = Oracle(sound, boxer, channel);
        const ColumnCell* cells = channel == 0 ? c0 : c1;
        for (int c = 0; c < n; ++c) {
            ASSERT_TRUE(cells[c].IsValid()) << c;
            ASSERT_EQ(cells[c].Minimum.load(), oracle[c].first) << "channel " << channel << " column " << c;
            ASSERT_EQ(cells[c].Maximum.load(), oracle[c].second) << "channel " << channel << " column " << c;
        }
    }
}

TEST(WaveformerConcurrent, EditsCancelRunningJobsAndLaterJobsSeeTheEditedSound)
{
    AudioEditor sound;
    // Ten links of 40 000 frames: wide columns fold the storages' summaries, narrow ones read samples.
    SoundFixtures::MakeSound(sound, 2, 44100,
                             {{40000, 0.001f},
                              {40000, -0.5f},
                              {40000, 0.25f},
                              {40000, 0.75f},
                              {40000, -0.9f},
                              {40000, 0.1f},
                              {40000, 0.3f},
                              {40000, -0.2f},
                              {40000, 0.6f},
                              {40000, -0.7f}});
    std::atomic<int> notes{0};
    TWaveBoxer boxer(sound, [&](int, int) { notes.fetch_add(1); });
    boxer.Resume();
    const int64_t total = sound.TotalLength();

    for (int round = 0; round < 12; ++round) {
        const int columns = round % 2 ? 397 : 1500;
        boxer.SetRange(0, sound.TotalLength(), columns);
        boxer.Recompute(0, columns);
        // Paint while the job runs: read whatever is valid.
        const ColumnCell *c0, *c1;
        boxer.GetColumns(c0, c1);
        float seen = 0;
        for (int c = 0; c < columns; ++c)
            if (c0[c].IsValid())
                seen += c0[c].Maximum.load();
        (void)seen;
        // An edit in the middle of the job: the holder cancels it first.
        sound.SetStart(1000 + round * 7919 % 100000);
        sound.SetFinish(sound.GetStart() + 30000);
        if (round % 3 == 0)
            sound.Cut(true);
        else if (round % 3 == 1)
            sound.Mute(true);
        else
            sound.Undo();
        boxer.SetRange(0, sound.TotalLength(), columns);
        boxer.Recompute(0, columns);
        boxer.IsIdle(true);
        ExpectCellsMatch(sound, boxer);
    }
    EXPECT_GT(notes.load(), 0);
    EXPECT_NE(sound.TotalLength(), 0);
    (void)total;
}

TEST(WaveformerConcurrent, TwoComputersShareOneSummaryBuiltOnce)
{
    AudioEditor sound;
    SoundFixtures::MakeSound(sound, 1, 44100, {{300000, 0.0f}});
    TWaveBoxer a(sound, {}), b(sound, {});
    a.Resume();
    b.Resume();
    a.SetRange(0, 300000, 90);
    b.SetRange(0, 300000, 60);
    a.Recompute(0, 90);
    b.Recompute(0, 60);
    a.IsIdle(true);
    b.IsIdle(true);
    ExpectCellsMatch(sound, a);
    ExpectCellsMatch(sound, b);
    auto* storage = dynamic_cast<AudioStorage*>(sound.GetLinks().front().Get());
    ASSERT_NE(storage, nullptr);
    const WaveSummary& summary = WaveSummary::Of(*storage);
    // Every block that lies wholly inside a column of either computer was built; those that straddle a
    // column edge of both were read as samples.
    auto inside = [](const TWaveBoxer& w, int64_t block) {
        for (int c = 0; c < w.ColumnCount(); ++c)
            if (w.ColumnStart(c) <= block * WaveSummary::kStep &&
                (block + 1) * WaveSummary::kStep <= w.ColumnStart(c + 1))
                return true;
        return false;
    };
    int built = 0;
    for (int64_t block = 0; block < summary.Blocks(); ++block) {
        if (inside(a, block) || inside(b, block)) {
            ASSERT_TRUE(summary.BlockReady(block)) << block;
            ++built;
        }
    }
    EXPECT_GT(built, summary.Blocks() * 9 / 10);
}

} // namespace
