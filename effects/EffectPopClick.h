// Pop and click removal: finds short impulsive disturbances in each processed channel and replaces each by the most
// similar stretch of the sound before it, crossfaded in. Around one analysis point of a 2048-frame window the local
// roughness of the waveform and its high-frequency energy are compared with running averages of both; the tolerance
// scales the background side, so a higher tolerance finds fewer clicks. The window delays the sound by 2047 frames
// inside the effect, which it hides: the output starts with the first input frame and has the input's length. The
// last frames are pushed through the window by a continuation of the sound, and no click starts where the analysis
// would look past the end: the end of the sound is no click.
//
// Settings record (8 bytes, no version word): the tolerance factor as a little-endian double (10.0 is 1000 %). A
// shorter record raises Sbase::ConfigException out of ReadConfig; a tolerance that is not a number within the page's
// 200..5000 % is refused (false). Either way the setting stays as it was.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Fourier.h"
#include "engine/Transform.h"

#include <cstdint>
#include <mutex>
#include <vector>

// A ring of n values kept twice over, so the n values from the current position on are always one contiguous
// window, oldest first: Window()[0] is the oldest value, Window()[n - 1] the newest.
template <class T> class CircularBuffer {
public:
    explicit CircularBuffer(int n) : values(static_cast<size_t>(2 * n)), size(n) {}

    void Write(T value)
    {
        values[static_cast<size_t>(position)] = values[static_cast<size_t>(position + size)] = value;
        if (++position == size)
            position = 0;
    }
    // Changes the value at window index k (both copies).
    void Set(int k, T value)
    {
        const int at = position + k < size ? position + k : position + k - size;
        values[static_cast<size_t>(at)] = values[static_cast<size_t>(at + size)] = value;
    }
    const T* Window() const { return values.data() + position; }
    void Clear()
    {
        std::fill(values.begin(), values.end(), T{});
        position = 0;
    }
    int Size() const { return size; }

private:
    std::vector<T> values;
    int size;
    int position = 0;
};

class DeclickEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectPopClick.html";
    static constexpr double MinTolerance = 2.0;
    static constexpr double MaxTolerance = 50.0;
    static constexpr int WindowFrames = 2048;
    // Clicks longer than this are found but left as they are.
    static constexpr int LongestRepair = 104;

    struct Settings {
        double tolerance = 10.0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("tolerance", &Settings::tolerance, MinTolerance, MaxTolerance));
        }
    };

    DeclickEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Rewinds the source and starts again with empty windows and the warm-up.
    void Rewind() override;
    long double Position() override;
    int Read(float* frames, int count) override;

    double Tolerance() { return settings.Get().tolerance; }
    // The page's change; takes effect at the next block. False, nothing changed, for a tolerance out of range.
    bool SetTolerance(double tolerance) { return settings.Set({tolerance}); }

    // What the last run did, per channel: clicks found and clicks repaired.
    int ClicksFound(int channel);
    int ClicksRepaired(int channel);
    // The running sums the detection weighs (for tests): the roughness around the analysis point and the sum of
    // the spectrum ring. Never below zero.
    double RoughnessSum(int channel);
    double SpectrumSum(int channel);

private:
    struct Channel {
        Channel() : samples(WindowFrames), spectra(64) {}
        CircularBuffer<float> samples;
        CircularBuffer<double> spectra;
        double roughness = 0.0; // S: the sum of |w[k + 1] - w[k]| for k = 768..1278
        double energy = 0.0;    // Q: the sum of the spectrum ring
        bool inClick = false;
        int clickLength = 0;
        int found = 0;
        int repaired = 0;
    };

    void Reset();
    // Fills the input block with the continuation of the sound past its end (the first call keeps the window's
    // last frames for it).
    void ContinueEnd();
    // Takes one input frame into the windows and keeps the running sums.
    void Take(const float* frame);
    // At the end (the analysis would look past it) no click starts; one in progress ends there and is repaired.
    void Detect(Channel& channel, bool atEnd);
    // Repairs the click of the given length that ends at the analysis point; answers the roughness sum afterwards.
    double Repair(Channel& channel, int clickLength);

    LockedSettings<Settings> settings;
    Fourier fourier;
    TransformBuffer input;
    int inputAt = 0;
    int inputLeft = 0;
    // Whether the source has ended, the window's frames then, and the frames of continuation made since.
    bool sourceEnded = false;
    float ending[2][WindowFrames] = {};
    int padded = 0;
    Channel sides[2];
    int64_t framesRead = 0;
    int64_t framesOutput = 0;
    int warmUp = -(WindowFrames - 1);
    int spectrumCountdown = 0;
};

Sfx::Effect* CreateDeclickEffect();
