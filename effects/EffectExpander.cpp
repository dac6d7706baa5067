#include "effects/EffectExpander.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "platform/system/ByteOrder.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace {

// The most the expander raises a passage: the top of the multiplier's range.
const double kMaxExpanderGain = DbToGain(ExpanderEffect::MaxMultiplierDb);

// A gain factor within minDb..maxDb, the ends widened by a hair for the rounding of the conversion.
bool GainWithin(double gain, double minDb, double maxDb)
{
    return std::isfinite(gain) && gain > 0.0 && InRange(GainToDb(gain), minDb - 1e-9, maxDb + 1e-9);
}

// The coefficient that takes a gain 60 dB of the way to its target in the given time; 0 (at once) for 1 ms or
// less.
double Coefficient(double seconds, int rate)
{
    return seconds > 0.001 ? std::exp(std::log(0.001) / (seconds * rate)) : 0.0;
}

// The older block holds the fields up to expand, without the version word.
constexpr int kExpanderOldFields = 5;
constexpr int kExpanderOldBlockBytes = SettingsRecord::BytesOf<ExpanderEffect::Settings>(kExpanderOldFields);

} // namespace

static_assert(PeakWindow::Length % 4 == 0);

int PeakWindow::Search(const float* values)
{
    const float first = values[0];
    if (std::isnan(first))
        return 0;
    // A NaN never compares larger, so none enters a maximum.
    float largest[4] = {first, first, first, first};
    for (int i = 0; i < Length; i += 4)
        for (int k = 0; k < 4; ++k)
            largest[k] = largest[k] < values[i + k] ? values[i + k] : largest[k];
    float peak = largest[0];
    for (int k = 1; k < 4; ++k)
        peak = peak < largest[k] ? largest[k] : peak;
    int slot = 0;
    while (!(values[slot] == peak))
        ++slot;
    return slot;
}

void PeakWindow::Clear()
{
    ring.fill(0.0f);
    top = 0;
}

void ExpanderEffect::Smoother::Fill()
{
    // Full of 1.0, so that the first gains after a reset are not pulled towards silence.
    values.fill(1.0);
    sum = SmootherLength;
    at = 0;
}

bool ExpanderEffect::Settings::Consistent() const
{
    return GainWithin(multiplier, MinMultiplierDb, MaxMultiplierDb) && GainWithin(threshold, MinThresholdDb, 0.0);
}

ExpanderEffect::ExpanderEffect()
{
    Apply();
    Reset();
}

const char* ExpanderEffect::GetName()
{
    return InterfaceText(Text::CompressorExpander);
}

bool ExpanderEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Version, Current());
}

bool ExpanderEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    uint8_t block[kExpanderOldBlockBytes];
    if (!stream || !stream->Read(block, SettingsRecord::VersionBytes))
        return false;
    const auto version = static_cast<int32_t>(SxSys::GetLe32(block));
    if (version >= 3 && version <= 12)
        return false;
    Settings stored;
    if (version == Version) {
        if (!SettingsRecord::Read(stream, stored))
            return false;
    } else {
        // The older block: the first word was the low half of the multiplier.
        if (!stream->Read(block + SettingsRecord::VersionBytes, kExpanderOldBlockBytes - SettingsRecord::VersionBytes))
            return false;
        SettingsRecord::Decode(block, stored, kExpanderOldFields);
        stored.anticipate = 0;
        stored.smoother = 1;
    }
    if (!SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool ExpanderEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    // The look-ahead (at most a second) and a chunk beyond it.
    const int64_t frames = static_cast<int64_t>(rate) + Chunk;
    if (frames * channels > INT32_MAX)
        return false;
    try {
        buffer.assign(static_cast<size_t>(frames * channels), 0.0f);
    } catch (const std::bad_alloc&) {
        buffer.clear();
        capacity = 0;
        return false;
    }
    capacity = static_cast<int>(frames);
    Apply();
    Reset();
    return true;
}

void ExpanderEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    Reset();
}

long double ExpanderEffect::Position()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return StartTime() + static_cast<long double>(framesOut) / rate;
}

bool ExpanderEffect::SetSettings(const Settings& wanted)
{
    return settings.Set(wanted, [this](const Settings&) { Apply(); });
}

int ExpanderEffect::LookAhead()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return lookAhead;
}

void ExpanderEffect::Apply()
{
    ForgetTargets();
    attackCoefficient = Coefficient(settings->attack, rate);
    releaseCoefficient = Coefficient(settings->release, rate);
    lookAhead = settings->anticipate ? static_cast<int>(TruncToInt64(rate * settings->attack)) : 0;
    // A look-ahead changed while frames are buffered may not reach past them, nor past what the buffer holds.
    lookAhead = std::clamp(lookAhead, 0, std::max(0, capacity - Chunk));
}

void ExpanderEffect::ForgetTargets()
{
    for (Track& t : tracks)
        t.target.level = -1.0;
}

void ExpanderEffect::Reset()
{
    slot = 0;
    for (Track& t : tracks) {
        t.gain = 1.0;
        t.peak.Clear();
        t.smoother.Fill();
    }
    framesOut = 0;
    available = 0;
    padding = 0;
    primed = false;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    readAt = 0;
    writeAt = 0;
}

ExpanderEffect::Lane::Lane(Track& track)
    : ring(track.peak.ring.data()), top(track.peak.top), values(track.smoother.values.data()), sum(track.smoother.sum),
      at(track.smoother.at), gain(track.gain), target(track.target)
{
}

void ExpanderEffect::Lane::Keep(Track& track) const
{
    track.peak.top = top;
    track.smoother.sum = sum;
    track.smoother.at = at;
    track.gain = gain;
    track.target = target;
}

[[gnu::always_inline]] inline double ExpanderEffect::Lane::Gain(const Law& law, float x, int slot, bool update)
{
    const double level = update ? PeakWindow::Add(ring, top, x, slot) : ring[top];
    // The peak holds for many samples at a time: its target is worked out again only when it changes.
    if (level != target.level) {
        const double m = law.multiplier;
        const double threshold = law.threshold;
        target.level = level;
        target.value = 1.0;
        target.attack = false;
        if (law.expand) {
            if (level < threshold) {
                target.value = std::min(std::pow((level + 0.000001) / threshold, 1.0 / m - 1.0), kMaxExpanderGain);
                target.attack = true;
            }
        } else if (level >= threshold) {
            target.value = std::pow(level / threshold, m - 1.0);
            target.attack = true;
        }
    }
    const double k = target.attack ? law.attack : law.release;
    gain = k * gain + (1.0 - k) * target.value;
    // The moving average of the last gains, whether or not it is used.
    sum += gain - values[at];
    values[at] = gain;
    at = at + 1 == SmootherLength ? 0 : at + 1;
    const double smoothed = sum / SmootherLength;
    return law.smoother ? smoothed : gain;
}

int ExpanderEffect::Read(float* frames, int count)
{
    if (!source)
        return 0;
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (capacity == 0)
        return 0;
    bool update = true;
    int out = 0;
    while (out < count) {
        if (lookAhead >= available + padding || available == 0) {
            const int status = Fill();
            if (status < 0)
                return status;
        }
        if (available == 0)
            break;
        // Once the sample ahead lies in the silence after the source, the levels gathered before hold.
        update = update && available >= lookAhead;
        // The frames until the next fill, or until the levels stop being gathered, or until a read passes the
        // buffer's end.
        int run = std::min({count - out, available, available + padding - lookAhead, capacity - readAt});
        if (update)
            run = std::min(run, available - lookAhead + 1);
        const int aheadAt = readAt + lookAhead < capacity ? readAt + lookAhead : readAt + lookAhead - capacity;
        run = std::min(run, capacity - aheadAt);
        float* to = frames + static_cast<int64_t>(out) * channels;
        if (channels == 1)
            processLeft ? RunFrames<1, true, false>(to, run, update) : RunFrames<1, false, false>(to, run, update);
        else if (processLeft && processRight)
            RunFrames<2, true, true>(to, run, update);
        else if (processLeft)
            RunFrames<2, true, false>(to, run, update);
        else if (processRight)
            RunFrames<2, false, true>(to, run, update);
        else
            RunFrames<2, false, false>(to, run, update);
        out += run;
    }
    return out;
}

template <int Channels, bool Left, bool Right> void ExpanderEffect::RunFrames(float* frames, int count, bool update)
{
    const Law law = CurrentLaw();
    Lane left(tracks[0]);
    Lane right(tracks[1]);
    const float* in = buffer.data() + static_cast<int64_t>(readAt) * Channels;
    const int aheadAt = readAt + lookAhead < capacity ? readAt + lookAhead : readAt + lookAhead - capacity;
    const float* ahead = buffer.data() + static_cast<int64_t>(aheadAt) * Channels;
    int s = slot;
    for (int i = 0; i < count; ++i, in += Channels, ahead += Channels, frames += Channels) {
        std::copy_n(in, Channels, frames);
        if (Left)
            frames[0] = static_cast<float>(in[0] * left.Gain(law, ahead[0], s, update));
        if (Right)
            frames[1] = static_cast<float>(in[1] * right.Gain(law, ahead[1], s, update));
        s = s + 1 == PeakWindow::Length ? 0 : s + 1;
    }
    left.Keep(tracks[0]);
    right.Keep(tracks[1]);
    slot = s;
    readAt += count;
    if (readAt == capacity)
        readAt = 0;
    framesOut += count;
    available -= count;
}

int ExpanderEffect::Fill()
{
    int want = lookAhead + Chunk - (available + padding);
    while (want > 0) {
        const int e = std::min({capacity - writeAt, Chunk, want});
        float* at = buffer.data() + static_cast<int64_t>(writeAt) * channels;
        const int got = source->Read(at, e);
        if (got < 0)
            return got;
        available += got;
        // After the source ends, silence: the look-ahead then reads zeros.
        std::fill(at + static_cast<int64_t>(got) * channels, at + static_cast<int64_t>(e) * channels, 0.0f);
        padding += e - got;
        writeAt = (writeAt + e) % capacity;
        want -= e;
    }
    if (!primed && framesOut == 0) {
        Prime();
        primed = true;
    }
    return 0;
}

void ExpanderEffect::Prime()
{
    const Law law = CurrentLaw();
    Lane left(tracks[0]);
    Lane right(tracks[1]);
    for (int i = 0; i < lookAhead; ++i) {
        if (processLeft)
            left.Gain(law, Ahead(i, 0), slot, true);
        if (processRight)
            right.Gain(law, Ahead(i, 1), slot, true);
        slot = (slot + 1) % PeakWindow::Length;
    }
    left.Keep(tracks[0]);
    right.Keep(tracks[1]);
}

ExpanderEffect::Law ExpanderEffect::CurrentLaw()
{
    return {settings->multiplier, settings->threshold,   attackCoefficient,
            releaseCoefficient,   settings->expand != 0, settings->smoother != 0};
}

float ExpanderEffect::Ahead(int frames, int channel) const
{
    int at = readAt + frames;
    if (at >= capacity)
        at -= capacity;
    return buffer[static_cast<size_t>(static_cast<int64_t>(at) * channels + channel)];
}

Sfx::Effect* CreateExpanderEffect()
{
    return new (std::nothrow) ExpanderEffect;
}
