#include "engine/Resample.h"

#include "engine/IIRFilter.h"
#include "engine/Serr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace {

constexpr int InvalidRates = -Serr::StatusInvalidParameter;

// One output frame of the selected channels: the input frame at `current`, moved towards the next one by
// `accumulator` steps of `step`.
inline void Interpolate(float* out, const float* current, int channels, float step, int accumulator, bool left,
                        bool right)
{
    if (accumulator != 0) {
        const float* next = current + channels;
        if (left)
            out[0] = current[0] + (next[0] - current[0]) * step * accumulator;
        if (right)
            out[1] = current[1] + (next[1] - current[1]) * step * accumulator;
    } else {
        if (left)
            out[0] = current[0];
        if (right)
            out[1] = current[1];
    }
}

} // namespace

// ---- TransformRate ---------------------------------------------------------------------------------------

TransformRate::TransformRate(int inputRate, int outputRate, int64_t frameLimit)
    : inputRate(inputRate), outputRate(outputRate), block(2 * BlockCapacity), current(block.items), limit(frameLimit)
{
    std::fill(block.items, block.items + block.count, 0.0f);
    rate = outputRate;
    SetRates(inputRate, outputRate);
}

bool TransformRate::SetRates(int input, int output)
{
    if (input < 1 || output < 1)
        return false;
    inputRate = input;
    outputRate = output;
    accumulator = 0;
    integerStep = input / output;
    remainderStep = input % output;
    reciprocal = 1.0f / static_cast<float>(output);
    rate = output;
    return true;
}

bool TransformRate::SetSource(Sfx::Transform* from)
{
    TransformLeftRight::SetSource(from);
    if (outputRate == 0 && from)
        outputRate = from->Rate();
    rate = outputRate;
    // Rates still below 1 (the playback chain attaches before it knows its speed) are kept as they are
    // and make Read answer the invalid-parameter status until SetRates is given valid ones.
    SetRates(inputRate, outputRate);
    givenOut = 0;
    blockStart = blockEnd = from ? static_cast<double>(from->Position()) : 0.0;
    return true;
}

void TransformRate::Rewind()
{
    accumulator = 0;
    available = 0;
    consumed = 0;
    givenOut = 0;
    failure = 0;
    current = block.items;
    if (source) {
        source->Rewind();
        blockStart = blockEnd = static_cast<double>(source->Position());
    }
}

long double TransformRate::Position()
{
    return blockStart +
           static_cast<long double>(blockEnd - blockStart) * (BlockCapacity - available) / Sfx::BlockFrames;
}

void TransformRate::SetPosition(double seconds)
{
    // The consumed count is in input frames, so the input rate converts the time.
    const double start = source ? static_cast<double>(source->StartTime()) : 0.0;
    consumed = static_cast<int64_t>((seconds - start) * inputRate + 0.5);
    blockStart = blockEnd = seconds;
}

int64_t TransformRate::NextStep()
{
    return EvenStep();
}

inline int64_t TransformRate::EvenStep()
{
    // The sum may pass the int range for rates given in hundredths of a hertz.
    int64_t sum = static_cast<int64_t>(accumulator) + remainderStep;
    int64_t advance = integerStep;
    if (sum >= outputRate) {
        sum -= outputRate;
        ++advance;
    }
    return StepBy(advance, sum);
}

inline int64_t TransformRate::StepBy(int64_t advance, int64_t remainder)
{
    accumulator = static_cast<int>(remainder);
    available -= static_cast<int>(advance);
    consumed += advance;
    // Past the block end the pointer is never read: Fill places it again from the frames to skip.
    const int64_t offset = (current - block.items) + advance * channels;
    current = offset <= block.count ? block.items + offset : block.items + block.count;
    return advance;
}

bool TransformRate::Fill()
{
    // A source may deliver fewer frames than asked without having ended, so reading goes on until the
    // current frame can be interpolated or the source has nothing more.
    for (;;) {
        if (available >= 2 || (available == 1 && accumulator == 0))
            return true;
        int carried = 0;
        int skip = 0;
        if (available == 1) {
            // The current frame is still needed as the left neighbour: keep it in front of the next read.
            std::memmove(block.items, current, sizeof(float) * channels);
            carried = 1;
        } else {
            skip = -available; // the last step went this many frames past the block end
        }
        const int n = source ? source->Read(block.items + carried * channels, Sfx::BlockFrames) : 0;
        if (n < 0) {
            failure = n;
            return false;
        }
        blockStart = blockEnd;
        if (source)
            blockEnd = static_cast<double>(source->Position());
        if (carried) {
            available = 1 + n;
            current = block.items;
        } else {
            available = n - skip;
            current = block.items + static_cast<int64_t>(std::clamp(skip, 0, n)) * channels;
        }
        if (n == 0) {
            // The stream cannot be interpolated past its last frame.
            if (available < 2 && accumulator != 0)
                available = 0;
            available = std::max(available, 0);
            return true;
        }
    }
}

int TransformRate::Read(float* frames, int count)
{
    if (!Valid())
        return InvalidRates;
    if (failure)
        return failure;
    if (limit >= 0) {
        if (givenOut + count > limit)
            count = static_cast<int>(limit - givenOut);
        if (count < 1)
            return 0;
    }
    givenOut += count;
    if (available < 2 && !Fill())
        return failure;
    if (available < 1)
        return 0;

    const int ch = channels;
    int produced = 0;
    // A stage of even steps (not one whose steps follow a curve) makes its frames in a loop of its own while both
    // neighbours are in the block: the same sums as below, without a call for every frame.
    const bool even = typeid(*this) == typeid(TransformRate);
    while (available > 0 && produced < count) {
        if (even && available >= 2) {
            produced = EvenFrames(frames, produced, count);
            if (available < 2 && !Fill())
                return failure;
            continue;
        }
        Interpolate(frames + static_cast<int64_t>(produced) * ch, current, ch, reciprocal, accumulator, leftFlag,
                    rightFlag);
        ++produced;
        NextStep();
        if (available < 2 && !Fill())
            return failure;
    }
    return produced;
}

int TransformRate::EvenFrames(float* frames, int produced, int count)
{
    const int ch = channels;
    const bool left = leftFlag;
    const bool right = rightFlag;
    const float step = reciprocal;
    while (available >= 2 && produced < count) {
        Interpolate(frames + static_cast<int64_t>(produced) * ch, current, ch, step, accumulator, left, right);
        ++produced;
        EvenStep();
    }
    return produced;
}

// ---- TransformRateFilter ---------------------------------------------------------------------------------

TransformRateFilter::TransformRateFilter(int inputRate, int outputRate)
    : inputRate(inputRate), outputRate(outputRate), block(2 * BlockCapacity), current(block.items)
{
    std::fill(block.items, block.items + block.count, 0.0f);
}

bool TransformRateFilter::SetSource(Sfx::Transform* from)
{
    TransformLeftRight::SetSource(from);
    if (outputRate < 1 && from)
        outputRate = from->Rate();
    Reset();
    return true;
}

void TransformRateFilter::Rewind()
{
    Reset();
    if (source)
        source->Rewind();
}

void TransformRateFilter::Reset()
{
    std::fill(std::begin(b), std::end(b), 0.0);
    std::fill(std::begin(a), std::end(a), 0.0);
    if (Valid()) {
        // Cut at the lower rate's Nyquist frequency, as a fraction of the Nyquist frequency of the rate the
        // filter runs at (the higher one).
        const double cutoff = static_cast<double>(std::min(inputRate, outputRate)) / std::max(inputRate, outputRate);
        double sb[6], sa[6];
        DesignPassSections(4, sb, sa, cutoff, false);
        const double* p = sb;
        const double* q = sb + 3;
        b[0] = p[0] * q[0];
        b[1] = p[0] * q[1] + p[1] * q[0];
        b[2] = p[0] * q[2] + p[1] * q[1] + p[2] * q[0];
        b[3] = p[1] * q[2] + p[2] * q[1];
        b[4] = p[2] * q[2];
        p = sa;
        q = sa + 3;
        a[0] = p[0] * q[0];
        a[1] = p[0] * q[1] + p[1] * q[0];
        a[2] = p[0] * q[2] + p[1] * q[1] + p[2] * q[0];
        a[3] = p[1] * q[2] + p[2] * q[1];
        a[4] = p[2] * q[2];
    }
    std::fill(std::begin(leftHistory), std::end(leftHistory), 0.0);
    std::fill(std::begin(rightHistory), std::end(rightHistory), 0.0);
    available = 0;
    started = false;
    current = block.items;
}

int TransformRateFilter::Read(float* frames, int count)
{
    if (!Valid())
        return InvalidRates;
    const int ch = channels;
    if (!started) {
        started = true;
        available = History;
        current = block.items;
        std::fill(block.items, block.items + History * ch, 0.0f);
    }
    const bool doLeft = ch == 1 || leftFlag;
    const bool doRight = ch > 1 && rightFlag;
    int produced = 0;
    while (produced < count) {
        if (available <= History + 1) {
            std::memmove(block.items, current, sizeof(float) * available * ch);
            current = block.items;
            const int n = source ? source->Read(block.items + available * ch, Sfx::BlockFrames) : 0;
            if (n < 0)
                return n;
            available += n;
            if (available < History + 1)
                return produced;
        }
        const int n = std::min(count - produced, available - History);
        available -= n;
        for (int i = 0; i < n; ++i, ++produced, current += ch) {
            float* out = frames + static_cast<int64_t>(produced) * ch;
            for (int c = 0; c < 2; ++c) {
                if (c == 0 ? !doLeft : !doRight)
                    continue;
                double* y = c == 0 ? leftHistory : rightHistory;
                const float* x = current + c; // x[k * ch] is input frame k of the five, oldest first
                const double v = b[0] * x[4 * ch] + b[1] * x[3 * ch] + b[2] * x[2 * ch] + b[3] * x[ch] + b[4] * x[0] -
                                 (a[1] * y[0] + a[2] * y[1] + a[3] * y[2] + a[4] * y[3]);
                y[3] = y[2];
                y[2] = y[1];
                y[1] = y[0];
                y[0] = v;
                out[c] = static_cast<float>(v);
            }
        }
    }
    return produced;
}

// ---- TransformResample -----------------------------------------------------------------------------------

TransformResample::TransformResample(int inputRate, int outputRate, int64_t frameLimit)
    : rateStage(inputRate, outputRate, frameLimit), filterStage(inputRate, outputRate), inputRate(inputRate),
      outputRate(outputRate)
{
    rate = outputRate;
}

TransformResample::~TransformResample() = default;

bool TransformResample::SetSource(Sfx::Transform* from)
{
    upstream = from;
    if (outputRate < 1 && from) {
        outputRate = from->Rate();
        rateStage.outputRate = outputRate;
        filterStage.outputRate = outputRate;
    }
    Sfx::Transform* end = from;
    if (from && outputRate < inputRate) {
        // Down-sampling: remove what the lower rate cannot hold, then decimate.
        filterStage.SetSource(from);
        rateStage.SetSource(&filterStage);
        end = &rateStage;
    } else if (from && outputRate > inputRate) {
        // Up-sampling: interpolate, then remove the images above the input's Nyquist frequency.
        rateStage.SetSource(from);
        filterStage.SetSource(&rateStage);
        end = &filterStage;
    }
    source = end;
    if (end) {
        mask = end->ChannelMask();
        channels = end->Channels();
    }
    rate = rateStage.OutputRate();
    return true;
}

int TransformResample::Read(float* frames, int count)
{
    if (refused || inputRate < 1 || outputRate < 1)
        return InvalidRates;
    return source ? source->Read(frames, count) : 0;
}

long double TransformResample::Position()
{
    if (inputRate == outputRate)
        return upstream ? upstream->Position() : 0.0L;
    return rateStage.Position();
}

// ---- TransformResamplePrecision --------------------------------------------------------------------------

namespace {

bool FitsHundredths(double hertz)
{
    const double v = hertz * 100.0;
    return v >= 1.0 && v < static_cast<double>(std::numeric_limits<int>::max());
}

// Hundredths of a hertz, truncated; 0 when the value is not a number or does not fit.
int Hundredths(double hertz)
{
    return FitsHundredths(hertz) ? static_cast<int>(hertz * 100.0) : 0;
}

} // namespace

TransformResamplePrecision::TransformResamplePrecision(double inputRate, double outputRate)
    : TransformResample(Hundredths(inputRate), Hundredths(outputRate), -1)
{
    // An output rate of 0 would otherwise stand for the source's rate, which is not in hundredths.
    refused = !FitsHundredths(inputRate) || !FitsHundredths(outputRate);
}

TransformResamplePrecision::~TransformResamplePrecision() = default;
