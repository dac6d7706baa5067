// The crossfade stage: blends the overlap of two sounds, one fading out with one curve while the other
// fades in with another.
#pragma once

#include "engine/Transform.h"

#include <cstdint>

// Gain of a fade curve at x, the fraction of the fade (0..1): 1 linear, 2 exponential (10^x - 1) / 9,
// any other number no fade at all (1).
double FadeCurve(int curve, double x);

// Its source is the chain over the sound laid in (the clipboard); its second source, owned, reads the
// document's range. Where the document's frames lie in memory (a FrameView shows them), they are blended from there
// with the laid-in stream's, which are read where that stream shows them too, straight into the caller's buffer;
// otherwise the document is read into the caller's buffer and the laid-in stream into the work buffer. With at-finish
// set the document fades out while the clipboard fades in; otherwise the clipboard fades out while the document fades
// in. The stream ends with the shorter of the two.
class TransformCrossfade : public Transform2 {
public:
    TransformCrossfade(Sfx::Transform* secondSource, int outCurve, int inCurve, bool atFinish);

    // Measures the fade length on the stream that fades out at its end and takes the document's
    // channel selection. Refuses a source whose channel count differs from the second source's.
    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    void Rewind() override;
    long double Position() override;

    uint8_t atFinish;
    int outCurve;
    int inCurve;
    int64_t produced = 0;
    int64_t fadeLength = 0;

private:
    // Frames whose gains are worked out at a time.
    static constexpr int kGainFrames = 256;

    // Whether the next count frames take the linear fade's vector road: both curves linear, a fade length, frame
    // numbers within 32 bits and every channel of the stream blended. Otherwise they are blended piece by piece.
    bool LinearOverEveryChannel(int count) const;
    // Blends n frames of the laid-in stream into the document's frames, from frame `from` of the fade on.
    void BlendPiece(const float* laid, float* frames, int64_t from, int n) const;
    // Blends the next n frames of the fade: laid-in and document frames into out (which may be document itself).
    void BlendFrames(const float* laid, const float* document, float* out, int n);

    FrameView* laidView = nullptr;     // the source, where it shows its frames
    FrameView* documentView = nullptr; // the second source, where it shows its frames
};
