/*
 * Filters the sound in place through a cascade whose cutoff either stays put or follows the
 * source's position. Design turns a cutoff in whole millihertz into the coefficients b and a,
 * using the scale that Reset derives from the rate, so after a rate change Reset has to come
 * first. Read runs a fixed design over the whole block; for a sweep it goes frame by frame and
 * calls Design when the truncated cutoff changes.
 */
#include "effects/EffectPass.h"

#include "effects/EffectMath.h"
#include "effects/FilterPairs.h"
#include "effects/SettingsRecord.h"
#include "engine/IIRFilter.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <new>

PassEffect::PassEffect()
{
    Reset();
    Design(TruncToInt64(settings->initial * 1000.0));
}

const char* PassEffect::GetName()
{
    return InterfaceText(Text::LowHighPass);
}

bool PassEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, Current());
    return true;
}

bool PassEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored{};
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    // Checked here because SetParameters is lenient: it would turn a steepness of 25 into 20 and a
    // high-pass byte of 2 into true.
    if (!SettingsRecord::Valid(stored) ||
        !SetParameters(stored.initial, stored.final, stored.steepness, stored.highPass != 0))
        return false;
    FillPage();
    return true;
}

bool PassEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    Reset();
    // The stored settings themselves are lowered: 30000 Hz at a rate of 44100 becomes 22050, and a
    // later source with a higher rate does not bring the old value back.
    settings->initial = std::min(settings->initial, Nyquist());
    settings->final = std::min(settings->final, Nyquist());
    Design(TruncToInt64(settings->initial * 1000.0));
    return true;
}

void PassEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    // A new run starts from silence, not from the tail of the last one.
    std::fill_n(leftX, Values, 0.0);
    std::fill_n(leftY, Values, 0.0);
    std::fill_n(rightX, Values, 0.0);
    std::fill_n(rightY, Values, 0.0);
    // No cutoff truncates to 0, so a sweep's first frame differs from this and is redesigned; a
    // fixed filter keeps its b and a.
    designCutoff = 0;
}

int PassEffect::Read(float* frames, int count)
{
    if (!source)
        return 0;
    // How far the sweep has come, taken before the block is read; at and after the end the final cutoff holds.
    long double total = EndTime() - StartTime();
    long double elapsed = source->Position() - StartTime();
    // Equal values make the ratio 1, hence the final cutoff; an empty range lands here too, which
    // avoids dividing by zero.
    if (!(total > elapsed))
        total = elapsed = 1.0L;
    const int got = source->Read(frames, count);
    if (got <= 0)
        return got;
    std::lock_guard<std::mutex> hold(settings.Lock());
    const double initial = settings->initial;
    const double final = settings->final;
    const bool sweeping = initial != final;
    const long double step = 1.0L / rate;
    const int last = settings->steepness - 1;
    const int stride = channels;
    if (!sweeping) {
        // A fixed design runs section by section over the whole block, both channels in one register: the
        // recursion's latency, not the arithmetic, sets the pace, and two channels share it.
        if (processLeft || processRight) {
            ToPairs(frames, got, channels, pairs.data());
            RunSecondOrderCascadePairs(pairs.data(), got, leftX, leftY, rightX, rightY, b, a, last);
            FromPairs(pairs.data(), got, channels, processLeft, processRight, frames);
        }
        return got;
    }
    float* frame = frames;
    for (int i = 0; i < got; ++i, frame += stride) {
        if (sweeping) {
            // Halfway from 1000 to 2000 Hz this is 1500000. From 1000 to 1001 Hz over 10 seconds
            // at 44100 there are 1000 steps in 441000 frames, so one design serves about 441
            // frames.
            const int64_t c = TruncToInt64((initial + (final - initial) * elapsed / total) * 1000.0L);
            if (c != designCutoff)
                Design(c);
            elapsed = std::min(elapsed + step, total);
        }
        if (processLeft) {
            leftX[0] = frame[0];
            frame[0] = static_cast<float>(RunSecondOrderCascade(leftX, leftY, b, a, last));
        }
        if (processRight) {
            rightX[0] = frame[1];
            frame[1] = static_cast<float>(RunSecondOrderCascade(rightX, rightY, b, a, last));
        }
    }
    return got;
}

bool PassEffect::Seek(double seconds)
{
    // Read takes the sweep from the source's position, so the cutoff follows the jump; the filter
    // histories are left as they are.
    return source && source->Seek(seconds);
}

bool PassEffect::SetParameters(double from, double to, int wantedSteepness, bool wantedHighPass)
{
    const Settings wanted{from, to, std::clamp(wantedSteepness, 1, MaxSteepness), static_cast<uint8_t>(wantedHighPass)};
    return settings.Set(wanted, [this](const Settings& before) {
        settings->initial = std::min(settings->initial, Nyquist());
        settings->final = std::min(settings->final, Nyquist());
        // A change of cutoff alone keeps the histories, so a running sound goes on without a
        // restart from silence.
        if (settings->steepness != before.steepness || settings->highPass != before.highPass)
            Reset();
        Design(TruncToInt64(settings->initial * 1000.0));
    });
}

int64_t PassEffect::DesignCutoff()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return designCutoff;
}

void PassEffect::Reset()
{
    // At 44100 this maps 1000000 millihertz to 1000 / 22050, about 0.045 of the Nyquist frequency.
    cutoffScale = 1.0 / (Nyquist() * 1000.0);
    std::fill_n(leftX, Values, 0.0);
    std::fill_n(leftY, Values, 0.0);
    std::fill_n(rightX, Values, 0.0);
    std::fill_n(rightY, Values, 0.0);
    std::fill_n(b, Values, 0.0);
    std::fill_n(a, Values, 0.0);
}

void PassEffect::Design(int64_t milliHertz)
{
    designCutoff = milliHertz;
    DesignPassSections(2 * settings->steepness, b, a, static_cast<double>(milliHertz) * cutoffScale,
                       settings->highPass != 0);
}

Sfx::Effect* CreatePassEffect()
{
    return new (std::nothrow) PassEffect;
}
