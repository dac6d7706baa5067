// Low-pass / high-pass: a Butterworth filter of 2 x steepness poles (steepness 1..20 second-order sections) whose
// cutoff is either static or sweeps in a straight line from the initial to the final cutoff across the selection.
// A sweeping filter is redesigned whenever its cutoff moves by a thousandth of a hertz.
//
// Settings record (21 bytes, no version word), little-endian: initial cutoff (double, Hz), final cutoff (double,
// Hz; equal to the initial one for a static filter), steepness (int32), high-pass (byte 0 or 1). A shorter record
// raises Sbase::ConfigException out of ReadConfig; cutoffs that are not numbers within MinCutoff..MaxCutoff, a
// steepness outside 1..20 or another high-pass byte are refused (false). Either way the settings stay as they were.
// Cutoffs above half the rate are designed at half the rate.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

class PassEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectPass.html";
    static constexpr int MaxSteepness = 20;
    // The form's lowest cutoff; the highest is beyond any rate's Nyquist frequency, which limits it at use.
    static constexpr double MinCutoff = 20.0;
    static constexpr double MaxCutoff = 1e6;

    struct Settings {
        double initial = 1000.0;
        double final = 1000.0;
        int32_t steepness = 5;
        uint8_t highPass = 0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("initial", &Settings::initial, MinCutoff, MaxCutoff),
                                 Field("final", &Settings::final, MinCutoff, MaxCutoff),
                                 Field("steepness", &Settings::steepness, 1, MaxSteepness),
                                 Field("high-pass", &Settings::highPass, 0, 1));
        }
    };

    PassEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the rate: clears the filter, limits the cutoffs to half the rate and designs at the initial cutoff.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source and starts the filter from silence; a sweep is redesigned at its first frame.
    void Rewind() override;
    int Read(float* frames, int count) override;
    bool Seek(double seconds) override;

    Settings Current() { return settings.Get(); }
    // The form's change: the steepness held to 1..20, cutoffs limited to half the rate, a new steepness or type
    // clears the filter, the filter is designed at the initial cutoff. Takes effect at the next block. False,
    // nothing changed, for a cutoff out of range.
    bool SetParameters(double initial, double final, int steepness, bool highPass);

    // The cutoff the sections are designed for, in millihertz (0: none yet).
    int64_t DesignCutoff();

private:
    static constexpr int Values = 3 * MaxSteepness;

    void Reset();
    void Design(int64_t milliHertz);
    // Half the rate (integer division), at least 1 Hz.
    double Nyquist() const { return static_cast<double>(std::max(rate / 2, 1)); }

    LockedSettings<Settings> settings;
    double cutoffScale = 0.0;
    int64_t designCutoff = 0;
    double leftX[Values] = {};
    double leftY[Values] = {};
    double rightX[Values] = {};
    double rightY[Values] = {};
    double b[Values] = {};
    double a[Values] = {};
    // One block as (left, right) pairs, for a fixed design's section-by-section run.
    std::vector<double> pairs = std::vector<double>(Sfx::BlockFloats);
};

Sfx::Effect* CreatePassEffect();
