// Stages that measure what flows through them (mean and peak with its time, a gated RMS) and the stage
// that finds where a sound's loud part begins and ends.
//
// A negative count from a source is handed on untouched and leaves the results as they were.
#pragma once

#include "engine/Holders.h"
#include "engine/Transform.h"

#include <cstdint>

// Mean and peak per side of everything read through it since the last Rewind. On a mono stream the right
// side repeats the left.
class TransformScanLevels : public TransformLeftRight {
public:
    int Read(float* frames, int count) override;
    void Rewind() override;

    int64_t counted = 0;
    double leftSum = 0.0;
    double rightSum = 0.0;
    double leftMean = 0.0;
    double rightMean = 0.0;
    double leftPeak = 0.0;
    double rightPeak = 0.0;
    double leftPeakTime = 0.0; // seconds from the stream's start
    double rightPeakTime = 0.0;
};

// The largest magnitude among the last n samples, kept in a ring. Costs O(1) per sample except when the
// maximum leaves the ring, which is then searched again.
class ShortPeakLevel : public Heap<float> {
public:
    explicit ShortPeakLevel(int n = 0);

    // n other than 0 replaces the ring by one of n values; always empties it.
    void Resize(int n);
    // Adds the sample's magnitude and answers the peak of the last n; 0 for an empty ring.
    float Add(float sample);

    int writePosition = 0;
    int maximum = 0;
};

// RMS per side over the samples whose 5 ms neighbourhood rises above 0.006 (about -44 dB), so pauses do not
// lower the level; and the peak per side.
class TransformScanAverage : public TransformLeftRight {
public:
    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    void Rewind() override;

    int64_t leftCount = 0;
    int64_t rightCount = 0;
    double leftSquares = 0.0;
    double rightSquares = 0.0;
    ShortPeakLevel leftDetector;
    ShortPeakLevel rightDetector;
    double leftRms = 0.0;
    double rightRms = 0.0;
    double leftPeak = 0.0;
    double rightPeak = 0.0;

private:
    void Reset();
};

// Finds the first and the last run of five loud frames of its source (Scan), then, read as a stage,
// delivers only the frames between them.
class TransformTrimSilence : public TransformLeftRight {
public:
    // Loud frames in a row that make a run: fewer are a click, not sound.
    static constexpr int RunLength = 5;

    // threshold: a linear level; a frame is loud when an enabled channel reaches it.
    explicit TransformTrimSilence(double threshold);

    int Read(float* frames, int count) override;
    void Rewind() override;

    // Consumes the progress object (Show first; Finish and Release at the end), reporting frames over
    // 0..2n for a source of n frames. Afterwards keepFrom and keepTo are absolute frames of the source's
    // document: keepFrom follows the fifth frame of the first loud run and keepTo is the fifth-last frame of the
    // last one, so the loud part spans keepFrom - RunLength .. keepTo + RunLength (for a single run shorter than
    // twice RunLength keepTo lies before keepFrom). A source without a loud run gives its first frame and the one
    // after it. False when cancelled, when the source refused a seek or failed: the keep range is then not
    // meaningful.
    bool Scan(Sfx::Progress* progress);

    int64_t framesRead = 0;
    int64_t keepFrom = 0;
    int64_t keepTo = INT64_MAX; // before a scan the stage passes everything
    bool foundLoud = false;     // whether the last scan found a loud run
    double threshold;
    int loudRun = 0;

private:
    // Counts the frame into the loud run; true on the fifth loud frame in a row.
    bool Loud(const float* frame);
    int64_t StartFrame();
    TransformBuffer block;
};
