// Equalizer: a seven-band graphic equalizer built as a filter bank. The sound is split into a low pass below the
// first edge, band passes between the edges and a high pass above the last band pass; each band is scaled by its
// gain, the bands are summed and the sum is scaled by the master volume. The bands stop 200 Hz short of the
// Nyquist frequency, so a low rate builds fewer bands (six at 8000 Hz) and the last band built takes the gain
// of its own column; the gains of the columns beyond it are unused. Neighbouring bands are pulled apart by a
// margin of 4 % at each edge, so a flat bank is not exactly flat: it dips where two bands meet (the tests keep
// the figure).
//
// What each build of the vector routines gives (engine/VectorMath.h): the same bits however the stage is read, in
// blocks of any size. The builds with multiply-adds (x86-64-v4 and x86-64-v3) fuse the same products and give the
// same bits; the baseline rounds each product on its own and gives the bits of engine/IIRFilter's block cascade run
// band by band, gains and volume applied as here. They differ in the last bits of finite samples only: NaN outputs
// stand in the same places in every build, and each is the one quiet NaN (0x7FC00000 as a float), whichever NaNs
// made it, as which of two NaNs a sum keeps follows the order the compiler gave its operands.
//
// Settings block (64 bytes, no version word), little-endian: the gains of bands 1..7 then the master volume
// (doubles, factors, 1.0 = 0 dB). A block is refused (false, nothing changed) when it is short or when a value is
// not a number within -24..+12 dB, the page's range.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Holders.h"

#include <array>
#include <cstdint>
#include <memory>

class EqualizerEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectEqualizer.html";
    static constexpr int Bands = 7;
    static constexpr double MinDb = -24.0;
    static constexpr double MaxDb = 12.0;
    // The edges between the bands (Hz) and the margin each band keeps from an edge.
    static constexpr std::array<double, Bands> Edges = {60, 150, 500, 1000, 2400, 6000, 15000};
    static constexpr double Margin = 1.04;

    struct Settings {
        std::array<double, Bands> gains = {1, 1, 1, 1, 1, 1, 1};
        double volume = 1.0;

        // Every gain within the page's decibel range (the table bounds them loosely, as factors).
        bool Consistent() const;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("gains", &Settings::gains, 0.0, 4.0),
                                 Field("volume", &Settings::volume, 0.0, 4.0));
        }
    };

    EqualizerEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source's format and builds the filter bank for its rate.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source and clears every history.
    void Rewind() override;
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Takes effect at the next block; false, nothing changed, for a gain out of range. The page's change.
    bool SetSettings(const Settings& wanted);
    // The number of bands built for the current rate.
    int BandCount();

    // The bank as it runs: groups of two bands side by side, each value four lanes (the first band's left and
    // right, then the second band's), so that one vector register carries four recursions and two groups run in
    // one pass. Groups 0..2 hold the band passes in order (two fourth-order sections each), group 3 the low pass
    // and the high pass (two second-order sections each, in the first three of five coefficients). Lanes of bands
    // not built hold zeros and give silence. The sections' input histories are the bank's input and the first
    // sections' outputs, kept once.
    static constexpr int Groups = 4;
    struct alignas(32) Group {
        double b[2][5][4];
        double a[2][5][4];
        double y[2][4][4]; // each section's outputs y1..y4, newest first
    };

private:
    void Build();
    // Places a band's two sections of the order in the lanes `half` (0 or 1) of group g.
    void PlaceBand(int g, int half, const double* b, const double* a, int order);
    void ClearHistories();
    // count frames (at most a block) through the bank.
    void Process(float* frames, int count);
    // count frames (at most a split) of pairs through the bank into out, scaled by the volume; the history moved on.
    void RunBank(const double* pairs, double* out, int count);

    // Frames whose groups' outputs are kept before they are summed: few enough that they stay in the second-level
    // cache. Each group runs a split before the sum takes it, and the sum then runs a loop of its own, so that each
    // keeps its registers (taking turns with the sections chunk by chunk, the sum ran slower).
    static constexpr int SplitFrames = 2048;

    LockedSettings<Settings> settings;
    std::array<Group, Groups> groups = {};
    // The bank's last four inputs, oldest first, each (left, right) twice: the first sections' input history.
    alignas(32) double history[4][4] = {};
    int count = 0;
    Heap<double> input;
    Heap<double> sum;
    // Each group's outputs of a split (see RunEqualizerGroups), aligned as the bank's vectors.
    struct alignas(32) Moment {
        double lanes[4];
    };
    std::unique_ptr<Moment[]> bandOutputs;
};

Sfx::Effect* CreateEqualizerEffect();
