/*
 * Hands the sound work to an inner stage, a resampler or a vocoder, which reads the source in the
 * effect's place. SetSource and SetParameters both end in Rebuild, which swaps the stage under the
 * settings lock. Read, Rewind and Position take the same lock, so none of them meets a stage that
 * is being released.
 */
#include "effects/EffectPitch.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/Resample.h"
#include "engine/Texts.h"
#include "engine/Vocoder.h"
#include "plugins/ConfigStream.h"

#include <memory>
#include <new>

bool OfferedOverlap(int32_t percent)
{
    return percent == 75 || percent == 88 || percent == 90 || percent == 95;
}

bool PitchEffect::Settings::Consistent() const
{
    // The field table only bounds the overlap to 75..95, so 80 would pass there and is refused
    // here.
    return OfferedOverlap(overlap);
}

PitchEffect::PitchEffect() = default;

PitchEffect::~PitchEffect()
{
    if (inner)
        inner->Release();
}

const char* PitchEffect::GetName()
{
    return InterfaceText(Text::Pitch);
}

bool PitchEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, Current());
    return true;
}

bool PitchEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored{};
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!SetParameters(stored))
        return false;
    FillPage();
    return true;
}

bool PitchEffect::SetSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    Rebuild();
    return true;
}

void PitchEffect::Rewind()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (inner)
        inner->Rewind();
    else if (source)
        source->Rewind();
}

long double PitchEffect::Position()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (inner)
        return inner->Position();
    return source ? source->Position() : 0.0L;
}

int PitchEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    // Without a stage there are no frames, rather than the source's unchanged sound.
    return inner ? inner->Read(frames, count) : 0;
}

bool PitchEffect::SetParameters(const Settings& wanted)
{
    return settings.Set(wanted, [this](const Settings&) { Rebuild(); });
}

void PitchEffect::Rebuild()
{
    if (inner) {
        inner->Release();
        // Cleared before the new stage is made: if making it throws, Read finds null and not a
        // released stage.
        inner = nullptr;
    }
    std::unique_ptr<Sfx::Transform> made;
    if (settings->preserve) {
        made = std::make_unique<TransformVocoderThreaded>(1.0, settings->exponent, settings->overlap, settings->scale);
    } else {
        // The effect keeps the source's rate, so the resampled frames play faster or slower: pitch and speed change
        // together.
        const auto to = static_cast<int>(TruncToInt64(rate / settings->scale));
        // A scale of 2.0 at 44100 resamples to 22050; half as many frames, still played at 44100,
        // sound an octave higher and last half as long.
        made = std::make_unique<TransformResample>(rate, to, -1);
    }
    if (source)
        made->SetSource(source);
    // Ownership passes to the raw pointer, which the next Rebuild or the destructor releases.
    inner = made.release();
}

Sfx::Effect* CreatePitchEffect()
{
    return new (std::nothrow) PitchEffect;
}
