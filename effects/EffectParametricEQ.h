// Parametric equalizer: up to 40 bands, each a peaking section of its gain, centre frequency and width, run as one
// cascade. Bands at 0 dB (within a thousandth of a decibel), and bands centred above 0.999 of the Nyquist frequency,
// add no section; a width beyond 0.999 of it is designed at that. Every change the page makes is applied at once, so
// a preview follows the edits.
//
// Settings record (no version word), little-endian: the band count (int32), then per band its gain in dB, centre
// and width in Hz (three doubles, 24 bytes). A stored count below zero reads as none and one above 40 as 40 (the
// rest of the record is left unread). A record shorter than its count says raises Sbase::ConfigException out of
// ReadConfig; a band whose values are not numbers within the page's ranges (gain -100..+30 dB, centre 20..20000 Hz,
// width 20..12000 Hz) is refused (false). Either way the settings stay as they were.
//
// Threads: the page (main thread) changes the bands, moves the source and reads the sound for its spectrum under the
// effect's lock, which Read holds for a whole block on the preview's thread.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

#include <cstdint>
#include <vector>

struct ParametricBand {
    double gain;   // dB
    double centre; // Hz
    double width;  // Hz

    static constexpr auto Fields();
};

class ParametricEQEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectParametricEQ.html";
    static constexpr int MaxBands = 40;
    static constexpr ParametricBand NewBand = {0.0, 1000.0, 20.0};
    static constexpr double MinGain = -100.0;
    static constexpr double MaxGain = 30.0;
    static constexpr double MinCentre = 20.0;
    static constexpr double MaxCentre = 20000.0;
    static constexpr double MinWidth = 20.0;
    static constexpr double MaxWidth = 12000.0;

    ParametricEQEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the rate and designs the sections; notes whether the source can move to its start (the page's spectrum
    // needs that).
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    int Read(float* frames, int count) override;

    std::vector<ParametricBand> Bands() { return bands.Get(); }
    // Copies the bands (at most 40) and designs the sections; takes effect at the next block. False, nothing
    // changed, when a band lies out of range.
    bool SetBands(const std::vector<ParametricBand>& bands);
    // Moves the source to the time unless a run has read from it since the last rewind (a preview then starts
    // where the page shows the sound).
    void SeekUnread(double seconds);
    // The sound at a time, under the lock (see PeekSource); 0 when the source cannot seek.
    int ReadAt(double seconds, float* frames, int count);

    bool CanSeek();
    int ActiveSections();

private:
    static constexpr int Values = 3 * MaxBands;

    // Designs the sections for the bands. Under the lock.
    void Design();

    double leftX[Values] = {};
    double leftY[Values] = {};
    double rightX[Values] = {};
    double rightY[Values] = {};
    double b[Values] = {};
    double a[Values] = {};
    LockedSettings<std::vector<ParametricBand>> bands{std::vector<ParametricBand>{NewBand}};
    // One block of one channel, for the section-by-section run.
    std::vector<double> work = std::vector<double>(Sfx::BlockFrames);
    int active = 0;
    bool hasRead = false;
    bool canSeek = false;
};

constexpr auto ParametricBand::Fields()
{
    using E = ParametricEQEffect;
    return SettingsTable(Field("gain", &ParametricBand::gain, E::MinGain, E::MaxGain),
                         Field("centre", &ParametricBand::centre, E::MinCentre, E::MaxCentre),
                         Field("width", &ParametricBand::width, E::MinWidth, E::MaxWidth));
}

Sfx::Effect* CreateParametricEQEffect();
