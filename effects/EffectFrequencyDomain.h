// What the noise reduction and the spectrum filter share: each processed channel is cut into overlapping
// Kaiser-windowed frames by its own phase vocoder, every frame's magnitudes are changed through a table of one
// value per bin, and the frames are resynthesised and overlap-added. The output is as long as the input and in
// step with it (the vocoder's frames are flushed with silence after the source's end). A channel the selection
// leaves out is passed through unchanged, in step with the processed one, so a preview plays it as it is.
//
// With both channels processed on a machine of two or more processors the two channels run on two worker
// threads. A step that fails, on a worker or on the reading thread, ends Read with minus its status.
//
// Threads: the settings lock guards the layout, the tables and the source's position: Read holds it for a whole
// block, a derived effect's settings changes and ReadAt while they work. The workers touch only their own
// channel, and only between their start and the end of the wait for them inside Read.
#pragma once

#include "effects/EffectBase.h"
#include "engine/Shape.h"
#include "engine/Transform.h"
#include "engine/Vocoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// One channel's state: its vocoder, the hop buffer the frames go in and out through, and the table that changes
// the magnitudes of its bins.
struct SpectralChannel {
    Vocoder vocoder;
    std::vector<float> hop;
    std::vector<float> table;
};

class SpectralEffect;

// One channel's step on a worker thread.
class SpectralThread : public TransformThread {
public:
    SpectralThread(SpectralEffect& effect, SpectralChannel& channel);
    ~SpectralThread() override;

    bool Result() const { return result; }

protected:
    void Process() override;

private:
    SpectralEffect& effect;
    SpectralChannel& channel;
    bool result = false;
};

class SpectralEffect : public SXEffectStereo {
public:
    // FFT size exponents the pages offer start here; overlap factors (frames over each sample) lie within these.
    static constexpr int MinExponent = 8;
    static constexpr int MinOverlap = 2;
    static constexpr int MaxOverlap = 64;

    // Whether frames of 2^exponent samples with that overlap factor make a usable layout (a hop of at least one
    // sample and at most half a frame).
    static bool ValidLayout(int exponent, int overlap, int maxExponent);
    // The overlap factor of an overlap percentage: 100 div (100 - percent); 0 for a percentage of 100 or more.
    static int OverlapFactor(int percent);

    // Takes the source as a stereo effect does; the output's time starts at the source's position.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source; counts, pending frames and the vocoders start again; the output starts at StartTime.
    void Rewind() override;
    long double Position() override;
    // Frames in step with the source's; fewer only at its end. Without a layout (no settings applied yet) it
    // answers minus status 20; a failed step, minus its status.
    int Read(float* frames, int count) override;

    // Reads count frames at a time of the source and moves it back, under the lock (the page draws the spectrum
    // of the sound there); 0 when the source cannot move there.
    int ReadAt(double seconds, float* frames, int count);
    // Moves the source to the time and starts the output's time there, unless the effect has read since its
    // last rewind (a preview then goes on where it is). False when the source cannot move.
    bool StartAt(double seconds);

    bool HasRead();
    bool HasWorkers();
    int FrameSize();
    int HopSize();

    // One channel's step: analyse its hop buffer, change the magnitudes, synthesise back into the buffer.
    // Answers whether output is ready. Runs on a worker or on the reading thread; may throw Serr::Exception.
    virtual bool ChannelStep(SpectralChannel& channel) = 0;

protected:
    SpectralEffect();
    ~SpectralEffect() override;

    // Under the settings lock: frames of 2^exponent samples, the overlap factor, hop buffers and tables of
    // their sizes (tables at 1), both channels' vocoders set up, counts cleared, workers made
    // or removed. The layout must be valid (ValidLayout).
    void Layout(int exponent, int overlap);
    std::mutex settingsLock;
    SpectralChannel left;
    SpectralChannel right;
    int frameSize = 0; // 0: no layout yet
    int half = 0;
    int hop = 0;

private:
    // Reads one hop into the hop buffers (silence after the source's end) and the pass-through queues; answers
    // the frames the source gave, or minus its status.
    int FillHops();
    // Both channels' steps; answers 1 when output is ready, 0 when not yet, or minus a failure's status.
    int Step();
    void Deliver(float* frames, int at, int from, int count);
    void Reset();

    TransformBuffer block;
    std::unique_ptr<SpectralThread> leftWorker;
    std::unique_ptr<SpectralThread> rightWorker;
    // The unprocessed channels' input, waiting to go out beside the processed frames of the same time.
    std::deque<float> passLeft;
    std::deque<float> passRight;
    int64_t framesRead = 0;
    int64_t framesOut = 0;
    int pending = 0;
    double timeBase = 0.0;
    bool hasRead = false;
};

// A curve's level in dB at a frequency, as the spectral effects read it: the first point's level below 20 Hz, the
// last point's from 20 kHz on (and past the last point), the curve in between. The curve is evaluated along
// growing frequencies (Rewind it before a new pass); levels above 100 dB count as 100.
double CurveLevelAt(TransformShape& curve, double frequency);
