// Mechanize: multiplies the processed channels by a modulator, a sine, triangle or square oscillator of a chosen
// frequency (ring modulation and gating) or the clipboard's sound played in a loop.
//
// Settings record (12 bytes, no version word), little-endian: the modulator type (int32: 0 sine, 1 triangle,
// 2 square, 3 clipboard), the oscillator's frequency (double, Hz, 0.1..20000). A record that ends early throws
// Sbase::ConfigException out of ReadConfig before anything changed; a type or frequency out of range, or the
// clipboard type while no clipboard sound of the stage's rate and channel count is there and no page can say so,
// answers false and nothing changes.
//
// The clipboard type without a usable clipboard sound falls back to the oscillator, so the sound is never
// modulated by nothing.
//
// Threads: the page changes the modulator and the frequency on the main thread while a preview reads on the
// playback thread; the settings lock serialises them (Read holds it for a whole block).
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Holders.h"
#include "engine/Transform.h"
#include "engine/Waveforms.h"

#include <cstdint>
#include <memory>

class MechanizeEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectUsesClipboard;
    static constexpr const char* HelpTopic = "EffectMechanize.html";
    enum Type : int32_t { Sine = 0, Triangle = 1, Square = 2, Clipboard = 3 };
    static constexpr double MinFrequency = 0.1;
    static constexpr double MaxFrequency = 20000.0;
    static constexpr double DefaultFrequency = 100.0;

    struct Settings {
        int32_t type = Sine;
        double frequency = DefaultFrequency;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("type", &Settings::type, Sine, Clipboard),
                                 Field("frequency", &Settings::frequency, MinFrequency, MaxFrequency));
        }
    };

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }

    // Attaches as stereo effects do; the first call makes the oscillator at the stage's rate and channels.
    bool SetSource(Sfx::Transform* from) override;
    // Index 0: keeps the clipboard's reader (released with the effect).
    bool SetClipboardSource(Sfx::Transform* reader, int index) override;
    // Rewinds the clipboard reader and the oscillator, then the source.
    void Rewind() override;
    // At most 16384 samples a call (count is cut to that many frames).
    int Read(float* frames, int count) override;

    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // The type is kept; the clipboard type modulates by the clipboard sound only when it is usable. False, nothing
    // changed, for a type out of range.
    bool SetModulator(int type);
    int ModulatorType() { return settings.Get().type; }
    // Limited to 0.1..20000 Hz; false, nothing changed, for a frequency that is not a number.
    bool SetFrequency(double hertz);
    double Frequency() { return settings.Get().frequency; }
    // Whether there is a clipboard sound of the stage's rate and channel count.
    bool ClipboardUsable();

private:
    bool ClipboardUsableHeld() const;
    // With the lock held: makes the modulator of the type current.
    void ChooseModulator();
    // With the lock held: n frames of the modulator into the buffer, repeating it from its start when it ends,
    // silence when it delivers nothing even from its start.
    void FillModulator(int n);

    LockedSettings<Settings> settings;
    int32_t wave = Sine;                       // guarded by the settings' lock: the oscillator's shape
    PluginPtr<Sfx::Transform> clipboard;       // guarded by the settings' lock
    std::unique_ptr<TransformWave> oscillator; // guarded by the settings' lock
    Sfx::Transform* active = nullptr;          // guarded by the settings' lock: the oscillator, the clipboard or none
    TransformBuffer modulator;
};

Sfx::Effect* CreateMechanizeEffect();
