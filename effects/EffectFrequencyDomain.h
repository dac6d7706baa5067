// What the noise reduction and the spectrum filter share: each processed channel is cut into overlapping
// Kaiser-windowed frames by its own phase vocoder, every frame's magnitudes are changed through a table of one
// value per bin, and the frames are resynthesised and overlap-added. The output is as long as the input and in
// step with it (the vocoder's frames are flushed with silence after the source's end). A channel the selection
// leaves out is passed through unchanged, in step with the processed one, so a preview plays it as it is.
//
// With both channels processed on a machine of two or more processors the two channels run on two worker
// threads. The hops go through in batches of about a block (the hops a Read needs): a worker is woken once per
// batch, not once per hop, whose work is far shorter than waking it. A step that fails, on a worker or on the
// reading thread, ends Read with minus its status when the output reaches its hop.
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

// One channel's state: its vocoder, the batch of hops the frames go in and out through (each hop's input is
// replaced by its output), whether each hop gave output, the steps done on the current batch, and the table that
// changes the magnitudes of its bins.
struct SpectralChannel {
    Vocoder vocoder;
    std::vector<float> hops;
    std::vector<uint8_t> ready;
    int steps = 0;
    std::vector<float> table;
};

class SpectralEffect;

// One channel's steps over a batch on a worker thread.
class SpectralThread : public TransformThread {
public:
    SpectralThread(SpectralEffect& effect, SpectralChannel& channel);
    ~SpectralThread() override;

protected:
    void Process() override;

private:
    SpectralEffect& effect;
    SpectralChannel& channel;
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

    // One channel's step: analyse the hop, change the magnitudes, synthesise back into the hop. Answers whether
    // output is ready. Runs on a worker or on the reading thread; may throw Serr::Exception.
    virtual bool ChannelStep(SpectralChannel& channel, float* hop) = 0;
    // The channel's steps over the hops of the current batch, in order; a step that throws leaves the count of
    // those done before it.
    void StepBatch(SpectralChannel& channel);

protected:
    SpectralEffect();
    ~SpectralEffect() override;

    // Under the settings lock: frames of 2^exponent samples, the overlap factor, hop buffers and tables of
    // their sizes (tables at 1), both channels' vocoders set up, counts cleared, workers made
    // or removed. The layout must be valid (ValidLayout).
    void Layout(int exponent, int overlap);
    // Recursive: a noise scan holds it while its progress window lets the page repaint on the same thread, and the
    // repaint reads the sound (ReadAt) and the settings under it.
    std::recursive_mutex settingsLock;
    SpectralChannel left;
    SpectralChannel right;
    int frameSize = 0; // 0: no layout yet
    int half = 0;
    int hop = 0;

private:
    // Reads one hop into slot j of the batch (silence after the source's end) and the pass-through queues;
    // answers the frames the source gave, or minus its status.
    int FillHop(int j);
    // Fills a new batch of the hops that `wanted` frames of output take (at least one, at most a block's) and
    // runs both channels' steps over the hops the source filled.
    void FillBatch(int wanted);
    // Both channels' steps over the batch; notes how many hops both finished and the failure that ended them.
    void StepBoth();
    // count frames of hop j from its frame `from` to frame `at` of the output.
    void Deliver(float* frames, int at, int j, int from, int count);
    void Reset();

    TransformBuffer block;
    std::unique_ptr<SpectralThread> leftWorker;
    std::unique_ptr<SpectralThread> rightWorker;
    // The unprocessed channels' input, waiting to go out beside the processed frames of the same time.
    std::deque<float> passLeft;
    std::deque<float> passRight;
    // The batch: the frames each hop took from the source (minus a status where reading failed), how many hops
    // it holds, the next to go out, how many both channels stepped through and the status that stopped them.
    std::vector<int> hopFrames;
    int batchCount = 0;
    int batchNext = 0;
    int stepsDone = 0;
    int stepFailure = 0;
    // Frames read from the source by the hops gone out so far, and frames delivered.
    int64_t framesRead = 0;
    int64_t framesOut = 0;
    // Frames of hop pendingHop from frame pendingFrom on, still to deliver.
    int pending = 0;
    int pendingHop = 0;
    int pendingFrom = 0;
    double timeBase = 0.0;
    bool hasRead = false;
};

// A curve's level in dB at a frequency, as the spectral effects read it: the first point's level below 20 Hz, the
// last point's from 20 kHz on (and past the last point), the curve in between. The curve is evaluated along
// growing frequencies (Rewind it before a new pass); levels above 100 dB count as 100.
double CurveLevelAt(TransformShape& curve, double frequency);
