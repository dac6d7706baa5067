// The column computer behind the curve of the pan and volume-shape pages: reads the effect's selection through
// EffectShape::ReadAt (so it runs beside a preview that reads the same effect) and fills, per column and channel,
// the mean of the squared samples (the cell's Minimum) and the peak magnitude (its Maximum). Nothing here needs Qt.
//
// Threads: as Waveformer. Notify runs on the computer's thread: the page only posts a repaint there.
#pragma once

#include "display/Waveformer.h"
#include "effects/EffectShape.h"

#include <functional>

class TransWaveformer : public Waveformer {
public:
    using NotifyFunction = std::function<void(int firstColumn, int lastColumn)>;
    // Frames per read.
    static constexpr int kReadFrames = 8192;

    // Created suspended, over the effect's channels; the page starts it.
    TransWaveformer(EffectShape& effect, NotifyFunction notify);
    ~TransWaveformer() override;

protected:
    bool BeginRead() override { return true; }
    // One job: the job's frames are spread over its columns; a column no frame falls in copies the one before it,
    // and the columns after the last frame read copy the last column.
    void Compute() override;
    // Through ReadAt for counts up to kReadFrames, else nothing.
    int ReadFrames(float* buffer, int64_t position, int count) override;
    void Notify(int firstColumn, int lastColumn) override;
    void EndRead() override {}

private:
    EffectShape& effect_;
    NotifyFunction notify_;
};
