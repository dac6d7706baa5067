// Time warp: changes the speed of the selection, given as a speed factor or as a new length, with one of three
// algorithms built as the effect's inner stage: rate (resampling at the exact ratio; the pitch moves with the
// speed), similarity (TransformSimilarity below: windowed segments overlap-added where each best matches the sound
// before it; the pitch stays) and FFT (the threaded phase vocoder, optionally with its oscillator bank; the pitch
// stays).
//
// Settings record (38 bytes, no version word), little-endian: algorithm (int32: 0 rate, 1 similarity, 2 FFT), the
// speed factor or the new length in seconds (double), the similarity window and search range in seconds (doubles),
// the FFT size exponent (int32), the FFT overlap percent (int32), oscillator synthesis (byte), by speed (byte: 1 the
// value is a speed factor, 0 a length). The older 37-byte record has no by-speed byte (it reads as 1). A record
// shorter than 37 bytes, or one whose values lie outside the page's reach (speed 0.25..4, a length from a quarter to
// four times the selection, window 0.1..300 ms, range 0.01..100 ms, exponent 8..14, overlap 75, 88, 90 or 95, bytes
// 0 or 1), is refused (false) and nothing changes.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Holders.h"
#include "engine/Transform.h"

#include <cstdint>
#include <limits>
#include <vector>

// Similarity time stretching for a speed factor a, search range r and window w at rate f: segments of 2L frames
// (L = f w, at least 2) windowed by sin^2 and overlap-added at an output hop of L, while the input advances by
// Hin = L a (at least 1) per segment; each segment starts where it continues the previous one, or, when that lies
// outside the S = 2 f r positions after the nominal input position, at the position among those S whose sound best
// matches the continuation (squared differences of every q-th sample, q = f / 11025). The output is the input's
// length times L / Hin. With both channels the right one follows the left one's choice.
class TransformSimilarity : public TransformLeftRight {
public:
    TransformSimilarity(double speed, double searchRange, double window, int sampleRate);

    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source and starts again from empty rings.
    void Rewind() override;
    int Read(float* frames, int count) override;
    // The source time reached: StartTime + frames delivered / rate / ratio.
    long double Position() override;

    int HalfLength() const { return half; }
    int SearchPositions() const { return positions; }
    int InputHop() const { return inputHop; }
    int CompareStep() const { return compareStep; }
    double Ratio() const { return ratio; }

private:
    void Reset();
    // Reads until the rings hold the input up to frame `until` (silence after the source's end); false with the
    // source's status in failure when it fails.
    bool FillTo(int64_t until);
    // The candidate among the search positions whose sound best matches the reference.
    int64_t Search(const float* ring, int64_t reference) const;
    // The next segment into the overlap buffers.
    void NextSegment();
    int Emit(float* frames, int count);
    const float* At(const std::vector<float>& ring, int64_t frame) const { return ring.data() + frame % ringSize; }

    int half;        // L
    int positions;   // S
    int inputHop;    // Hin
    int compareStep; // q
    double ratio;    // L / Hin
    int ringSize;    // R: the frames kept, from Hin behind the nominal position to the search's end ahead of it
    std::vector<float> window;
    std::vector<float> rings[2];   // ringSize frames each, kept twice over so any span of them is contiguous
    std::vector<float> overlap[2]; // 2L each
    int overlapHalf = 0;
    int segmentLeft = 0;
    int64_t nominal = 0;
    int64_t continuation[2] = {};
    int64_t filled = 0; // frames written into the rings, silence after the end included
    int64_t framesRead = 0;
    int64_t framesOutput = 0;
    bool primed = false;
    bool ended = false;
    int failure = 0;
    TransformBuffer block;
};

class TimeWarpEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectKeepOtherChannel;
    static constexpr const char* HelpTopic = "EffectTimeWarp.html";
    static constexpr double MinSpeed = 0.25;
    static constexpr double MaxSpeed = 4.0;
    enum Algorithm : int32_t { Rate = 0, Similarity = 1, FFT = 2 };

    struct Settings {
        int32_t algorithm;
        double value; // speed factor when bySpeed, else the new length in seconds
        double window;
        double range;
        int32_t exponent;
        int32_t overlap;
        uint8_t synthesis;
        uint8_t bySpeed;

        // The overlap is one the page offers.
        bool Consistent() const;

        static constexpr auto Fields()
        {
            return SettingsTable(
                Field("algorithm", &Settings::algorithm, Rate, FFT),
                Field("value", &Settings::value, std::numeric_limits<double>::lowest(),
                      std::numeric_limits<double>::max()),
                Field("window", &Settings::window, 0.0001, 0.3), Field("range", &Settings::range, 0.00001, 0.1),
                Field("exponent", &Settings::exponent, 8, 14), Field("overlap", &Settings::overlap, 75, 95),
                Field("synthesis", &Settings::synthesis, 0, 1), Field("by speed", &Settings::bySpeed, 0, 1));
        }
    };

    TimeWarpEffect();
    ~TimeWarpEffect() override;

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source and builds the inner stage for the current settings (rate at speed 1 by default).
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Copies the settings and builds their inner stage; the speed is the stored factor, or the selection's length
    // over the new length, within 0.25..4. A preview's block in progress finishes first. False, nothing changed,
    // for settings out of range (a value is only held to be a number here: Build limits the speed).
    bool SetSettings(const Settings& wanted);
    double Speed();
    // The selection's length in seconds.
    double SelectionLength();

    Sfx::Transform* Inner() { return inner; }

private:
    // Builds the inner stage for the settings. Under the lock.
    void Build();
    // The settings in range, and a stored value within the speeds or lengths the page offers.
    bool Valid(const Settings& stored);

    LockedSettings<Settings> settings{Settings{Rate, 1.0, 0.03, 0.005, 11, 88, 0, 1}};
    double speed = 1.0;
    Sfx::Transform* inner = nullptr; // owned
};

Sfx::Effect* CreateTimeWarpEffect();
