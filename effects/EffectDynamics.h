// Dynamics: maps every sample of the processed channels through a transfer curve drawn by the user (input value
// on x, output value on y, both -1..+1), a static waveshaper. The curve starts as the identity.
//
// Settings record: the shape record of EffectShape.h with y stored as a fraction of its range (x and y both 0..1
// over -1..+1), nothing more.
//
// Threads: the page hands over an edited curve on the main thread (SetCurve) while a preview reads on the playback
// thread; the settings lock serialises the two (Read holds it for a whole block).
#pragma once

#include "effects/EffectBase.h"
#include "engine/Shape.h"

#include <cstdint>
#include <mutex>

class DynamicsEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectDynamics.html";

    DynamicsEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }

    bool Seek(double seconds) override;
    int Read(float* frames, int count) override;

    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    // False, and the curve unchanged, when the record is refused (see LoadShape).
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // A copy of the curve as it stands.
    Shape Curve();
    // Replaces the curve (the segment search starts again at its first point). A shape of fewer than 2 points
    // cannot map anything and is not taken.
    void SetCurve(const Shape& shape);

    // The output for the input value x, walking from segment c (kept between calls). Below the first point the
    // first y, at or beyond the last point the last y, linear in between; where two points share x, an input at
    // that x takes the later point's y (the step's upper side) instead of dividing by zero.
    static float Map(const Shape& curve, int& c, float x);

private:
    std::mutex settingsLock;
    Shape curve;     // guarded by settingsLock
    int segment = 0; // guarded by settingsLock
};

Sfx::Effect* CreateDynamicsEffect();
