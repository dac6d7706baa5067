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

float PeakWindow::Add(float x, int slot)
{
    const float a = std::fabs(x);
    ring[static_cast<size_t>(slot)] = a;
    if (top == slot) {
        // The peak has just been overwritten: search the window again, the new value among the others.
        top = static_cast<int>(std::max_element(ring.begin(), ring.end()) - ring.begin());
    } else if (a > ring[static_cast<size_t>(top)]) {
        top = slot;
    }
    return ring[static_cast<size_t>(top)];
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

double ExpanderEffect::Smoother::Add(double g)
{
    sum += g - values[static_cast<size_t>(at)];
    values[static_cast<size_t>(at)] = g;
    at = (at + 1) % SmootherLength;
    return sum / SmootherLength;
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
    for (Target& t : targets)
        t.level = -1.0;
}

void ExpanderEffect::Reset()
{
    slot = 0;
    gain = {1.0, 1.0};
    for (PeakWindow& p : peaks)
        p.Clear();
    for (Smoother& s : smoothers)
        s.Fill();
    framesOut = 0;
    available = 0;
    padding = 0;
    primed = false;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    readAt = 0;
    writeAt = 0;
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
    for (; out < count; ++out) {
        if (lookAhead >= available + padding || available == 0) {
            const int status = Fill();
            if (status < 0)
                return status;
        }
        if (available == 0)
            break;
        // Once the sample ahead lies in the silence after the source, the levels gathered before hold.
        update = update && available >= lookAhead;
        const float* in = buffer.data() + static_cast<int64_t>(readAt) * channels;
        float* frame = frames + static_cast<int64_t>(out) * channels;
        std::copy_n(in, channels, frame);
        if (processLeft)
            frame[0] = static_cast<float>(in[0] * Gain(Ahead(lookAhead, 0), 0, update));
        if (processRight)
            frame[1] = static_cast<float>(in[1] * Gain(Ahead(lookAhead, 1), 1, update));
        if (++readAt == capacity)
            readAt = 0;
        slot = (slot + 1) % PeakWindow::Length;
        ++framesOut;
        --available;
    }
    return out;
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
    for (int i = 0; i < lookAhead; ++i) {
        if (processLeft)
            Gain(Ahead(i, 0), 0, true);
        if (processRight)
            Gain(Ahead(i, 1), 1, true);
        slot = (slot + 1) % PeakWindow::Length;
    }
}

float ExpanderEffect::Ahead(int frames, int channel) const
{
    int at = readAt + frames;
    if (at >= capacity)
        at -= capacity;
    return buffer[static_cast<size_t>(static_cast<int64_t>(at) * channels + channel)];
}

double ExpanderEffect::Gain(float x, int channel, bool update)
{
    const auto c = static_cast<size_t>(channel);
    const double level = update ? peaks[c].Add(x, slot) : peaks[c].Peak();
    // The peak holds for many samples at a time: its target is worked out again only when it changes.
    Target& t = targets[c];
    if (level != t.level) {
        const double m = settings->multiplier;
        const double threshold = settings->threshold;
        t.level = level;
        t.value = 1.0;
        t.attack = false;
        if (settings->expand) {
            if (level < threshold) {
                t.value = std::min(std::pow((level + 0.000001) / threshold, 1.0 / m - 1.0), kMaxExpanderGain);
                t.attack = true;
            }
        } else if (level >= threshold) {
            t.value = std::pow(level / threshold, m - 1.0);
            t.attack = true;
        }
    }
    const double k = t.attack ? attackCoefficient : releaseCoefficient;
    gain[c] = k * gain[c] + (1.0 - k) * t.value;
    const double smoothed = smoothers[c].Add(gain[c]);
    return settings->smoother ? smoothed : gain[c];
}

Sfx::Effect* CreateExpanderEffect()
{
    return new (std::nothrow) ExpanderEffect;
}
