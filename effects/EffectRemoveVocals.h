// Remove vocals: what is equal in both channels (typically a voice in the centre) cancels when both channels become
// left minus right, times the cancellation gain. Cancellation also takes the centred bass and treble, so each input
// channel can be mixed back in through a tenth-order band-stop filter that leaves out the vocal range From..To,
// times the band gain. A mono source passes unchanged.
//
// Settings record (32 bytes, no version word), little-endian doubles: cancellation gain, band gain, From, To. A
// shorter record raises Sbase::ConfigException out of ReadConfig; gains that are not numbers within 0..+10 dB, or
// frequencies not within 20..16000 Hz, are refused (false). Either way the settings stay as they were. The band is
// at least 20 Hz wide and lies within 20 Hz .. half the rate (see SetParameters).
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

#include <limits>

class RemoveVocalsEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectNeedsStereo;
    static constexpr const char* HelpTopic = "EffectReduceVocals.html";
    static constexpr double MinGain = 0.0;
    static constexpr double MaxGain = 3.1622776601683795; // +10 dB
    static constexpr double MinFrequency = 20.0;
    static constexpr double MaxFrequency = 16000.0;
    static constexpr double LeastWidth = 20.0;
    // The band as held: its edges limited for the rate may lie above what the page offers.
    static constexpr double MaxHeldFrequency = std::numeric_limits<double>::max();

    struct Settings {
        double cancellation;
        double band;
        double from;
        double to;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("cancellation", &Settings::cancellation, MinGain, MaxGain),
                                 Field("band", &Settings::band, MinGain, MaxGain),
                                 Field("from", &Settings::from, MinFrequency, MaxHeldFrequency),
                                 Field("to", &Settings::to, MinFrequency, MaxHeldFrequency));
        }
    };

    RemoveVocalsEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Rewinds the source and starts the band-stop filter from silence.
    void Rewind() override;
    int Read(float* frames, int count) override;
    bool Seek(double seconds) override;

    Settings Current() { return settings.Get(); }
    // Stores the gains and the band and designs the filter for the rate, clearing its state. To is limited to half
    // the rate; a band narrower than 20 Hz moves From down to To - 20; From is at least 20 Hz and To at least
    // From + 20 Hz (a band of no width would be designed of divisions by zero). The stored band is the limited one.
    // False, nothing changed, for a gain out of range or an edge that is not a number.
    bool SetParameters(double cancellation, double band, double from, double to);

private:
    static constexpr int Values = 25; // five fourth-order sections

    LockedSettings<Settings> settings{Settings{1.0, 1e-10, 20.0, 40.0}};
    double leftX[Values] = {};
    double leftY[Values] = {};
    double rightX[Values] = {};
    double rightY[Values] = {};
    double b[Values] = {};
    double a[Values] = {};
    // False when the design gave no usable filter (a rate too low for any band): the band is then left out.
    bool designed = false;
};

Sfx::Effect* CreateRemoveVocalsEffect();
