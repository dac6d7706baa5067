// Compressor and expander: a gain that depends on the level, the peak of the last 100 samples of each channel. As
// an expander it changes the gain of passages below the threshold, towards ((level + 0.000001) / threshold)^(1/m
// - 1); as a compressor that of passages at or above it, towards (level / threshold)^(m - 1), m being the
// multiplier. The gain moves towards its target with the attack coefficient while the target departs from 1 and
// with the release coefficient while it is 1; it may be smoothed by a moving average of 15 frames and may be
// worked out from the sample A frames ahead (anticipate, A = the attack time), the output staying in step with
// the input.
//
// Where the expander would raise a quiet passage (a multiplier above 0 dB), its gain is capped at +12 dB, the
// largest gain the page offers: uncapped, silence would be raised by up to 90 dB, all of it noise.
//
// Settings block (39 bytes), little-endian: int32 version (2), then multiplier, threshold (doubles, gain
// factors), attack, release (doubles, seconds), expand, anticipate, smoother (bytes). A first int32 of 3..12 is
// refused; any other first int32 is the start of the older 33-byte block (the fields up to expand, no version),
// which reads with anticipate off and smoother on. A block is refused (false, nothing changed) when it is short or
// a value lies outside the page's ranges: multiplier -90..+12 dB, threshold -90..0 dB, attack and release 0..1 s,
// the bytes 0 or 1.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// The peak of the last Length absolute values given: the newest is stored first, so the peak always counts it, and
// the window is searched again only when its peak leaves it.
class PeakWindow {
public:
    static constexpr int Length = 100;

    // Stores |x| at the slot and answers the peak of the window.
    float Add(float x, int slot) { return Add(ring.data(), top, x, slot); }
    float Peak() const { return ring[static_cast<size_t>(top)]; }
    void Clear();

    // Add over a window's values and the slot of its peak held elsewhere.
    static float Add(float* values, int& peakSlot, float x, int slot)
    {
        const float a = std::fabs(x);
        values[slot] = a;
        if (peakSlot == slot) {
            // The peak has just been overwritten: search the window again, the new value among the others.
            peakSlot = Search(values);
        } else if (a > values[peakSlot]) {
            peakSlot = slot;
        }
        return values[peakSlot];
    }

    // The slot std::max_element finds among a window's values (the first of the largest; a NaN is passed over,
    // unless it stands first), found as four running maximums side by side and then the first slot that holds
    // theirs: the search by the largest slot so far waits on a load for every value.
    static int Search(const float* values);

private:
    friend class ExpanderEffect;
    std::array<float, Length> ring = {};
    int top = 0;
};

class ExpanderEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectExpander.html";
    static constexpr int32_t Version = 2;
    static constexpr double MinMultiplierDb = -90.0;
    static constexpr double MaxMultiplierDb = 12.0;
    static constexpr double MinThresholdDb = -90.0;
    static constexpr double MaxTime = 1.0;
    static constexpr int SmootherLength = 15;
    // Frames read from the source at a time, beyond the look-ahead.
    static constexpr int Chunk = 8192;

    struct Settings {
        double multiplier = 1.0;
        double threshold = 0.17782794100389229; // -15 dB
        double attack = 0.1;
        double release = 0.1;
        uint8_t expand = 1;
        uint8_t anticipate = 1;
        uint8_t smoother = 1;

        // The gain factors within the page's decibel ranges (the table bounds them loosely, as factors).
        bool Consistent() const;

        static constexpr auto Fields()
        {
            return SettingsTable(
                Field("multiplier", &Settings::multiplier, 0.0, 4.0),
                Field("threshold", &Settings::threshold, 0.0, 1.0), Field("attack", &Settings::attack, 0.0, MaxTime),
                Field("release", &Settings::release, 0.0, MaxTime), Field("expand", &Settings::expand, 0, 1),
                Field("anticipate", &Settings::anticipate, 0, 1), Field("smoother", &Settings::smoother, 0, 1));
        }
    };

    ExpanderEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source's format, makes the look-ahead buffer for its rate and resets.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source and resets: gains 1, peaks, smoothers (full of 1.0) and buffer cleared.
    void Rewind() override;
    int Read(float* frames, int count) override;
    // The time of the next frame delivered.
    long double Position() override;

    Settings Current() { return settings.Get(); }
    // Takes effect at the next block. The page's change.
    bool SetSettings(const Settings& wanted);
    // The look-ahead in frames.
    int LookAhead();

private:
    struct Smoother {
        std::array<double, SmootherLength> values;
        double sum;
        int at;
        void Fill();
    };

    // The target of the last level of a channel, and whether the gain moves to it with the attack.
    struct Target {
        double level = -1.0;
        double value = 1.0;
        bool attack = false;
    };

    // Everything one channel's gain carries from sample to sample.
    struct Track {
        PeakWindow peak;
        Target target;
        Smoother smoother;
        double gain = 1.0;
    };

    // The settings and coefficients a run of frames works with, taken once.
    struct Law {
        double multiplier;
        double threshold;
        double attack;
        double release;
        bool expand;
        bool smoother;
    };

    // One channel's gain over a run of frames: its scalars taken out of the channel's Track, where the compiler
    // keeps them in registers (in the Track every sample would store them and read them back), its windows left
    // in place.
    struct Lane {
        explicit Lane(Track& track);
        // Puts the scalars back into the track.
        void Keep(Track& track) const;
        // The gain for the sample x ahead; the peak takes x when update is set.
        double Gain(const Law& law, float x, int slot, bool update);

        float* ring;
        int top;
        double* values;
        double sum;
        int at;
        double gain;
        Target target;
    };

    // Derives the coefficients and the look-ahead from the settings. Under the lock.
    void Apply();
    // The targets are worked out again at the next sample (the settings changed).
    void ForgetTargets();
    void Reset();
    // Reads from the source until the look-ahead and a chunk are buffered; a failed read's status, else 0.
    int Fill();
    // Runs the gains over the look-ahead before the first frame goes out.
    void Prime();
    Law CurrentLaw();
    float Ahead(int frames, int channel) const;
    // Runs frames from the buffer into `frames`, where no read reaches the buffer's end nor needs a fill; the
    // channels and the processed sides are those of the template.
    template <int Channels, bool Left, bool Right> void RunFrames(float* frames, int count, bool update);

    LockedSettings<Settings> settings;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    int lookAhead = 0;
    std::vector<float> buffer;
    int capacity = 0; // frames
    int readAt = 0;   // frames
    int writeAt = 0;  // frames
    int available = 0;
    int padding = 0;
    bool primed = false;
    int slot = 0;
    std::array<Track, 2> tracks;
    int64_t framesOut = 0;
};

Sfx::Effect* CreateExpanderEffect();
