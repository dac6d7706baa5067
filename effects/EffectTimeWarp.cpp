/*
 * Changes the duration of a sound, either by resampling, by a vocoder or by overlapping segments
 * chosen to match each other. TimeWarpEffect turns its settings into a speed, builds one inner
 * transform for it and passes reads on; a new source or new settings build another.
 * TransformSimilarity does the overlapping itself: Read calls NextSegment whenever a half segment
 * has been paid out, which fills the rings, finds the best start and adds the windowed segment,
 * and Emit copies the result out. Its frame counters run from 0 at Reset, and only the ring index
 * wraps.
 */
#include "effects/EffectTimeWarp.h"

#include "effects/EffectMath.h"
#include "effects/EffectPitch.h"
#include "effects/SettingsRecord.h"
#include "engine/Resample.h"
#include "engine/Texts.h"
#include "engine/Vocoder.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

// ---- TransformSimilarity ----

namespace {

// trunc(x) within lo..hi.
int Within(long double x, int lo, int hi)
{
    return static_cast<int>(std::clamp<int64_t>(TruncToInt64(x), lo, hi));
}

// Frames a segment half may have: 300 ms at the highest rates, with room to spare.
constexpr int MaxHalf = 1 << 20;
// A length given in seconds (from milliseconds on the page) that binary rounding leaves a hair under a whole
// number of frames still counts as that many frames: 30 ms at 44100 Hz is 1323 frames, not 1322.
constexpr long double Hair = 1e-9L;

} // namespace

TransformSimilarity::TransformSimilarity(double speed, double searchRange, double windowLength, int sampleRate)
{
    rate = sampleRate;
    // A segment of fewer than two frames has a window of zeros; an input hop of no frame never ends.
    half = Within(static_cast<long double>(sampleRate) * windowLength + Hair, 2, MaxHalf);
    positions = Within(static_cast<long double>(sampleRate) * searchRange * 2 + Hair, 0, MaxHalf);
    inputHop = Within(static_cast<long double>(half) * speed + 0.5L, 1, 4 * MaxHalf);
    // The search compares about 11025 frames per second whatever the rate: each fourth one at
    // 44100 Hz, each one at 8000 Hz.
    compareStep = std::max(sampleRate / 11025, 1);
    ratio = static_cast<double>(half) / inputHop;
    // From Hin behind the nominal position (where a continuation can lie when the input hop is longer than a
    // segment half) to the end of the last span the search compares ahead of it.
    ringSize = 4 * half + 2 * inputHop + positions;
    window.resize(static_cast<size_t>(2 * half));
    for (int i = 0; i < half; ++i) {
        const double s = std::sin(std::numbers::pi * i / (2 * half - 1));
        // The window is symmetric, and at usual lengths window[i] + window[i + half] stays close
        // to 1, so overlapping halves keep the level.
        window[static_cast<size_t>(i)] = window[static_cast<size_t>(2 * half - 1 - i)] = static_cast<float>(s * s);
    }
    for (int c = 0; c < 2; ++c) {
        // Twice the ring size, because FillTo stores each frame at two places. A span of up to
        // ringSize frames can then be read in one piece from any ring index.
        rings[c].assign(static_cast<size_t>(2 * ringSize), 0.0f);
        overlap[c].assign(static_cast<size_t>(2 * half), 0.0f);
    }
}

bool TransformSimilarity::SetSource(Sfx::Transform* from)
{
    TransformLeftRight::SetSource(from);
    Reset();
    return true;
}

void TransformSimilarity::Rewind()
{
    Sfx::Transform::Rewind();
    Reset();
}

void TransformSimilarity::Reset()
{
    for (int c = 0; c < 2; ++c) {
        std::fill(rings[c].begin(), rings[c].end(), 0.0f);
        std::fill(overlap[c].begin(), overlap[c].end(), 0.0f);
        continuation[c] = 0;
    }
    overlapHalf = segmentLeft = 0;
    nominal = filled = framesRead = framesOutput = 0;
    primed = ended = false;
    failure = 0;
}

long double TransformSimilarity::Position()
{
    const long double start = source ? source->StartTime() : 0.0L;
    // Output time divided by the ratio gives source time: at speed 2, one second of output stands
    // for two seconds of source.
    return start + static_cast<long double>(framesOutput) / rate / ratio;
}

// Brings the rings up to the absolute frame `until`, and no further, so frames still needed are
// not overwritten. False means a read error, kept in failure as a positive number.
bool TransformSimilarity::FillTo(int64_t until)
{
    const bool sides[2] = {leftFlag != 0, rightFlag != 0 && channels > 1};
    while (filled < until) {
        int got = 0;
        if (!ended && source) {
            got = source->Read(block.items, static_cast<int>(std::min<int64_t>(until - filled, Sfx::BlockFrames)));
            if (got < 0) {
                failure = -got;
                return false;
            }
        }
        // Once the source has answered 0 it is not read again before Reset. The silence that
        // follows counts in filled but not in framesRead, which Emit needs for the true length.
        if (got == 0)
            ended = true;
        framesRead += got;
        // After the end, silence.
        const int n = got > 0 ? got : static_cast<int>(std::min<int64_t>(until - filled, Sfx::BlockFrames));
        for (int c = 0; c < 2; ++c) {
            if (!sides[c])
                continue;
            float* ring = rings[c].data();
            int at = static_cast<int>(filled % ringSize);
            for (int i = 0; i < n; ++i) {
                const float v = got > 0 ? block.items[static_cast<ptrdiff_t>(i) * channels + c] : 0.0f;
                ring[at] = ring[at + ringSize] = v;
                if (++at == ringSize)
                    at = 0;
            }
        }
        filled += n;
    }
    return true;
}

// Finds the start at which the sound best resembles what would have followed the last segment, by
// the smallest sum of squared differences. The earliest of equal candidates wins, so silence keeps
// the nominal position, as does a search range of 0.
int64_t TransformSimilarity::Search(const float* ring, int64_t reference) const
{
    const float* model = ring + reference % ringSize;
    const int span = 2 * half;
    double best = 10000.0 * half;
    int64_t chosen = nominal;
    for (int k = 0; k < positions; ++k) {
        const float* candidate = ring + (nominal + k) % ringSize;
        double sum = 0.0;
        // A candidate is given up as soon as its sum passes the best so far.
        for (int j = 0; j < span && sum <= best; j += compareStep) {
            const double d = static_cast<double>(model[j]) - candidate[j];
            sum += d * d;
        }
        if (sum < best) {
            best = sum;
            chosen = nominal + k;
        }
    }
    return chosen;
}

void TransformSimilarity::NextSegment()
{
    // The last possible start is nominal + positions. Its segment takes 2 * half frames from
    // there, and its continuation, half a segment later, is compared over 2 * half more, hence 3 *
    // half.
    if (!FillTo(nominal + positions + 3 * half))
        return;
    const bool sides[2] = {leftFlag != 0, rightFlag != 0 && channels > 1};
    int64_t starts[2] = {nominal, nominal};
    for (int c = 0; c < 2; ++c) {
        if (!sides[c])
            continue;
        const int64_t next = continuation[c];
        // A continuation within the search range is a perfect match and needs no search. With half
        // 1000, hop 500 and 600 positions, the second segment has nominal 500 and continuation
        // 1000 and takes it; the third has 1000 and 2000 and must search.
        if (nominal < next && next <= nominal + positions)
            starts[c] = next;
        else if (c == 1 && sides[0])
            starts[c] = starts[0];
        else
            starts[c] = Search(rings[c].data(), next);
        const float* from = rings[c].data() + starts[c] % ringSize;
        // The buffer's two halves swap roles. The half at overlapHalf has the faded end of the
        // last segment and is added to; the other has been paid out and is overwritten.
        float* sum = overlap[c].data();
        const float* w = window.data();
        // The first half fades in over what the last segment left; the second half waits for the next one.
        for (int i = 0; i < half; ++i)
            sum[overlapHalf + i] += from[i] * w[i];
        for (int i = half; i < 2 * half; ++i)
            sum[i - overlapHalf] = from[i] * w[i];
    }
    segmentLeft = half;
    // The nominal position moves by the hop alone, not from the start that was chosen, so search
    // offsets do not add up over time.
    nominal += inputHop;
    for (int c = 0; c < 2; ++c)
        continuation[c] = starts[c] + half;
}

int TransformSimilarity::Emit(float* frames, int count)
{
    int n = std::min(count, segmentLeft);
    // Until the source has ended, framesRead is not final and sets no limit. With 100000 frames
    // read at speed 2 the output stops at 50000, which cuts off the silence fed in after the end.
    if (ended) {
        // The whole output is the input's length times the ratio.
        const auto expected = static_cast<int64_t>(static_cast<long double>(framesRead) * half / inputHop + 0.5L);
        n = static_cast<int>(std::min<int64_t>(n, std::max<int64_t>(expected - framesOutput, 0)));
    }
    const int from = half - segmentLeft + overlapHalf;
    const bool sides[2] = {leftFlag != 0, rightFlag != 0 && channels > 1};
    for (int c = 0; c < channels && c < 2; ++c) {
        if (!sides[c])
            continue;
        const float* sum = overlap[c].data() + from;
        for (int i = 0; i < n; ++i)
            frames[static_cast<ptrdiff_t>(i) * channels + c] = sum[i];
    }
    segmentLeft -= n;
    // Overlap halves swap only when the current one is used up, so a segment may be spread over
    // several reads.
    framesOutput += n;
    if (segmentLeft == 0)
        overlapHalf = half - overlapHalf;
    return n;
}

int TransformSimilarity::Read(float* frames, int count)
{
    // An error stays until Reset. Frames produced before it are delivered first, and the next call
    // reports it as a negative number.
    if (failure)
        return -failure;
    if (!primed) {
        primed = true;
        if (!FillTo(positions + 3 * half))
            return -failure;
        // The first segment fades in over the start of the sound faded out: together they give the sound itself.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < half; ++i)
                overlap[c][static_cast<size_t>(i)] =
                    rings[c][static_cast<size_t>(i)] * window[static_cast<size_t>(i + half)];
    }
    int produced = 0;
    while (produced < count) {
        if (segmentLeft == 0) {
            NextSegment();
            if (failure)
                return produced > 0 ? produced : -failure;
        }
        const int n = Emit(frames + static_cast<ptrdiff_t>(produced) * channels, count - produced);
        if (n == 0)
            break;
        produced += n;
    }
    return produced;
}

// ---- TimeWarpEffect ----

TimeWarpEffect::TimeWarpEffect() = default;

TimeWarpEffect::~TimeWarpEffect()
{
    if (inner)
        inner->Release();
}

const char* TimeWarpEffect::GetName()
{
    return InterfaceText(Text::TimeWarp);
}

bool TimeWarpEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Current());
}

bool TimeWarpEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    // The older record ends before the by-speed byte: it stored speeds.
    constexpr int kOlderFields = SettingsRecord::Table<Settings>::Count - 1;
    uint8_t block[SettingsRecord::Bytes<Settings>];
    Settings stored{};
    if (!stream || !stream->Read(block, SettingsRecord::BytesOf<Settings>(kOlderFields)))
        return false;
    // Reading the last byte separately tells the two records apart: if it is missing, the value is
    // taken as a speed. This relies on by-speed staying the last field.
    uint8_t* const bySpeed = block + SettingsRecord::BytesOf<Settings>(kOlderFields);
    if (!stream->Read(bySpeed, 1))
        *bySpeed = 1;
    SettingsRecord::Decode(block, stored);
    if (!Valid(stored) || !SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool TimeWarpEffect::Settings::Consistent() const
{
    return OfferedOverlap(overlap);
}

bool TimeWarpEffect::Valid(const Settings& stored)
{
    if (!SettingsRecord::Valid(stored))
        return false;
    if (stored.bySpeed)
        return InRange(stored.value, MinSpeed, MaxSpeed);
    // For a selection of 10 s, lengths of 2.5 to 40 s are accepted. Without a source the length is
    // 0 and no stored duration passes, so the source has to be set before such a record is read.
    const double length = SelectionLength();
    return InRange(stored.value, length * 0.25, length * 4.0) && stored.value > 0.0;
}

bool TimeWarpEffect::SetSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    // Build needs the source attached, since a target duration becomes a speed only through the
    // selection's length.
    std::lock_guard<std::mutex> hold(settings.Lock());
    Build();
    return true;
}

void TimeWarpEffect::Rewind()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (inner)
        inner->Rewind();
    else if (source)
        source->Rewind();
}

int TimeWarpEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return inner ? inner->Read(frames, count) : 0;
}

bool TimeWarpEffect::SetSettings(const Settings& wanted)
{
    return settings.Set(wanted, [this](const Settings&) { Build(); });
}

double TimeWarpEffect::Speed()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return speed;
}

double TimeWarpEffect::SelectionLength()
{
    return source ? static_cast<double>(source->EndTime() - source->StartTime()) : 0.0;
}

void TimeWarpEffect::Build()
{
    const double length = SelectionLength();
    if (settings->bySpeed)
        speed = settings->value;
    else
        speed = length > 0.0 && settings->value > 0.0 ? length / settings->value : 1.0;
    // A speed of 0 would never end; the page's range is 25 % .. 400 %.
    speed = std::isfinite(speed) ? std::clamp(speed, MinSpeed, MaxSpeed) : 1.0;
    // Whatever the old transform had read ahead or still had to deliver goes with it.
    if (inner) {
        inner->Release();
        inner = nullptr;
    }
    std::unique_ptr<Sfx::Transform> made;
    switch (settings->algorithm) {
    case Similarity:
        made = std::make_unique<TransformSimilarity>(speed, settings->range, settings->window, rate);
        break;
    case FFT:
        made = std::make_unique<TransformVocoderThreaded>(speed, settings->exponent, settings->overlap,
                                                          settings->synthesis ? 1.0 : 0.0);
        break;
    default:
        // Written back so that the settings name the algorithm in use. Treating the source as if
        // it ran at rate * speed gives half the frames at speed 2, and the pitch rises with the
        // speed.
        settings->algorithm = Rate;
        made = std::make_unique<TransformResamplePrecision>(rate * speed, rate);
        break;
    }
    if (source)
        made->SetSource(source);
    // From here the effect owns the transform and gives it up through Release, in the next Build
    // or in the destructor.
    inner = made.release();
}

// Gives null when there is no memory for the object.
Sfx::Effect* CreateTimeWarpEffect()
{
    return new (std::nothrow) TimeWarpEffect;
}
