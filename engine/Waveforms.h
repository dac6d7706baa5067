// Waveform functions of a phase in cycles, and the endless oscillator built on them.
#pragma once

#include "engine/Transform.h"

// sin(2 pi x).
double WaveSine(double x);
// The sine moved into 0..1.
double WaveSineUnipolar(double x);
// -1 at whole cycles, +1 at half cycles, straight in between.
double WaveTriangle(double x);
// 0 in the first half of each cycle, 1 in the second.
double WaveSquareUnipolar(double x);

using WaveFunction = double (*)(double);

// An oscillator source: writes waveform(frequency x time) into the enabled channels and never ends. The
// owner may change the frequency and the waveform at any time.
class TransformWave : public TransformLeftRight {
public:
    TransformWave(double frequency, int rate, int channelMask, int channelCount);

    int Read(float* frames, int count) override;
    void Rewind() override;

    double time = 0.0;
    double frequency;
    float timeStep;
    WaveFunction waveform = WaveSine;

private:
    // Read for the two sines: the same samples, worked out a block at a time.
    int ReadSine(float* frames, int count);
};
