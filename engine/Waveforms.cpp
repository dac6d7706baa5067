#include "engine/Waveforms.h"

#include <cmath>
#include <numbers>

double WaveSine(double x)
{
    return std::sin(2.0 * std::numbers::pi * x);
}

double WaveSineUnipolar(double x)
{
    return (WaveSine(x) + 1.0) * 0.5;
}

double WaveTriangle(double x)
{
    return 1.0 - 2.0 * std::fabs(1.0 - std::fmod(2.0 * x, 2.0));
}

double WaveSquareUnipolar(double x)
{
    return std::fmod(std::floor(2.0 * x), 2.0);
}

TransformWave::TransformWave(double frequency, int rate, int channelMask, int channelCount)
    : frequency(frequency), timeStep(rate > 0 ? 1.0f / static_cast<float>(rate) : 0.0f)
{
    this->rate = rate;
    mask = channelMask;
    channels = channelCount;
    TransformLeftRight::SetSource(nullptr);
}

int TransformWave::Read(float* frames, int count)
{
    const int ch = channels;
    for (int i = 0; i < count; ++i) {
        const float v = static_cast<float>(waveform(frequency * time));
        float* frame = frames + static_cast<int64_t>(i) * ch;
        if (leftFlag)
            frame[0] = v;
        if (rightFlag)
            frame[1] = v;
        time += timeStep;
    }
    return count;
}

void TransformWave::Rewind()
{
    time = 0.0;
}
