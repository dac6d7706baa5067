// Reverb: eight parallel feedback comb filters with a low-pass filter in their feedback path, then four allpass
// filters in series; the result, times the reverb volume, is added to the unchanged sound. The reverb time sets
// every unit's gain so that its echoes fall by 60 dB over that time; the delay depth scales all delays. The output
// has the length of the input: the reverberation is cut where the selection ends.
//
// The delay units are stages of their own (the TransformEcho family) that the effect drives block by block. It runs
// every unit over both sides of each frame at once, the combs all in one loop, so that their sixteen feedback
// chains share the processor's vector lanes; for a mono sound or a single selected side the unused side is worked
// out as well and thrown away, which costs less than a loop of its own.
//
// Settings record (24 bytes, no version word), little-endian doubles: reverb volume (gain factor), reverb time
// (seconds), delay depth. A shorter record raises Sbase::ConfigException out of ReadConfig; values that are not
// numbers within the page's ranges (volume 0..1, time 0.1..3 s, depth 0.5..2) are refused (false). Either way the
// settings stay as they were.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Holders.h"
#include "engine/Transform.h"

#include <cstddef>

// A delay line of rate x 3 + 2 frames (delays up to 3 seconds) with a gain; as a stage it delays its source. The
// line keeps both sides of a frame next to each other (left, right), so that a unit reads and writes a frame as one
// pair. It exists from construction on (at 44100 Hz) and is made again for every stream format.
class TransformEcho : public TransformLeftRight {
public:
    TransformEcho();

    // Takes the source, then the stream format from it.
    bool SetSource(Sfx::Transform* from) override;
    // Rewinds the source (when there is one) and clears the lines.
    void Rewind() override;
    // Runs count interleaved frames from input into output (which may be the same buffer); only the sides whose
    // flags are set are written.
    virtual void Process(const float* input, float* output, int count);
    int Read(float* frames, int count) override;

    // Stores the format, sizes both lines for the rate (cleared) and sets the delay in frames from the delay.
    void SetStreamFormat(int rate, int channels, int mask);
    // The delay in seconds, and the gain that lets the unit's echoes fall by 60 dB over the reverb time.
    void SetDelay(double seconds, double reverbTime);

    double Delay() const { return delay; }
    float Gain() const { return gain; }
    int DelayFrames() const { return delayFrames; }
    int LineLength() const { return length; }

protected:
    // Where the frame delayFrames back lies in the line.
    int Behind() const { return position >= delayFrames ? position - delayFrames : position - delayFrames + length; }
    // Side 0 (left) or 1 (right) of frame f of the line.
    float& At(int f, int side) { return line.items[2 * static_cast<ptrdiff_t>(f) + side]; }
    void Advance()
    {
        if (++position == length)
            position = 0;
    }
    // Clears the line and the position.
    void Clear();

    double delay = 0.0;
    float gain = 0.5f;
    int length = 0;
    int position = 0;
    int delayFrames = 1;
    Heap<float> line; // 2 x length floats: the frames' (left, right) pairs
};

// A feedback comb: the line's output fed back, through Feedback, into its input.
class TransformPlainReverb : public TransformEcho {
public:
    void Process(const float* input, float* output, int count) override;
    // One sample of the line's output in, the part fed back out.
    virtual float FeedbackLeft(float v) { return v * gain; }
    virtual float FeedbackRight(float v) { return v * gain; }
};

// A comb whose feedback passes a first-order low-pass: y = 0.3 v + 0.15 v' + 0.5 y' (v', y' the previous ones).
class TransformLowpassReverb : public TransformPlainReverb {
public:
    static constexpr float B0 = 0.3f;
    static constexpr float B1 = 0.15f;
    static constexpr float A1 = -0.5f;

    void Rewind() override;
    void Process(const float* input, float* output, int count) override;
    static constexpr int BankUnits = 8;
    // A bank of combs of one line length and one position over the same input, both sides of every frame: `input`
    // holds count frames of `step` floats (a mono frame, step 1, is taken as the pair (x, x)); `wet` gets count
    // (left, right) pairs, the combs' outputs summed first to last, as each comb's Process and a running sum would
    // give them. The sides' flags are not looked at.
    static void ProcessBank(TransformLowpassReverb (&combs)[BankUnits], const float* input, int step, float* wet,
                            int count);
    float FeedbackLeft(float v) override;
    float FeedbackRight(float v) override;

private:
    using Quad = float __attribute__((vector_size(16)));
    // The filters' states and the gains of a bank, two combs' (left, right) to a register.
    struct Bank {
        Quad in[BankUnits / 2];
        Quad out[BankUnits / 2];
        Quad gain[BankUnits / 2];
    };
    template <int Step, bool Add>
    static void RunQuartet(TransformLowpassReverb* combs, const float* input, float* wet, int at, const int* behind,
                           int run, Bank& state, int first);

    float previousIn[2] = {};
    float previousOut[2] = {};
};

// An allpass: w = v g + x into the line, v - g w out.
class TransformAllpassReverb : public TransformEcho {
public:
    void Process(const float* input, float* output, int count) override;
    // Runs count (left, right) pairs through both sides in place, the sides' flags not looked at.
    void ProcessPairs(float* pairs, int count);
};

class ReverbEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectKeepOtherChannel;
    static constexpr const char* HelpTopic = "EffectReverb.html";
    static constexpr int Combs = 8;
    static constexpr int Allpasses = 4;
    // Each unit's delay at depth 1, seconds.
    static constexpr double CombFactors[Combs] = {0.0253062, 0.0269388, 0.0289569, 0.0307483,
                                                  0.0322449, 0.0338096, 0.0353062, 0.0366667};
    static constexpr double AllpassFactors[Allpasses] = {0.0126078, 0.0100001, 0.0077325, 0.0051021};
    static constexpr double MinVolume = 0.0;
    static constexpr double MaxVolume = 1.0;
    static constexpr double MinTime = 0.1;
    static constexpr double MaxTime = 3.0;
    static constexpr double MinDepth = 0.5;
    static constexpr double MaxDepth = 2.0;

    struct Settings {
        double volume;
        double time;
        double depth;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("volume", &Settings::volume, MinVolume, MaxVolume),
                                 Field("time", &Settings::time, MinTime, MaxTime),
                                 Field("depth", &Settings::depth, MinDepth, MaxDepth));
        }
    };

    ReverbEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source, then gives every unit the stream format.
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Stores the settings and sets every unit's delay and gain; takes effect at the next block. False, nothing
    // changed, for settings out of range.
    bool SetParameters(double depth, double time, double volume);

    const TransformLowpassReverb& Comb(int i) const { return combs[i]; }
    const TransformAllpassReverb& Allpass(int i) const { return allpasses[i]; }

private:
    // One pass over at most a block: the source's frames with the reverberation added.
    int Pass(float* frames, int count);

    LockedSettings<Settings> settings;
    TransformBuffer wet; // the reverberation of a block, as (left, right) pairs
    TransformLowpassReverb combs[Combs];
    TransformAllpassReverb allpasses[Allpasses];
};

Sfx::Effect* CreateReverbEffect();
