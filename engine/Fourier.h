// The program's one FFT: a real transform of N = 2^m samples into the bins 0..N/2, with the analysis
// windows and the spectrum in magnitudes or decibels that the effects, visuals and the vocoder share.
//
// Conventions every caller relies on: the forward transform has the positive exponent and is scaled by
// 1/N, X(k) = (1/N) sum x(n) e^(+2 pi i k n / N) for k = 0..N/2 (the conjugate of the usual DFT, over N);
// the work buffer holds N + 2 floats, bin k as (re, im) at 2k, 2k + 1; the imaginary parts of bins 0 and
// N/2 are 0. The inverse turns such a spectrum back into N samples (the imaginary parts of bins 0 and N/2
// are not used).
//
// The transform itself is FFTW's. Its plans are made once per size for the whole process, by the first transform
// of that size (a Fourier that never transforms costs no plan), under one lock because FFTW's planner is not
// thread-safe. They are FFTW's estimated plans, which cost a few milliseconds at most, so the first transform makes
// them on whatever thread it runs: the visual refresh, an effect's worker or a preview's prefetch worker, never the
// device thread that feeds the sound card. Measured plans are faster at many sizes but cost a tenth of a second to
// seconds a size, so no run waits for them: each size is measured after its first transform (up to 2^16) by a child
// process, this program started again, which keeps the result as FFTW's wisdom in the user's cache folder; the first
// transform of a later run reads that file, which turns its estimates into the measured plans. One process measures
// at a time for a cache folder, and the child holds none of the caller's files: the program's output ends with it. The
// measuring has a planner of its own in its own process, so the lock is never held for it and a first transform waits
// for no measurement. A run keeps the plans it started with, so within a process the same input always gives the same
// bits; between runs that planned differently the results agree within float rounding. Each Fourier belongs to one
// thread at a time; different Fourier objects may transform on different threads at once.
#pragma once

#include <memory>

namespace SxFourier {
struct Plans;
struct FreeAligned {
    void operator()(float* p) const noexcept;
};
using AlignedFloats = std::unique_ptr<float[], FreeAligned>;
} // namespace SxFourier

class Fourier {
public:
    enum WindowType { WindowRectangular = 0, WindowHann = 1, WindowTriangle = 2, WindowKaiser = 3 };
    // The largest size exponent: 2^30 samples is the most an int counts.
    static constexpr int MaxExponent = 30;

    // Size exponent m (N = 2^m); 0 makes no tables yet.
    explicit Fourier(int sizeExponent = 0);
    virtual ~Fourier();
    Fourier(const Fourier&) = delete;
    Fourier& operator=(const Fourier&) = delete;

    // Nothing when m is the current exponent; otherwise the tables for N = 2^m (grown, never shrunk) and
    // the window rebuilt; the plan waits for the first transform. An exponent outside 1..MaxExponent throws
    // status 20; a failed allocation status 7.
    void SetSize(int m);
    // 0 rectangular, 1 Hann (the default), 2 triangle, 3 Kaiser (beta 7); rebuilds the window when tables exist.
    void SetWindow(int type);
    void FreeTables();

    // Copies N samples, every stride-th float, times the window when windowed; forward transform; returns
    // the work buffer. The tables must exist. Like every transform, the first of its size in the process makes
    // the size's plan first and throws status 7 when it cannot.
    float* Forward(const float* samples, int stride, bool windowed);
    // Copies N samples at the stride, always windowed; forward transform; the first N/2 floats of the
    // returned work buffer become the magnitudes of bins 0..N/2-1 (floorDb 0) or their levels in decibels,
    // 6.0204697 log2(max(magnitude, 10^-(floorDb div 20))) to within 0.001 dB (floors within 360 dB either way).
    // The rest of the work buffer is left as scratch, not as the spectrum.
    float* Spectrum(const float* samples, int floorDb, int stride);
    // The real transform in place on the work buffer: forward (N samples to N/2 + 1 bins) or inverse.
    void Transform(bool inverse);

    int Exponent() const { return exponent; }
    int Size() const { return indexMask + 1; }
    int Half() const { return half; }
    int Window() const { return windowType; }
    // 1 / (sum of the window table), summed in single precision; 1.0 before the first table.
    float WindowGain() const { return windowGain; }
    const float* WindowTable() const { return window.get(); }
    float* Work() const { return work.get(); }

    // Has this process read the measured wisdom of the user's cache folder at its first transform and measure the
    // sizes it transforms for later runs. The program asks for it at its start; a process that does not (the tests of
    // the processing code, tools built over it) plans by estimate alone and spends nothing on measuring. The measuring
    // runs in a child process, this program started again with MeasuringArgument first: so a program that keeps
    // measured plans calls this first thing in its main, with main's arguments, before any thread starts. In that
    // child it measures into the program's own plans file, prints how many plans it kept there and ends the process;
    // elsewhere it returns. Call before the first transform, on the main thread.
    static void KeepMeasuredPlans(int argc, char** argv);
    // The first argument of the measuring child process, the size exponent its only other; nothing else starts a
    // program with it.
    static constexpr char MeasuringArgument[] = "--measure-fourier-plans";
    // The plans made so far in the process, a pair per size: for measurements and tests. Any thread.
    static int PlansMade();
    // The plans measured and kept for later runs so far by this process's measuring children (one per size and
    // direction; none for a size another process was measuring, or whose plans file could not be written), in all
    // and as counted on the calling thread (the thread that waits for the children counts them): for measurements and
    // tests. Any thread.
    static int PlansMeasured();
    static int PlansMeasuredHere();
    // Waits until every size transformed so far is measured and kept in the cache folder, found there already, or
    // left to a later run: for tests and benchmarks, since the program never waits for it. Any thread.
    static void WaitForWisdom();

protected:
    int exponent = 0; // m; 0 without tables
    int indexMask = -1;
    int half = 0;
    int capacity = 0; // the largest half size the tables were allocated for
    float windowGain = 1.0f;
    SxFourier::AlignedFloats window;
    SxFourier::AlignedFloats frame; // N + 2: the samples FFTW transforms from and into
    SxFourier::AlignedFloats work;
    int windowType = WindowHann;

private:
    void BuildWindow();
    // The frame's N samples into the spectrum in the work buffer, with our sign and scale.
    void ForwardFromFrame();
    // The plans of the current size, made now when this is the size's first transform in the process.
    const SxFourier::Plans& SizePlans();

    const SxFourier::Plans* plans = nullptr;
};
