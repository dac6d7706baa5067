// Band pass and band stop: passes or removes a band of frequencies with a cascade of Butterworth fourth-order
// sections (steepness sections). The band may stay where it is (static) or move in a straight line from an
// initial band at the start of the selection to a final band at its end (dynamic); a moving band is designed
// again whenever one of its edges reaches another step of 1/100000 of the Nyquist frequency.
//
// Settings record (38 bytes, no version word), little-endian: initial from, initial to, final from, final to
// (doubles, Hz), steepness (int32, 1..20), band pass (byte: 1 band pass, 0 band stop), dynamic (byte, the form's
// choice). A record is refused (false, nothing changed) when it is short, when an edge is not a number above 0
// and at most the Nyquist frequency of the current rate, or when a count or byte lies outside its range.
//
// Applying settings (the form's change, a stored record, a new source whose rate changes the Nyquist frequency)
// brings each "to" edge down to the Nyquist frequency and each "from" edge to at least 10 Hz below its "to"; the
// settings then hold those values.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Holders.h"

#include <array>
#include <cstdint>
#include <limits>

class BandEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectBand.html";
    static constexpr int MinSteepness = 1;
    static constexpr int MaxSteepness = 20;
    // The least width of a band, in Hz.
    static constexpr double MinWidth = 10.0;
    // Edges are designed in steps of 1/Steps of the Nyquist frequency.
    static constexpr int Steps = 100000;
    // An edge lies above 0; the rate's Nyquist frequency bounds it further.
    static constexpr double AboveZero = std::numeric_limits<double>::denorm_min();
    static constexpr double MaxEdge = std::numeric_limits<double>::max();

    struct Settings {
        double initialFrom = 250.0;
        double initialTo = 500.0;
        double finalFrom = 250.0;
        double finalTo = 500.0;
        int32_t steepness = 5;
        uint8_t bandPass = 1;
        uint8_t dynamic = 0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("initial from", &Settings::initialFrom, AboveZero, MaxEdge),
                                 Field("initial to", &Settings::initialTo, AboveZero, MaxEdge),
                                 Field("final from", &Settings::finalFrom, AboveZero, MaxEdge),
                                 Field("final to", &Settings::finalTo, AboveZero, MaxEdge),
                                 Field("steepness", &Settings::steepness, MinSteepness, MaxSteepness),
                                 Field("band pass", &Settings::bandPass, 0, 1),
                                 Field("dynamic", &Settings::dynamic, 0, 1));
        }
    };

    BandEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source's format, then applies the settings again for its rate.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source and clears the filter's histories.
    void Rewind() override;
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Applies settings (see above), the steepness held to 1..20; takes effect at the next block. False, nothing
    // changed, for an edge that is not a number above 0. The form's change.
    bool SetSettings(const Settings& wanted);

    // The edges of the band designed last, in steps of the Nyquist frequency (0 after a rewind until a moving
    // band is designed again).
    std::array<int, 2> DesignedEdges();
    uint8_t processLeft = 0;
    uint8_t processRight = 0;

private:
    // Caps the settings for the rate, designs the initial band and clears the histories. Under the lock.
    void Apply();
    void Design(int from, int to);
    void ClearHistories();
    // Runs count frames through the band designed now.
    void Filter(float* frames, int count);

    LockedSettings<Settings> settings;
    // The edges in steps: initial from, initial to, final from, final to.
    std::array<int, 4> edges = {};
    std::array<int, 2> designed = {};
    int sections = 0;
    std::array<double, 5 * MaxSteepness> b = {};
    std::array<double, 5 * MaxSteepness> a = {};
    std::array<double, 5 * MaxSteepness> xLeft = {};
    std::array<double, 5 * MaxSteepness> yLeft = {};
    std::array<double, 5 * MaxSteepness> xRight = {};
    std::array<double, 5 * MaxSteepness> yRight = {};
    Heap<double> pairs;
};

Sfx::Effect* CreateBandEffect();
