// Doppler: changes the playback speed of the selection along a curve drawn over its time (pitch and duration change
// together, as when a sound source passes by). x is the time in the source (seconds of the document over the
// selection), y the speed factor 0.25..2 (1 unchanged). Every new source brings back the flat curve at 1 over the
// selection, so settings are loaded after the source is attached.
//
// Settings record: the shape record of EffectShape.h with y the speed as is, nothing more. Speeds stored outside
// 0.25..2 load as the nearest of the two.
//
// Position is the time reached in the source; EndTime is 0 (the output's length is not known in advance).
//
// Threads: the page hands over an edited curve on the main thread (SetDopplerShape) while a preview reads on the
// playback thread; the settings lock serialises them (Read holds it for a whole block).
#pragma once

#include "effects/EffectBase.h"
#include "engine/Shape.h"

#include <cstdint>
#include <mutex>

class DopplerEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectNotInChain2 | Sfx::EffectKeepOtherChannel;
    static constexpr const char* HelpTopic = "EffectDoppler.html";
    static constexpr double MinSpeed = 0.25;
    static constexpr double MaxSpeed = 2.0;

    DopplerEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }

    // Passes the source to the speed stage and installs the flat curve over the selection; false when refused.
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    long double Position() override;
    long double EndTime() override { return 0.0L; }
    int Read(float* frames, int count) override;

    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    // False, and the curve unchanged, when the record is refused (see LoadShape).
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // A copy of the curve as it stands.
    Shape Curve();
    // Replaces the curve (speeds held to 0.25..2). Before reading has started, the stage also moves to the time of
    // point pointIndex (unless that is the last point), so a preview begins where the user is editing. A shape of
    // fewer than 2 or more than 500 points is not taken.
    void SetDopplerShape(const Shape& shape, int pointIndex);

private:
    // The flat curve at speed 1 from the selection's start to its end (0..1 without a source).
    void SetDefaultCurve();

    std::mutex settingsLock;
    TransformDoppler stage;      // guarded by settingsLock
    bool readingStarted = false; // guarded by settingsLock
};

Sfx::Effect* CreateDopplerEffect();
