// Echo: adds up to ten repeats of the sound at a fixed delay, repeat i at volume^i, with feedback into the delay
// line, optionally alternating the repeats between the channels (stereo) and optionally letting the repeats ring
// out after the selection ends (make tail: delay x echoes more frames of the repeats of the silence that follows).
//
// Settings block (34 bytes), little-endian: int32 version (1), then delay (double, seconds, 0.0001..2), volume
// (double, gain of the first repeat, 0..1), feedback (double, gain fed back, 0..1), echoes (int32, 1..10), stereo
// (byte) and make tail (byte). The older 29-byte block (the same fields without the version and make tail) reads
// with make tail on. A block is refused (false, nothing changed) when it is neither of those, when its version is
// above 1, or when a field lies outside its range: so no stored block can reach beyond the delay lines' 20 s.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "effects/LineMemory.h"

#include <cstdint>

class EchoEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectKeepOtherChannel;
    static constexpr const char* HelpTopic = "EffectEcho.html";
    static constexpr int32_t Version = 1;
    static constexpr double MinDelay = 0.0001;
    static constexpr double MaxDelay = 2.0;
    static constexpr int32_t MaxEchoes = 10;
    // The delay lines hold this many seconds (and two frames): the longest delay times the most repeats.
    static constexpr int LineSeconds = 20;

    struct Settings {
        double delay = 0.5;
        double volume = 0.50118723362727224; // -6 dB
        double feedback = 0.001;             // -60 dB
        int32_t echoes = 1;
        uint8_t stereo = 0;
        uint8_t makeTail = 0;

        static constexpr auto Fields()
        {
            return SettingsTable(
                Field("delay", &Settings::delay, MinDelay, MaxDelay), Field("volume", &Settings::volume, 0.0, 1.0),
                Field("feedback", &Settings::feedback, 0.0, 1.0), Field("echoes", &Settings::echoes, 1, MaxEchoes),
                Field("stereo", &Settings::stereo, 0, 1), Field("make tail", &Settings::makeTail, 0, 1));
        }
    };

    EchoEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source's format and makes the delay lines for its rate; false when they cannot be had.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source and empties the delay lines.
    void Rewind() override;
    // The selection's frames with their repeats, then with make tail the repeats that ring out.
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Takes effect at the next block; false, nothing changed, for settings out of range. The page's change.
    bool SetSettings(const Settings& wanted);

    // The delay in frames: at least one, so that a delay shorter than a frame never reads the line where it is
    // about to be written (which holds the sound of 20 s before).
    int DelayFrames();

private:
    // One pass over count frames: the source's, or the silence of the tail once it has ended.
    int Block(float* frames, int count);
    // Derives the delay in frames and the length of the tail from the settings. Under the lock.
    void Apply(const Settings& taken);
    void Process(float* frames, int count);

    LockedSettings<Settings> settings;
    int delayFrames = 1;
    int64_t tailFrames = 0;
    int64_t tailDone = 0;
    int lineLength = 0;
    int position = 0;
    // The left line, then the right one, lineLength floats each.
    LineMemory lines;
    // One run of Process: each processed channel's input and output, and the mono mix of stereo mode.
    static constexpr int EchoRunFrames = 1024;
    float dry[EchoRunFrames] = {};
    float wet[EchoRunFrames] = {};
    float mix[EchoRunFrames] = {};
};

Sfx::Effect* CreateEchoEffect();
