/*
 * Reduces a selection of audio to one cell per display column, on the computer's own thread.
 * Compute walks the job frame by frame, refills its block through ReadFrames, keeps running sums
 * for the current column and stores them when the next one begins. Progress goes out as a valid
 * count and as column ranges passed to the callback. The effect is held by reference and has to
 * outlive this object.
 */
#include "pages/effects/TransWaveformer.h"

#include <algorithm>
#include <cmath>
#include <vector>

TransWaveformer::TransWaveformer(EffectShape& effect, NotifyFunction notify)
    : effect_(effect), notify_(std::move(notify))
{
    SetChannels(effect.Channels());
}

TransWaveformer::~TransWaveformer()
{
    // The thread reads through the effect and notifies through notify_: it ends before they go.
    Terminate();
}

namespace {

// The running sums of the column being filled, per channel.
struct ColumnSums {
    float peak[2] = {0, 0};
    double squares[2] = {0, 0};
    int64_t count = 0;
};

// Relaxed loads are enough, because the source column was stored just before by the same thread.
void CopyColumn(ColumnCell* const cells[2], int channels, int from, int to)
{
    for (int c = 0; c < channels; ++c)
        cells[c][to].Set(cells[c][from].Minimum.load(std::memory_order_relaxed),
                         cells[c][from].Maximum.load(std::memory_order_relaxed));
}

} // namespace

void TransWaveformer::Compute()
{
    const int first = JobFirst();
    const int last = JobLast();
    if (ColumnCount() <= 0 || first >= last)
        return;
    const int64_t start = ColumnStart(first);
    const int64_t end = ColumnStart(last);
    const int channels = std::clamp(Channels(), 1, 2);
    ColumnCell* const cells[2] = {Cells(0), Cells(1)};
    std::vector<float> block(static_cast<size_t>(kReadFrames) * channels);

    // A column's cells: the mean square once more than one frame fell in it, and the peak.
    ColumnSums sums;
    // Two frames of 0.5 and -0.5 store 0.25 and 0.5; a single frame of 0.5 stores 0 and 0.5.
    auto store = [&](int column) {
        for (int c = 0; c < channels; ++c)
            cells[c][column].Set(sums.count > 1 ? static_cast<float>(sums.squares[c] / sums.count) : 0.0f,
                                 sums.peak[c]);
    };

    int column = -1;
    int lastNotified = first;
    int available = 0;
    int used = 0;
    for (int64_t p = start; p < end && !Stopping(); ++p) {
        // Maps a frame to its column in 64-bit arithmetic. 1000 frames over 100 columns put frame
        // 25 in column 2; 50 frames over 100 columns hit only every second column, and the gaps
        // are filled by copying. Since p stays below end, the result stays below last.
        const int at = static_cast<int>((p - start) * (last - first) / (end - start) + first);
        if (at != column) {
            if (column >= 0) {
                store(column);
                for (int skipped = column + 1; skipped < at; ++skipped)
                    CopyColumn(cells, channels, column, skipped);
            }
            column = at;
            sums = ColumnSums();
        }
        // Both counters start at 0, so the first pass reads at once. A short read is fine: the
        // next one continues at p.
        if (used == available) {
            used = 0;
            available = ReadFrames(block.data(), p, kReadFrames);
            if (available <= 0)
                break;
        }
        const float* frame = block.data() + static_cast<size_t>(used) * channels;
        for (int c = 0; c < channels; ++c) {
            sums.peak[c] = std::max(sums.peak[c], std::fabs(frame[c]));
            sums.squares[c] += static_cast<double>(frame[c]) * frame[c];
        }
        ++sums.count;
        ++used;
        // The count excludes the column still being summed, whose cells are not stored yet.
        SetValidCount(column);
        if (column > lastNotified + kNotifyEvery) {
            // Each range starts where the previous one ended, so the notifications leave no
            // columns out between them.
            Notify(lastNotified, column);
            lastNotified = column;
        }
    }
    // A stopped job leaves its unfinished column unstored and sends no final notification.
    if (Stopping())
        return;
    if (column >= 0) {
        store(column);
        if (column > 0)
            for (int later = column + 1; later < last; ++later)
                CopyColumn(cells, channels, column, later);
    }
    SetValidCount(last);
    Notify(lastNotified, last);
}

int TransWaveformer::ReadFrames(float* buffer, int64_t position, int count)
{
    return count <= kReadFrames ? effect_.ReadAt(buffer, position, count) : 0;
}

void TransWaveformer::Notify(int firstColumn, int lastColumn)
{
    // An empty callback only silences the notifications; the cells are filled all the same.
    if (notify_)
        notify_(firstColumn, lastColumn);
}
