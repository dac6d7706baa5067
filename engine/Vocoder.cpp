#include "engine/Vocoder.h"

#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/VectorMath.h"
#include "platform/system/SystemHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

using VectorMath::Atan2Turns;
using VectorMath::SinCosTurns;
using VectorMath::TurnFraction;

// Bins quieter than this leave their oscillator alone.
constexpr float BankThreshold = 5e-8f;

template <class T> Heap<T> Zeroed(int count)
{
    Heap<T> heap(count);
    std::fill_n(heap.items, heap.count, T{});
    return heap;
}

// Bins 0..bins-1 of the work buffer become (magnitude, true frequency). The phase (in turns) is kept per
// bin, and its change from the last frame brought into -1/2..1/2 turn is the deviation from the bin's centre
// frequency; a silent bin keeps its phase and deviates by nothing.
SX_VECTOR_CLONES void AnalysisPass(float* work, int bins, float* previous, float* deviation, float toFrequency,
                                   float binWidth)
{
    for (int i = 0; i < bins; ++i) {
        const float re = work[2 * i];
        const float im = work[2 * i + 1];
        const float magnitude = std::sqrt(re * re + im * im);
        const float phase = -Atan2Turns(im, re);
        const bool sounding = magnitude != 0.0f;
        float d = phase - previous[i];
        d = d > 0.5f ? d - 1.0f : (d < -0.5f ? d + 1.0f : d);
        previous[i] = sounding ? phase : previous[i];
        deviation[i] = sounding ? d * toFrequency : 0.0f;
        work[2 * i] = magnitude;
        work[2 * i + 1] = deviation[i] + static_cast<float>(i) * binWidth;
    }
}

// Each bin turns on by its deviation over the synthesis hop.
SX_VECTOR_CLONES void TurnPass(int bins, float* phase, const float* deviation, float turnsPerUnit)
{
    for (int i = 0; i < bins; ++i)
        phase[i] = TurnFraction(phase[i] + turnsPerUnit * deviation[i]);
}

// (magnitude, phase) become (re, im).
SX_VECTOR_CLONES void PolarPass(float* work, int bins, const float* phase)
{
    for (int i = 0; i < bins; ++i) {
        float s, c;
        SinCosTurns(phase[i], s, c);
        const float magnitude = work[2 * i];
        work[2 * i] = magnitude * c;
        work[2 * i + 1] = -magnitude * s;
    }
}

// Eight floats side by side, as the vector unit takes them (in two halves where it is narrower).
typedef float Float8 __attribute__((vector_size(32)));

// (Taken and given by reference: a vector passed by value would change the calling convention between the
// builds for different vector units.)
inline void Load8(Float8& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

inline void Store8(float* p, const Float8& v)
{
    std::memcpy(p, &v, sizeof v);
}

// The oscillator bank runs its oscillators in groups side by side: enough of them to keep the vector unit
// busy while each waits for its last step, few enough for a group to stay in registers.
constexpr int Vectors = 2;
constexpr int Lanes = 8 * Vectors;
constexpr int Chunk = 128;

struct OscillatorGroup {
    float phase[Lanes]; // turns at the start of the hop
    float step[Lanes];  // turns per sample at the start of the hop
    float chirp[Lanes]; // change of the step per sample
    float level[Lanes]; // amplitude at the start of the hop
    float slope[Lanes]; // change of the amplitude per sample
};

// Adds the group's hs samples into the lanes of sum (Lanes floats per sample), or with `first` stores them
// there, so that sum needs no clearing. Each oscillator is a phasor z turned by w every sample. Over each
// chunk w turns by the mean step of the glide there, which brings z to the chunk's end at the phase the glide
// reaches, while the frequency moves on in steps too small to hear.
SX_VECTOR_CLONES void RunGroup(const OscillatorGroup& g, int hs, float* sum, bool first)
{
    float sine[Lanes], cosine[Lanes];
    for (int l = 0; l < Lanes; ++l)
        SinCosTurns(g.phase[l], sine[l], cosine[l]);
    Float8 zr[Vectors], zi[Vectors], v[Vectors], dv[Vectors], wr[Vectors], wi[Vectors];
    for (int j = 0; j < Vectors; ++j) {
        Load8(zr[j], cosine + 8 * j);
        Load8(zi[j], sine + 8 * j);
        Load8(v[j], g.level + 8 * j);
        Load8(dv[j], g.slope + 8 * j);
    }
    for (int k0 = 0; k0 < hs; k0 += Chunk) {
        const int count = std::min(Chunk, hs - k0);
        const float middle = static_cast<float>(k0) + 0.5f * static_cast<float>(count - 1);
        for (int l = 0; l < Lanes; ++l)
            SinCosTurns(TurnFraction(g.step[l] + middle * g.chirp[l]), sine[l], cosine[l]);
        for (int j = 0; j < Vectors; ++j) {
            Load8(wr[j], cosine + 8 * j);
            Load8(wi[j], sine + 8 * j);
        }
        for (int i = 0; i < count; ++i) {
            float* out = sum + static_cast<ptrdiff_t>(k0 + i) * Lanes;
#pragma GCC unroll 2
            for (int j = 0; j < Vectors; ++j) {
                Float8 o = {};
                if (!first)
                    Load8(o, out + 8 * j);
                Store8(out + 8 * j, o + v[j] * zr[j]);
                const Float8 r = zr[j] * wr[j] - zi[j] * wi[j];
                zi[j] = zr[j] * wi[j] + zi[j] * wr[j];
                zr[j] = r;
                v[j] += dv[j];
            }
        }
    }
}

} // namespace

// The bank's state: per bin its oscillator's phase (turns), step (turns per sample) and magnitude at the
// end of the last hop; the groups of one hop and their output lanes.
struct VocoderBank {
    float amplitude = 1.0f; // of an oscillator per unit of its bins' magnitudes
    Heap<double> phase;
    Heap<double> step;
    Heap<float> magnitude;
    Heap<OscillatorGroup> groups;
    Heap<float> sum;
};

// ---- Vocoder ----

Vocoder::Vocoder() = default;

Vocoder::~Vocoder() = default;

bool Vocoder::ValidHops(int n, int ha, int hs)
{
    return ha >= 1 && hs >= 1 && hs <= n / 2;
}

void Vocoder::Setup(int m, int overlapFactor, float stretchFactor, int frequencyUnit)
{
    if (m < 1 || m > MaxExponent)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    const int n = 1 << m;
    const int factor = overlapFactor == 0 ? 1 : overlapFactor;
    const int ha = factor > 0 ? n / factor : 0;
    const double hsExact = static_cast<double>(ha) * stretchFactor + 0.5;
    const int hs = hsExact >= 1.0 && hsExact < n + 1.0 ? static_cast<int>(hsExact) : 0;
    // Beyond these the rings could not hold a hop.
    if (ha < 1 || hs < 1)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    SetSize(m);
    const int h = Half();
    FreeBuffers();
    inputRing = Zeroed<float>(n);
    outputRing = Zeroed<float>(n);
    synthesisWindow = Zeroed<float>(n);
    analysisWindow = Zeroed<float>(n);
    previousPhase = Zeroed<float>(h + 1);
    deviation = Zeroed<float>(h + 1);
    synthesisPhase = Zeroed<float>(h + 1);
    analysisHop = ha;
    synthesisHop = hs;
    Reset();
    rate = frequencyUnit;
    BuildSynthesisWindows();
}

void Vocoder::BuildSynthesisWindows()
{
    const int n = Size();
    const int h = Half();
    const float g = WindowGain();
    const float* w = WindowTable();
    float* a = analysisWindow.items;
    for (int i = 0; i < h; ++i)
        a[i] = a[n - 1 - i] = g * w[i];
    // Each synthesis window value is scaled by the overlap-added squares of the analysis window at its
    // place within a hop, so that the two windows' product overlap-added at the synthesis hop is 1 at every
    // sample, not only at the hop positions: no ripple at the hop rate, whatever the hop.
    const int hs = synthesisHop;
    Heap<float> overlap = Zeroed<float>(hs);
    for (int k = 0; k < n; ++k)
        overlap.items[k % hs] += a[k] * a[k];
    float* s = synthesisWindow.items;
    for (int k = 0; k < n; ++k) {
        const float sum = overlap.items[k % hs];
        s[k] = sum > 0.0f ? a[k] / sum : 0.0f; // a window that is 0 wherever it overlaps itself gives nothing
    }
}

void Vocoder::Reset()
{
    if (inputRing.items && outputRing.items) {
        std::fill_n(inputRing.items, inputRing.count, 0.0f);
        std::fill_n(outputRing.items, outputRing.count, 0.0f);
    }
    inputPosition = 0;
    outputPosition = 0;
    outputReady = false;
    // A rewound vocoder repeats its first pass exactly: the phases start again too.
    framesAnalysed = 0;
    for (Heap<float>* phases : {&previousPhase, &deviation, &synthesisPhase})
        if (phases->items)
            std::fill_n(phases->items, phases->count, 0.0f);
    if (bank) {
        std::fill_n(bank->phase.items, bank->phase.count, 0.0);
        std::fill_n(bank->step.items, bank->step.count, 0.0);
        std::fill_n(bank->magnitude.items, bank->magnitude.count, 0.0f);
    }
}

void Vocoder::FreeBuffers()
{
    inputRing = {};
    outputRing = {};
    synthesisWindow = {};
    analysisWindow = {};
    previousPhase = {};
    deviation = {};
    synthesisPhase = {};
    bank.reset();
}

void Vocoder::SetBank(float factor)
{
    bankFactor = factor;
    bankMode = true;
}

void Vocoder::Analyse(const float* hop)
{
    const int n = Size();
    const int mask = n - 1;
    const int ha = analysisHop;
    float* ring = inputRing.items;
    // The new samples replace the oldest ones.
    const int at = (inputPosition - ha) & mask;
    const int first = std::min(ha, n - at);
    std::memcpy(ring + at, hop, sizeof(float) * first);
    std::memcpy(ring, hop + first, sizeof(float) * (ha - first));

    // The frame stays in ring order with the window turned onto it: the turn takes the place of each bin's
    // expected phase advance from one hop to the next.
    float* work = Work();
    const float* a = analysisWindow.items;
    const int p = inputPosition;
    for (int k = p; k < n; ++k)
        work[k] = ring[k] * a[k - p];
    for (int k = 0; k < p; ++k)
        work[k] = ring[k] * a[n - p + k];
    inputPosition = (inputPosition + ha) & mask;
    Transform(false);

    // Magnitude and true frequency per bin, in place of re and im.
    ++framesAnalysed;
    AnalysisPass(work, Half() + 1, previousPhase.items, deviation.items,
                 static_cast<float>(rate) / static_cast<float>(ha), static_cast<float>(rate) / static_cast<float>(n));
}

int Vocoder::SilentHops() const
{
    if (bankMode || outputReady || synthesisHop < 1)
        return 0;
    // The step that takes the output position to the end of the ring gives the first output.
    return (Size() - outputPosition + synthesisHop - 1) / synthesisHop - 1;
}

bool Vocoder::Synthesise(float* hop)
{
    return bankMode ? SynthesiseBank(hop) : SynthesisePhases(hop);
}

bool Vocoder::SynthesiseModified(float* hop, const float* table, int mode)
{
    float* work = Work();
    const int h = Half();
    for (int i = 0; i < h; ++i) {
        float& magnitude = work[2 * i];
        switch (mode) {
        case 1:
            if (magnitude < table[i])
                magnitude = 0.0f;
            break;
        case 2:
            magnitude *= table[i];
            break;
        case 3:
            magnitude = magnitude > table[i] ? magnitude - table[i] : 0.0f;
            break;
        default:
            break;
        }
    }
    return Synthesise(hop);
}

bool Vocoder::SynthesisePhases(float* hop)
{
    const int n = Size();
    const int h = Half();
    const int hs = synthesisHop;
    float* work = Work();
    float* phase = synthesisPhase.items;
    const int64_t frame = framesAnalysed - 1;
    const bool filling = frame * analysisHop < n;
    if (filling) {
        // Until the input ring has been filled once, each frame is its own analysis moved from its place in
        // the input ring to its place in the output ring (by frame x (Ha - Hs) samples, which turns bin i by
        // that many i / N turns). From the first full frame on the phases run on from there, so the frames
        // keep their content where their windows are.
        const int64_t shift = ((frame * (analysisHop - hs)) % n + n) % n;
        for (int i = 0; i <= h; ++i) {
            const auto turn = static_cast<float>((i * shift) % n) / static_cast<float>(n);
            phase[i] = TurnFraction(previousPhase.items[i] + turn);
        }
    }
    // Past the filling each bin turns by its deviation over the synthesis hop (the centre frequencies' turns
    // come from the ring positions). The deviation kept by Analyse is used rather than the true frequency
    // less i / N: that difference of two floats near i / N has lost the precision the phase needs.
    if (!filling)
        TurnPass(h + 1, phase, deviation.items, static_cast<float>(hs) / static_cast<float>(rate));
    PolarPass(work, h + 1, phase);
    Transform(true);

    // Overlap-add in ring order.
    float* ring = outputRing.items;
    const float* s = synthesisWindow.items;
    const int p = outputPosition;
    for (int k = p; k < n; ++k)
        ring[k] += work[k] * s[k - p];
    for (int k = 0; k < p; ++k)
        ring[k] += work[k] * s[n - p + k];

    const int from = outputPosition;
    outputPosition += hs;
    if (outputPosition >= n) {
        outputPosition -= n;
        outputReady = true;
    }
    // The hop that starts at `from` has had every frame that overlaps it.
    const int first = std::min(hs, n - from);
    if (outputReady) {
        std::memcpy(hop, ring + from, sizeof(float) * first);
        std::memcpy(hop + first, ring, sizeof(float) * (hs - first));
    }
    std::fill_n(ring + from, first, 0.0f);
    std::fill_n(ring, hs - first, 0.0f);
    return outputReady;
}

bool Vocoder::SynthesiseBank(float* hop)
{
    if (!bank)
        MakeBank();
    const int groupCount = GatherOscillators();
    const int hs = synthesisHop;
    float* sum = bank->sum.items;
    if (groupCount == 0)
        std::fill_n(sum, static_cast<ptrdiff_t>(hs) * Lanes, 0.0f);
    for (int i = 0; i < groupCount; ++i)
        RunGroup(bank->groups.items[i], hs, sum, i == 0);
    for (int k = 0; k < hs; ++k) {
        const float* lanes = sum + static_cast<ptrdiff_t>(k) * Lanes;
        float total = 0.0f;
        for (int l = 0; l < Lanes; ++l)
            total += lanes[l];
        hop[k] = total;
    }
    return true;
}

void Vocoder::MakeBank()
{
    const int h = Half();
    auto made = std::make_unique<VocoderBank>();
    made->phase = Zeroed<double>(h);
    made->step = Zeroed<double>(h);
    made->magnitude = Zeroed<float>(h);
    made->groups = Heap<OscillatorGroup>((h + Lanes - 1) / Lanes);
    made->sum = Heap<float>(synthesisHop * Lanes);
    // A steady partial spreads over the bins of its window's main lobe; their magnitudes, added in phase, come
    // to half its amplitude times the analysis window's middle value (the inverse transform at the middle of
    // the frame, where the window's phase turn vanishes, of the positive frequencies only).
    made->amplitude = 2.0f / analysisWindow.items[h - 1];
    bank = std::move(made);
}

int Vocoder::GatherOscillators()
{
    const int h = Half();
    const int hs = synthesisHop;
    const float* work = Work();
    // No shifted frequency may pass the Nyquist frequency.
    const int used = bankFactor > 1.0f ? static_cast<int>(static_cast<float>(h) / bankFactor) : h;
    const float amplitude = bank->amplitude;
    double* phase = bank->phase.items;
    double* step = bank->step.items;
    float* level = bank->magnitude.items;
    auto magnitude = [work](int j) { return work[2 * j]; };

    // The bins fall into regions, each from one valley of the magnitudes over a peak to the next valley. The
    // bins of a region sound as one oscillator at the peak's frequency and phase: each bin's own oscillator
    // would sound the same partial with a phase of its own, and such oscillators partly cancel. Its level
    // glides from the region's magnitudes of the last hop to this hop's, bin by bin as each would have.
    // The state every bin ends the hop with is reckoned here in double precision, so that rounding in the
    // groups never carries over to the next hop; a bin that moves to another region takes that one's phase.
    OscillatorGroup* groups = bank->groups.items;
    int groupCount = 0;
    int lane = 0;
    for (int j = 0; j < used;) {
        const int first = j;
        while (j + 1 < used && magnitude(j + 1) > magnitude(j))
            ++j;
        const int peak = j;
        while (j + 1 < used && magnitude(j + 1) <= magnitude(j))
            ++j;
        const int end = ++j;
        // A region whose peak is too quiet is left out, and its bins keep their state.
        if (!(magnitude(peak) >= BankThreshold))
            continue;
        float now = 0.0f, before = 0.0f;
        for (int k = first; k < end; ++k) {
            now += magnitude(k);
            before += level[k];
            level[k] = magnitude(k);
        }
        // Turns per sample; a negative frequency turns the oscillator backwards.
        const double target = static_cast<double>(bankFactor) * work[2 * peak + 1] / rate;
        const double chirp = (target - step[peak]) / hs;
        OscillatorGroup& g = groups[groupCount];
        g.phase[lane] = TurnFraction(phase[peak]);
        g.step[lane] = static_cast<float>(step[peak]);
        g.chirp[lane] = static_cast<float>(chirp);
        g.level[lane] = before * amplitude;
        g.slope[lane] = (now - before) * amplitude / static_cast<float>(hs);
        const double reached = phase[peak] + hs * step[peak] + 0.5 * hs * (hs - 1.0) * chirp;
        const double wrapped = reached - std::floor(reached);
        std::fill(phase + first, phase + end, wrapped);
        std::fill(step + first, step + end, target);
        if (++lane == Lanes) {
            lane = 0;
            ++groupCount;
        }
    }
    if (lane > 0) {
        OscillatorGroup& g = groups[groupCount++];
        for (; lane < Lanes; ++lane)
            g.phase[lane] = g.step[lane] = g.chirp[lane] = g.level[lane] = g.slope[lane] = 0.0f;
    }
    return groupCount;
}

// ---- TransformVocoder ----

TransformVocoder::TransformVocoder(double timeRatio, int m, int overlapPercent, double oscillatorFactor)
    : sizeExponent(m), bankFactor(oscillatorFactor)
{
    // Refused parameters leave every size at 0; Read then answers status 20 and nothing is allocated.
    if (m < 1 || m > Fourier::MaxExponent || overlapPercent >= 100 || !(timeRatio > 0.0)) {
        refused = true;
        return;
    }
    const int n = 1 << m;
    int factor = 100 / (100 - overlapPercent);
    if (factor * timeRatio < 2.0)
        factor *= 2;
    const int ha = factor >= 1 ? n / factor : 0;
    const double hsExact = ha / timeRatio + 0.5;
    const int hs = hsExact >= 1.0 && hsExact < n + 1.0 ? static_cast<int>(hsExact) : 0;
    if (!Vocoder::ValidHops(n, ha, hs)) {
        refused = true;
        return;
    }
    frameSize = n;
    overlapFactor = factor;
    analysisHop = ha;
    synthesisHop = hs;
    stretch = static_cast<double>(hs) / ha;
    hopSpan = std::max(ha, hs);
    batchHops = std::max(1, Sfx::BlockFrames / hopSpan);
    leftHop = Heap<float>(batchHops * hopSpan);
    rightHop = Heap<float>(batchHops * hopSpan);
    leftReady = Zeroed<uint8_t>(batchHops);
    rightReady = Zeroed<uint8_t>(batchHops);
    hopExpected = Zeroed<int64_t>(batchHops);
}

TransformVocoder::~TransformVocoder() = default;

bool TransformVocoder::SetSource(Sfx::Transform* from)
{
    TransformLeftRight::SetSource(from);
    if (refused)
        return true;
    for (auto [enabled, vocoder] : {std::pair{leftFlag != 0, &leftVocoder}, std::pair{rightFlag != 0, &rightVocoder}}) {
        if (!enabled)
            continue;
        vocoder->SetWindow(Fourier::WindowKaiser);
        vocoder->Setup(sizeExponent, overlapFactor, static_cast<float>(stretch), 1);
        if (bankFactor > 0.0)
            vocoder->SetBank(static_cast<float>(bankFactor));
    }
    return true;
}

int TransformVocoder::ReadHop(int slot)
{
    const int ha = analysisHop;
    const float* buffer = block.items;
    float* left = leftHop.items + static_cast<ptrdiff_t>(slot) * hopSpan;
    float* right = rightHop.items + static_cast<ptrdiff_t>(slot) * hopSpan;
    int got = 0;
    // In pieces of one block; a source may deliver less than asked before its end, only 0 ends it.
    while (got < ha && source) {
        const int n = source->Read(block.items, std::min(ha - got, Sfx::BlockFrames));
        if (n < 0)
            return n;
        if (n == 0)
            break;
        if (channels == 2) {
            for (int i = 0; i < n; ++i) {
                left[got + i] = buffer[2 * i];
                right[got + i] = buffer[2 * i + 1];
            }
        } else {
            std::copy_n(buffer, n, left + got);
        }
        got += n;
    }
    std::fill(left + got, left + ha, 0.0f);
    std::fill(right + got, right + ha, 0.0f);
    return got;
}

void TransformVocoder::Deliver(float* frames, int at, int from, int count)
{
    if (channels == 2) {
        float* out = frames + static_cast<ptrdiff_t>(at) * 2;
        for (int i = 0; i < count; ++i) {
            if (leftFlag)
                out[2 * i] = leftHop.items[from + i];
            if (rightFlag)
                out[2 * i + 1] = rightHop.items[from + i];
        }
    } else if (leftFlag) {
        std::copy_n(leftHop.items + from, count, frames + at);
    }
    outputFrames += count;
}

int TransformVocoder::SilentHops() const
{
    return leftFlag ? leftVocoder.SilentHops() : rightVocoder.SilentHops();
}

bool TransformVocoder::Ready(int slot) const
{
    // As one step reports the channel it ran last.
    return (rightFlag ? rightReady.items[slot] : leftReady.items[slot]) != 0;
}

int TransformVocoder::ReadBatch(int wanted, bool& ended)
{
    // Hop by hop as if each were synthesised at once: a hop read when the frames delivered have reached the
    // length the input so far gives ends the stream, unsynthesised; otherwise it gives up to Hs frames of
    // that length once the vocoders have filled their rings. Reading stops when the hops give the frames
    // wanted, so the source is read exactly as far as with one hop at a time.
    ended = false;
    const int silent = SilentHops();
    int64_t given = outputFrames;
    int hops = 0;
    while (hops < batchHops && given < outputFrames + wanted) {
        const int got = ReadHop(hops);
        if (got < 0)
            return got;
        inputFrames += got;
        // After the source's end, silent hops flush the frames still in the rings until the output is as
        // long as the input times the stretch.
        const auto expected = static_cast<int64_t>(static_cast<double>(inputFrames) * stretch + 0.5);
        if (given >= expected) {
            ended = true;
            break;
        }
        hopExpected.items[hops] = expected;
        if (hops >= silent)
            given += std::min<int64_t>(synthesisHop, expected - given);
        ++hops;
    }
    return hops;
}

int TransformVocoder::Read(float* frames, int count)
{
    if (refused)
        return -Serr::StatusInvalidParameter;
    int done = 0;
    if (pending > 0) {
        done = std::min(pending, count);
        Deliver(frames, 0, pendingFrom, done);
        pendingFrom += done;
        pending -= done;
    }
    while (done < count) {
        bool ended = false;
        const int hops = ReadBatch(count - done, ended);
        if (hops < 0)
            return hops;
        if (hops > 0) {
            try {
                Process(hops);
            } catch (const Serr::Exception& e) {
                return -(e.code > 0 ? e.code : Serr::StatusUnknown);
            }
        }
        for (int i = 0; i < hops; ++i) {
            if (!Ready(i))
                continue;
            // Only as much of the hop as the expected length allows is ever delivered, now or later; only
            // the batch's last hop can have frames left over for the next read.
            const int usable =
                static_cast<int>(std::clamp<int64_t>(hopExpected.items[i] - outputFrames, 0, synthesisHop));
            const int n = std::min(count - done, usable);
            const int from = i * hopSpan;
            Deliver(frames, done, from, n);
            done += n;
            pendingFrom = from + n;
            pending = usable - n;
        }
        if (ended)
            return done;
    }
    return count;
}

void TransformVocoder::RunHops(Vocoder& vocoder, float* hops, int span, int count, uint8_t* ready)
{
    for (int i = 0; i < count; ++i) {
        float* hop = hops + static_cast<ptrdiff_t>(i) * span;
        vocoder.Analyse(hop);
        ready[i] = vocoder.Synthesise(hop) ? 1 : 0;
    }
}

void TransformVocoder::Process(int hops)
{
    if (leftFlag)
        RunHops(leftVocoder, leftHop.items, hopSpan, hops, leftReady.items);
    if (rightFlag)
        RunHops(rightVocoder, rightHop.items, hopSpan, hops, rightReady.items);
}

void TransformVocoder::Rewind()
{
    Sfx::Transform::Rewind();
    inputFrames = 0;
    outputFrames = 0;
    pending = 0;
    pendingFrom = 0;
    leftVocoder.Reset();
    rightVocoder.Reset();
}

long double TransformVocoder::Position()
{
    const long double start = source ? source->StartTime() : 0.0L;
    if (refused || rate < 1)
        return start;
    return start + static_cast<long double>(outputFrames) / stretch / rate;
}

// ---- TransformThread ----

namespace {

// A step takes tens of microseconds, and waking a sleeping thread can take as long. A waiter first watches
// its flag for a while before it sleeps, so that while hops follow each other neither side sleeps.
constexpr int WatchRounds = 4000;

template <class Ready> void Watch(Ready ready)
{
    for (int i = 0; i < WatchRounds && !ready(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

} // namespace

TransformThread::TransformThread() : thread([this] { Execute(); }) {}

TransformThread::~TransformThread()
{
    Terminate();
}

void TransformThread::Terminate()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        terminated = true;
    }
    startSignal.notify_one();
    if (thread.joinable())
        thread.join();
}

void TransformThread::Start()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        started = true;
    }
    startSignal.notify_one();
}

int TransformThread::WaitDone()
{
    Watch([this] { return done.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> guard(lock);
    doneSignal.wait(guard, [this] { return done.load(); });
    done = false;
    return std::exchange(failure, 0);
}

void TransformThread::Execute()
{
    for (;;) {
        Watch([this] { return started.load(std::memory_order_acquire) || terminated.load(std::memory_order_acquire); });
        {
            std::unique_lock<std::mutex> guard(lock);
            startSignal.wait(guard, [this] { return started.load() || terminated.load(); });
            started = false;
            if (terminated)
                return;
        }
        // Whatever the step raises stays on this thread; the done signal follows in every case.
        int status = 0;
        try {
            GuardedCall([this] { Process(); });
        } catch (const Serr::Exception& e) {
            status = e.code > 0 ? e.code : Serr::StatusUnknown;
        } catch (const std::bad_alloc&) {
            status = Serr::StatusNoMemory;
        } catch (...) {
            status = Serr::StatusUnknown;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            failure = status;
            done = true;
        }
        doneSignal.notify_one();
    }
}

// ---- VocoderThread ----

VocoderThread::VocoderThread(Vocoder* driven, float* buffer, int span, uint8_t* readyFlags)
    : vocoder(driven), hops(buffer), hopSpan(span), ready(readyFlags)
{
}

VocoderThread::~VocoderThread()
{
    Terminate();
}

void VocoderThread::Process()
{
    TransformVocoder::RunHops(*vocoder, hops, hopSpan, count, ready);
}

// ---- TransformVocoderThreaded ----

TransformVocoderThreaded::~TransformVocoderThreaded()
{
    // The workers go before the vocoders and buffers they work on.
    leftWorker.reset();
    rightWorker.reset();
}

bool TransformVocoderThreaded::SetSource(Sfx::Transform* from)
{
    TransformVocoder::SetSource(from);
    if (refused)
        return true;
    if (!(leftFlag && rightFlag)) {
        leftWorker.reset();
        rightWorker.reset();
    } else if (!leftWorker && GetProcessorCount() >= 2) {
        leftWorker = std::make_unique<VocoderThread>(&leftVocoder, leftHop.items, hopSpan, leftReady.items);
        rightWorker = std::make_unique<VocoderThread>(&rightVocoder, rightHop.items, hopSpan, rightReady.items);
    }
    return true;
}

void TransformVocoderThreaded::Process(int hops)
{
    if (!leftWorker) {
        TransformVocoder::Process(hops);
        return;
    }
    leftWorker->SetHops(hops);
    rightWorker->SetHops(hops);
    leftWorker->Start();
    rightWorker->Start();
    // Both steps end before either failure is reported: neither worker may still be at work when the
    // reader goes on.
    const int left = leftWorker->WaitDone();
    const int right = rightWorker->WaitDone();
    if (left != 0)
        throw Serr::Exception(left);
    if (right != 0)
        throw Serr::Exception(right);
}
