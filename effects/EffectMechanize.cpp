/*
 * Multiplies each block read from the source by an equally long block of a modulator. SetSource,
 * SetClipboardSource and SetModulator lead to ChooseModulator, which points active at the
 * oscillator or the clipboard reader. Read fetches the sound first, then has FillModulator draw
 * the same number of frames from active. The two modulators and active are shared under the
 * settings lock, which is not recursive: helpers that expect it held must not take it again.
 */
#include "effects/EffectMechanize.h"

#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The clipboard type does not get here, because ChooseModulator stores only the oscillator types
// in wave.
WaveFunction WaveOf(int type)
{
    switch (type) {
    case MechanizeEffect::Triangle:
        return WaveTriangle;
    case MechanizeEffect::Square:
        return WaveSquareUnipolar;
    default:
        return WaveSine;
    }
}

} // namespace

const char* MechanizeEffect::GetName()
{
    return InterfaceText(Text::Mechanize);
}

bool MechanizeEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (!oscillator)
        oscillator = std::make_unique<TransformWave>(settings->frequency, rate, mask, channels);
    // Whether a clipboard sound is usable depends on the source's rate and channel count, so the
    // choice is made again for each source.
    ChooseModulator();
    return true;
}

bool MechanizeEffect::SetClipboardSource(Sfx::Transform* reader, int index)
{
    if (index != 0)
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    clipboard.reset(reader);
    // active may still point at the reader that reset has just replaced, so it must be chosen anew
    // before the lock is let go.
    ChooseModulator();
    return true;
}

void MechanizeEffect::Rewind()
{
    {
        std::lock_guard<std::mutex> hold(settings.Lock());
        if (clipboard)
            clipboard->Rewind();
        if (oscillator)
            oscillator->Rewind();
    }
    // The lock is already released here; it covers only the two modulators.
    SXEffectStereo::Rewind();
}

bool MechanizeEffect::ClipboardUsableHeld() const
{
    return clipboard && source && clipboard->Rate() == rate && clipboard->Channels() == channels;
}

bool MechanizeEffect::ClipboardUsable()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return ClipboardUsableHeld();
}

void MechanizeEffect::ChooseModulator()
{
    const int32_t type = settings->type;
    if (type == Clipboard && ClipboardUsableHeld()) {
        active = clipboard.get();
        return;
    }
    // The clipboard's type keeps the oscillator's last shape for when it has to stand in.
    if (type != Clipboard)
        wave = type;
    active = oscillator.get();
    if (oscillator) {
        oscillator->waveform = WaveOf(wave);
        oscillator->frequency = settings->frequency;
    }
}

bool MechanizeEffect::SetModulator(int newType)
{
    Settings next = settings.Get();
    next.type = newType;
    return settings.Set(next, [this](const Settings&) { ChooseModulator(); });
}

bool MechanizeEffect::SetFrequency(double hertz)
{
    // A NaN would pass through the clamp, since comparisons with it are false. Infinities are
    // refused as well, while finite values move to the nearest limit: 0.05 becomes 0.1 and 30000
    // becomes 20000.
    if (!std::isfinite(hertz))
        return false;
    Settings next = settings.Get();
    next.frequency = std::clamp(hertz, MinFrequency, MaxFrequency);
    return settings.Set(next, [this](const Settings&) {
        if (oscillator)
            oscillator->frequency = settings->frequency;
    });
}

void MechanizeEffect::FillModulator(int n)
{
    float* values = modulator.items;
    // A negative result counts as no frames, as it would otherwise become a negative offset into
    // the buffer. For a clipboard sound of 300 frames and n = 1000, the reads that follow can add
    // 300, 300 and 100.
    int filled = std::max(active->Read(values, n), 0);
    while (filled < n) {
        active->Rewind();
        const int more = active->Read(values + static_cast<int64_t>(filled) * channels, n - filled);
        if (more <= 0)
            break;
        filled += more;
    }
    // A modulator that ended for good silences the rest of the block, not the values of an earlier one.
    std::fill(values + static_cast<int64_t>(filled) * channels, values + static_cast<int64_t>(n) * channels, 0.0f);
}

int MechanizeEffect::Read(float* frames, int count)
{
    if (!source || channels < 1)
        return 0;
    count = std::min(count, modulator.count / channels);
    // The source is read before the modulator, so the modulator advances only by the frames that
    // really arrived and keeps step with the sound.
    const int n = source->Read(frames, count);
    if (n <= 0)
        return n;
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (!active)
        return n;
    FillModulator(n);
    const float* values = modulator.items;
    for (int64_t i = 0; i < static_cast<int64_t>(n) * channels; i += channels) {
        if (processLeft)
            frames[i] *= values[i];
        if (processRight)
            frames[i + 1] *= values[i + 1];
    }
    return n;
}

bool MechanizeEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, settings.Get());
    return true;
}

bool MechanizeEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    // The range check comes before either setter, because SetFrequency would clamp a bad frequency
    // instead of refusing it, and a bad type would be noticed only after the frequency had
    // changed.
    if (!SettingsRecord::Valid(stored))
        return false;
    // Without a page nobody could be told that the preset needs a clipboard sound of this stage's kind.
    if (stored.type == Clipboard && !page && !ClipboardUsable())
        return false;
    SetFrequency(stored.frequency);
    SetModulator(stored.type);
    FillPage();
    return true;
}

Sfx::Effect* CreateMechanizeEffect()
{
    return new (std::nothrow) MechanizeEffect;
}
