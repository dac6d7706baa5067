// The phase vocoder: changes the time scale of a sound while keeping its pitch, and (with its oscillator
// bank) the pitch while keeping the time scale.
//
// Vocoder is the engine of one channel: a sliding analysis of overlapping Kaiser-windowed frames into a
// magnitude and a true frequency per bin, resynthesised by phase accumulation, inverse transform and
// overlap-add, or by a bank of oscillators that can scale every frequency. TransformVocoder is the stage
// that runs one vocoder per channel; TransformVocoderThreaded runs the left and right ones on two worker
// threads when the machine has two or more processors. TransformThread, the worker base, hands one step at
// a time to its thread and back; the noise reduction and spectrum filter effects use it too.
//
// Threads: a stage belongs to the thread that reads its chain. Its workers touch only their own vocoder
// and hop buffer, and only between Start and the end of WaitDone, while the reader leaves both alone.
#pragma once

#include "engine/Fourier.h"
#include "engine/Holders.h"
#include "engine/Transform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct VocoderBank;

class Vocoder : public Fourier {
public:
    Vocoder();
    ~Vocoder() override;

    // Whether the stage may run hops Ha (analysis) and Hs (synthesis) over frames of n samples: at least one
    // sample each, and the synthesis hop at most half a frame (beyond it the frames barely overlap, and a
    // stretched sound would swell and fade at the hop rate).
    static bool ValidHops(int n, int analysisHop, int synthesisHop);

    // Frames of 2^m samples (the window chosen beforehand, Kaiser for the stage), analysis hop
    // N / overlapFactor (0 counts as 1), synthesis hop Ha x stretch rounded. Frequencies are in cycles per
    // `rate` samples. All buffers are made here and start from silence. A hop of no sample or of more than a
    // frame throws status 20, a failed allocation status 7.
    void Setup(int m, int overlapFactor, float stretch, int rate);
    // Starts again from silence: rings, positions, phases and the oscillator bank's state.
    void Reset();
    void FreeBuffers();

    // Takes Ha new samples. Afterwards the work buffer holds, per bin 0..N/2, the magnitude and the true
    // frequency in place of re and im.
    void Analyse(const float* hop);
    // Writes Hs output samples into hop when output is ready (always with the bank); answers whether it did.
    bool Synthesise(float* hop);
    // How many of the next Synthesise calls will still give no output (the rings filling).
    int SilentHops() const;
    // Changes the magnitudes of bins 0..N/2-1 first (mode 1: those below table[i] become 0; 2: times
    // table[i]; 3: minus table[i], 0 when not above it), then Synthesise.
    bool SynthesiseModified(float* hop, const float* table, int mode);

    // With the bank, every frequency is multiplied by factor (bins above N/2 / factor are left out). The bank
    // sounds one oscillator per peak of the magnitudes, at the peak's frequency, for the bins from the valley
    // before it to the valley after it, so that a steady tone comes out at its own level.
    void SetBank(float factor);

    int AnalysisHop() const { return analysisHop; }
    int SynthesisHop() const { return synthesisHop; }
    bool BankMode() const { return bankMode; }
    float BankFactor() const { return bankFactor; }

private:
    bool SynthesisePhases(float* hop);
    bool SynthesiseBank(float* hop);
    void MakeBank();
    // This hop's oscillators into the bank's groups; answers how many groups there are.
    int GatherOscillators();
    void BuildSynthesisWindows();

    int inputPosition = 0;  // ring index of the oldest input sample
    int outputPosition = 0; // ring index where the next output hop starts
    Heap<float> inputRing;
    Heap<float> outputRing; // the overlap-add accumulator
    int analysisHop = 0;
    int synthesisHop = 0;
    int rate = 1;
    Heap<float> synthesisWindow;
    Heap<float> analysisWindow;
    Heap<float> previousPhase;  // H + 1, turns
    Heap<float> deviation;      // H + 1, each bin's frequency less its centre frequency, per `rate` samples
    Heap<float> synthesisPhase; // H + 1, turns
    int64_t framesAnalysed = 0;
    // The oscillator bank, made on first use.
    std::unique_ptr<VocoderBank> bank;
    float bankFactor = 1.0f;
    bool outputReady = false;
    bool bankMode = false;
};

// The stage: one vocoder per enabled channel. A time ratio above 1 shortens the sound (the output is the
// input's length times Hs / Ha); the bank factor, when above 0, scales every frequency.
class TransformVocoder : public TransformLeftRight {
public:
    // Overlap in percent: 75 gives 4 frames over each sample, 88 gives 8, 90 gives 10, 95 gives 20. When
    // the frames are too few for the ratio (factor x ratio below 2) the factor is doubled. Parameters that
    // give no usable hops (an overlap of 100 % or more, a ratio that is not positive, a synthesis hop above
    // half a frame) are refused: every Read answers minus status 20.
    TransformVocoder(double timeRatio, int sizeExponent, int overlapPercent, double bankFactor);
    ~TransformVocoder() override;
    TransformVocoder(const TransformVocoder&) = delete;
    TransformVocoder& operator=(const TransformVocoder&) = delete;

    bool SetSource(Sfx::Transform* from) override;
    // A failing source or a failing step ends the read with minus its status.
    int Read(float* frames, int count) override;
    void Rewind() override;
    long double Position() override;

    // Hops 0..hops-1 of the hop buffers, in order, on every enabled channel; afterwards Ready(i) says whether
    // hop i gave output. Throws Serr::Exception on failure.
    virtual void Process(int hops);
    bool Ready(int slot) const;
    // One channel's hops, each analysed and then replaced by its synthesis; ready[i] whether hop i gave output.
    static void RunHops(Vocoder& vocoder, float* hops, int span, int count, uint8_t* ready);

    bool Refused() const { return refused; }
    int FrameSize() const { return frameSize; }
    int AnalysisHop() const { return analysisHop; }
    int SynthesisHop() const { return synthesisHop; }
    int OverlapFactor() const { return overlapFactor; }
    double Stretch() const { return stretch; }

protected:
    int frameSize = 0;
    int analysisHop = 0;
    int synthesisHop = 0;
    int sizeExponent = 0;
    int overlapFactor = 0;
    int pending = 0;     // frames of the last synthesised hop still to deliver
    int pendingFrom = 0; // where they start in the hop buffers
    // A read hands the vocoders all the hops it needs at once (a batch): one hand-over to the workers per
    // read rather than per hop, which on a busy machine can cost more than the hop itself.
    int hopSpan = 0;     // floats per hop in the hop buffers: max(Ha, Hs)
    int batchHops = 0;   // hops a batch holds
    Heap<float> leftHop; // batchHops hops of hopSpan floats
    Heap<float> rightHop;
    Heap<uint8_t> leftReady; // per hop of the batch: whether it gave output
    Heap<uint8_t> rightReady;
    Heap<int64_t> hopExpected; // per hop of the batch: the output length the input read so far gives
    TransformBuffer block;
    Vocoder leftVocoder;
    Vocoder rightVocoder;
    int64_t inputFrames = 0;
    int64_t outputFrames = 0;
    double stretch = 1.0;
    double bankFactor = 0.0;
    bool refused = false;

private:
    // Reads one analysis hop into a slot of the hop buffers, silence after the source's end; answers the
    // frames the source gave, or its negative status.
    int ReadHop(int slot);
    // Reads the hops that give `wanted` frames (at most a batch); answers how many, or the source's negative
    // status. ended: a hop read showed that the output is complete.
    int ReadBatch(int wanted, bool& ended);
    int SilentHops() const;
    void Deliver(float* frames, int at, int from, int count);
};

// The worker base: a thread that runs Process once per Start, after which WaitDone returns. An exception
// or a processor fault inside Process ends that step only: WaitDone still returns, with its status.
class TransformThread {
public:
    TransformThread();
    virtual ~TransformThread();
    TransformThread(const TransformThread&) = delete;
    TransformThread& operator=(const TransformThread&) = delete;

    void Start();
    // Waits for the step that Start began; answers 0, or the status of what the step raised (a status
    // exception its code, no memory 7, anything else 23).
    int WaitDone();

protected:
    // The work of one step, on the worker thread.
    virtual void Process() = 0;
    // Ends and joins the thread. Derived destructors call it first, so that no step can run on a half
    // destroyed object; later calls do nothing.
    void Terminate();

private:
    void Execute();

    std::mutex lock;
    std::condition_variable startSignal;
    std::condition_variable doneSignal;
    // Changed under the lock; also read without it while a waiter watches them before it sleeps.
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> terminated{false};
    int failure = 0;
    std::thread thread;
};

// One channel's vocoder steps on a worker: the hops of a batch, each analysed and then synthesised into.
class VocoderThread : public TransformThread {
public:
    VocoderThread(Vocoder* vocoder, float* hops, int span, uint8_t* ready);
    ~VocoderThread() override;

    // The hops of the next step; set before Start.
    void SetHops(int hops) { count = hops; }

protected:
    void Process() override;

private:
    Vocoder* vocoder;
    float* hops;
    int hopSpan;
    uint8_t* ready;
    int count = 0;
};

class TransformVocoderThreaded : public TransformVocoder {
public:
    using TransformVocoder::TransformVocoder;
    ~TransformVocoderThreaded() override;

    // The stage's SetSource; then workers for a source with both channels enabled on a machine with two or
    // more processors, and none otherwise.
    bool SetSource(Sfx::Transform* from) override;
    // Both channels at once on the workers; a step that failed on either is thrown as its status once both
    // have finished.
    void Process(int hops) override;

    bool HasWorkers() const { return leftWorker != nullptr; }

private:
    std::unique_ptr<VocoderThread> leftWorker;
    std::unique_ptr<VocoderThread> rightWorker;
};
