// Silence reduction: shortens quiet passages. A quiet passage is a run of frames whose processed samples stay below
// the threshold (up to four loud frames inside it do not end it). Runs shorter than the duration pass unchanged;
// longer ones become a stretch of reduce-to percent of their length, at most the maximum length, made by
// crossfading from the beginning of the passage into its end. The effect delivers fewer frames than it reads; its
// position is the time reached in the source.
//
// Settings blob, little-endian: int32 version 2, then duration (s), maximum length (s), threshold (gain factor) and
// reduce-to (percent) as doubles. The older version 1 holds the first three; reduce-to is then 100. A blob of
// another version, a short one, or one whose values are not numbers within the page's ranges (duration 0.01..20 s,
// maximum length 0..10 s, threshold 0..1, reduce-to 0..100) is refused (false) and nothing changes.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Holders.h"
#include "engine/Transform.h"

#include <cstdint>

class SilencerEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities =
        Sfx::EffectHasSettings | Sfx::EffectKeepOtherChannel | Sfx::EffectRemovesParts;
    static constexpr const char* HelpTopic = "EffectSilenceReduction.html";
    static constexpr int32_t Version = 2;
    // Loud frames a quiet run takes in before it ends.
    static constexpr int LoudFramesTaken = 4;

    struct Settings {
        double duration;
        double maximum;
        double threshold;
        double reduceTo;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("duration", &Settings::duration, 0.01, 20.0),
                                 Field("maximum", &Settings::maximum, 0.0, 10.0),
                                 Field("threshold", &Settings::threshold, 0.0, 1.0),
                                 Field("reduce to", &Settings::reduceTo, 0.0, 100.0));
        }
    };

    SilencerEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    long double Position() override;
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Copies the settings; a new duration sizes the buffers again (and drops a quiet run being held). A new maximum
    // length alone takes effect at the next rewind or source. Takes effect at the next block.
    bool SetSettings(const Settings& wanted);

    // Frames a run must last to be reduced (H), and the longest reduced stretch (M), for the current rate.
    int HoldLimit();
    int TailSize();

private:
    void Reset();
    void Configure();
    // Runs input frames into the output until it has `wanted` frames or needs more input; answers the frames
    // produced and adds the input frames used to `used`.
    int Process(const float* frames, int available, int& used, float* output, int wanted);
    int Emit(float* output, int wanted);
    // The reduced stretch of a run of that length in the hold buffer; answers its length.
    int MakeTail(int64_t runLength);
    void CopyProcessed(const float* from, float* to) const;

    LockedSettings<Settings> settings;
    int holdLimit = 0;
    int tailSize = 0;
    Heap<float> hold;
    int held = 0;
    int emitAt = 0;
    int toEmit = 0;
    Heap<float> tail;
    int tailAt = 0;
    int64_t runLength = 0;
    int loudCount = 0;
    TransformBuffer input;
    int inputAt = 0;
    int inputLeft = 0;
    int64_t consumed = 0;
};

Sfx::Effect* CreateSilencerEffect();
