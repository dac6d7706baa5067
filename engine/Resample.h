// Sample-rate conversion stages: linear-interpolation stepping at the ratio of two integer rates, the
// fourth-order anti-alias low-pass that goes with it, and the resampler that puts the two in the right
// order for up- or down-sampling.
//
// A rate below 1 is never divided by: a stage whose rates are not both positive answers every Read with
// minus the invalid-parameter status.
#pragma once

#include "engine/Transform.h"

#include <cstdint>

// Steps through its source at input rate : output rate and interpolates linearly between neighbouring
// input frames. Also the speed changer of playback, which may change the rates while it runs.
class TransformRate : public TransformLeftRight {
public:
    // frameLimit -1: no limit. Rates may be 0 here; an output rate of 0 becomes the source's rate.
    TransformRate(int inputRate, int outputRate, int64_t frameLimit = -1);

    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    void Rewind() override;
    long double Position() override;

    // Advances the input position by one output frame; answers the input frames advanced.
    virtual int64_t NextStep();

    // Changes the speed without losing the position. Rates below 1 are refused (false): nothing is
    // divided by them and Read answers the invalid-parameter status until valid rates are set.
    bool SetRates(int input, int output);
    // Re-bases the position after the source was moved to the given time.
    void SetPosition(double seconds);

    int InputRate() const { return inputRate; }
    int OutputRate() const { return outputRate; }
    int IntegerStep() const { return integerStep; }
    int RemainderStep() const { return remainderStep; }
    int Accumulator() const { return accumulator; }
    int64_t Consumed() const { return consumed; }

protected:
    friend class TransformResample;
    static constexpr int BlockCapacity = Sfx::BlockFrames + 1; // one carried frame plus one read

    bool Valid() const { return inputRate > 0 && outputRate > 0; }
    // Tops the block up so that the current frame can be interpolated; false on a source failure,
    // whose status is then in failure.
    bool Fill();
    // Moves the input position on by advance frames and keeps the remainder of the step in the accumulator;
    // answers advance.
    int64_t StepBy(int64_t advance, int64_t remainder);
    // The step of a stage whose rates alone set its steps (NextStep unless a curve sets them).
    int64_t EvenStep();
    // Makes frames from `produced` on towards `count` with even steps while both neighbours of the current frame
    // are in the block; answers the new number of frames made.
    int EvenFrames(float* frames, int produced, int count);

    int inputRate;
    int outputRate;
    int accumulator = 0;
    int available = 0;
    int integerStep = 0;
    int remainderStep = 0;
    float reciprocal = 0.0f;
    ScratchFloats block;
    float* current;
    int64_t consumed = 0;
    int64_t limit;
    int64_t givenOut = 0;
    double blockStart = 0.0;
    double blockEnd = 0.0;
    int failure = 0;
};

// Fourth-order Butterworth low-pass at the lower of the two rates' Nyquist frequencies, run at the rate
// of its source. Delivers exactly as many frames as it reads.
class TransformRateFilter : public TransformLeftRight {
public:
    TransformRateFilter(int inputRate, int outputRate);

    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    void Rewind() override;

    const double* Numerator() const { return b; }
    const double* Denominator() const { return a; }

private:
    friend class TransformResample;
    static constexpr int History = 4;
    static constexpr int BlockCapacity = History + 1 + Sfx::BlockFrames;

    bool Valid() const { return inputRate > 0 && outputRate > 0; }
    void Reset();

    bool started = false;
    int available = 0;
    int inputRate;
    int outputRate;
    double b[5] = {};
    double a[5] = {};
    double leftHistory[4] = {};
    double rightHistory[4] = {};
    ScratchFloats block;
    float* current;
};

// Rate conversion with anti-aliasing: down-sampling filters at the input rate and then decimates,
// up-sampling interpolates and then filters at the output rate; equal rates pass the source through.
class TransformResample : public virtual Sfx::Transform {
public:
    TransformResample(int inputRate, int outputRate, int64_t frameLimit = -1);
    ~TransformResample() override;

    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    long double Position() override;

    const TransformRate& RateStage() const { return rateStage; }
    const TransformRateFilter& FilterStage() const { return filterStage; }

protected:
    // Set when the rates could not be represented at all; Read then answers the invalid-parameter status.
    bool refused = false;

private:
    Sfx::Transform* upstream = nullptr;
    TransformRate rateStage;
    TransformRateFilter filterStage;
    int inputRate;
    int outputRate;
};

// A resampler whose rates are given to hundredths of a hertz. It steps at the exact ratio and reports a
// rate 100 times the output rate. Rates that do not fit are refused like rates below 1.
class TransformResamplePrecision : public TransformResample {
public:
    TransformResamplePrecision(double inputRate, double outputRate);
    ~TransformResamplePrecision() override;
};
