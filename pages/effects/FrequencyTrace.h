// The level spectrum that the pages of the frequency-domain effects draw behind their graphs: the sound at the
// page's time, left channel in lime (two pixels wide when there are two channels), right in red, each bin at its
// frequency and level in dB, the bins that fall on one pixel column drawn as one vertical line from the lowest to
// the highest of them. Main thread only.
#pragma once

#include "platform/ui/Types.h"

#include <functional>
#include <vector>

class Fourier;
class TCanvas;

// Interleaved frames (2^exponent of them) of the sound at a time, read by the effect from its source and put back.
struct SpectrumSound {
    std::vector<float> frames;
    int channels = 0;
    int rate = 0;
    int exponent = 0;
};

// The 2^exponent frames at the time of an effect whose ReadAt(seconds, frames, count) reads its source there and
// puts it back (silence past the end); no channels when it cannot.
template <class Effect> SpectrumSound SoundOf(Effect& effect, double seconds, int exponent)
{
    SpectrumSound sound;
    sound.exponent = exponent;
    sound.channels = effect.Channels();
    sound.rate = effect.Rate();
    sound.frames.assign(static_cast<size_t>(sound.channels) << exponent, 0.0f);
    if (sound.channels < 1 || effect.ReadAt(seconds, sound.frames.data(), 1 << exponent) <= 0)
        sound.channels = 0;
    return sound;
}

// Draws the spectrum of each channel: fourier is sized to the frames' exponent here; bins 1..N/2-1 at frequency
// bin x (rate div 2) / (N/2), those below xMin left out and drawing ending above xMax; toPixel places a frequency
// and a level (100 dB floor) in the graph. The pen is left one pixel wide.
void DrawSpectrum(TCanvas* canvas, Fourier& fourier, const SpectrumSound& sound, double xMin, double xMax,
                  const std::function<TPoint(double frequency, double dB)>& toPixel);
