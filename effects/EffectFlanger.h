// Flanger: mixes the sound with a copy of itself delayed by a time that a slow oscillator sweeps between the fixed
// delay and the fixed plus the variable delay (plus one frame, read between frames), with feedback into the
// delay lines; in stereo mode the feedback crosses between the channels. The oscillator runs 0..1 as a raised
// sine or as a triangle that starts at 1.
//
// The lines hold 0.7 s and 10 frames at the source's rate, the longest delay the settings allow, and are made
// again for a source of another rate. The page allows feedback of up to 200 %, which makes the lines grow
// without bound: the values written to them are clamped to +-LineLimit, so a runaway feedback saturates rather
// than reaching infinity (and then NaN) in the output.
//
// Settings block (50 bytes, no version word), little-endian: source level, flanger level, feedback (doubles,
// factors, -2..2), fixed delay (double, seconds, 0..0.5), variable delay (double, seconds, 0..0.2), frequency
// (double, Hz, 0.001..20), sine (byte: 1 sine, 0 triangle), stereo (byte). A block is refused (false, nothing
// changed) when it is short or a value is not a number within its range.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Transform.h"
#include "engine/Waveforms.h"

#include <cstdint>
#include <vector>

// |1 - (2x mod 2)|: 1 at whole cycles, 0 at half cycles, straight in between.
double FlangerTriangle(double x);

class FlangerEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectFlanger.html";
    static constexpr double MaxLevel = 2.0;
    static constexpr double MaxFixed = 0.5;
    static constexpr double MaxVariable = 0.2;
    static constexpr double MinFrequency = 0.001;
    static constexpr double MaxFrequency = 20.0;
    // The most a delay line holds, some 66 dB above full scale.
    static constexpr float LineLimit = 2000.0f;

    struct Settings {
        double source = 1.0;
        double flanger = 0.0;
        double feedback = 0.0;
        double fixed = 0.0;
        double variable = 0.0;
        double frequency = 0.01;
        uint8_t sine = 1;
        uint8_t stereo = 0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("source", &Settings::source, -MaxLevel, MaxLevel),
                                 Field("flanger", &Settings::flanger, -MaxLevel, MaxLevel),
                                 Field("feedback", &Settings::feedback, -MaxLevel, MaxLevel),
                                 Field("fixed", &Settings::fixed, 0.0, MaxFixed),
                                 Field("variable", &Settings::variable, 0.0, MaxVariable),
                                 Field("frequency", &Settings::frequency, MinFrequency, MaxFrequency),
                                 Field("sine", &Settings::sine, 0, 1), Field("stereo", &Settings::stereo, 0, 1));
        }
    };

    FlangerEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source's format; makes the lines for its rate when they are not of that length yet.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source and the oscillator and clears the lines.
    void Rewind() override;
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Takes effect at the next block. The page's change.
    bool SetSettings(const Settings& wanted);
    // The frames each line holds (0 before the first source).
    int LineLength();

private:
    // Sets the oscillator and the stereo mode from the settings. Under the lock.
    void Apply();
    void Process(float* frames, int count);
    // The settings a block runs with.
    struct Taps {
        double variable;
        double fixed;
        float feedback;
        float source;
        float flanger;
    };
    // Frames of a piece at a time: the delays of a piece are worked out before its frames run.
    static constexpr int Piece = 256;
    template <bool Left, bool Right> void Run(float* frames, int count, const Taps& taps);

    LockedSettings<Settings> settings;
    bool stereo = false;
    std::vector<float> lineA;
    std::vector<float> lineB;
    int length = 0;
    int position = 0;
    TransformWave oscillator;
    TransformBuffer sweep;
};

Sfx::Effect* CreateFlangerEffect();
