// Offset: adds a constant to each processed channel. The settings form can measure the selection's mean and
// fill in the offsets that cancel it (the offset scan); the effect only keeps the progress object its analysis
// step is given for that, and the scan runs when the user asks for it.
//
// Settings record (16 bytes, no version word): left offset, right offset, little-endian doubles. A shorter record
// raises Sbase::ConfigException out of ReadConfig; offsets that are not numbers within -1..1 are refused (false).
// Either way the settings stay as they were.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

class OffsetEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectAnalyze;
    static constexpr const char* HelpTopic = "EffectOffset.html";
    static constexpr double MinOffset = -1.0;
    static constexpr double MaxOffset = 1.0;

    struct Settings {
        double left = 0.0;
        double right = 0.0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("left", &Settings::left, MinOffset, MaxOffset),
                                 Field("right", &Settings::right, MinOffset, MaxOffset));
        }
    };

    ~OffsetEffect() override;

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;
    // Keeps the progress object for a later scan (releasing one kept before); reads nothing.
    bool Analyze(Sfx::Progress* progress) override;

    // Always takes a source it can process; notes whether that source can be scanned.
    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    void Rewind() override;
    bool Seek(double seconds) override;

    // Whether the scan would run now: nothing read since the last rewind, a progress object kept, a source that
    // seeks to its start and ends after it.
    bool CanScan();
    // Measures the selection's mean and sets the offsets that cancel it. False, offsets unchanged, when refused,
    // cancelled or failed. The stage is rewound afterwards. Main thread.
    bool Scan();

    double LeftOffset() { return settings.Get().left; }
    double RightOffset() { return settings.Get().right; }
    // The form's change; takes effect at the next block. False, nothing changed, for offsets out of range.
    bool SetOffsets(double left, double right) { return settings.Set({left, right}); }

private:
    LockedSettings<Settings> settings;
    Sfx::Progress* progress = nullptr; // owned
    bool hasRead = false;
    bool canScan = false;
};

Sfx::Effect* CreateOffsetEffect();
