#include "effects/EffectPopClick.h"

#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

// The roughness sum spans these window pairs; the analysis point lies at 1023.
constexpr int RoughFirst = 768;
constexpr int RoughLast = 1278;
constexpr int RoughTerms = RoughLast - RoughFirst + 1;
// The analysis point, and how far past it the frames it is judged by reach (the spectrum of w[1008..1039]).
constexpr int AnalysisPoint = 1023;
constexpr int AnalysisReach = 16;
// The local roughness: |w[k] - w[k - 1]| for k = 1016..1030.
constexpr int LocalFirst = 1016;
constexpr int LocalTerms = 15;
// The spectrum is taken of w[1248..1279] every 8 frames; the entry used for the analysis point is the one taken
// 240 frames later, 30 entries older than the newest.
constexpr int SpectrumAt = 1248;
constexpr int SpectrumEvery = 8;
constexpr int SpectrumEntry = 33;
constexpr int Spectra = 64;
// Lags the repair tries, and its error limit per sample.
constexpr int Lags = 409;

double Roughness(const float* w)
{
    double sum = 0.0;
    for (int k = RoughFirst; k <= RoughLast; ++k)
        sum += std::fabs(static_cast<double>(w[k + 1]) - w[k]);
    return sum;
}

} // namespace

DeclickEffect::DeclickEffect() : fourier(5)
{
    Reset();
}

const char* DeclickEffect::GetName()
{
    return InterfaceText(Text::PopsClicks);
}

bool DeclickEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, settings.Get());
    return true;
}

bool DeclickEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!settings.Set(stored))
        return false;
    FillPage();
    return true;
}

void DeclickEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    Reset();
}

void DeclickEffect::Reset()
{
    for (Channel& side : sides) {
        side.samples.Clear();
        side.spectra.Clear();
        side.roughness = side.energy = 0.0;
        side.inClick = false;
        side.clickLength = 0;
        side.found = side.repaired = 0;
    }
    spectrumCountdown = 0;
    framesRead = framesOutput = 0;
    warmUp = -(WindowFrames - 1);
    inputAt = inputLeft = 0;
    sourceEnded = false;
    padded = 0;
}

long double DeclickEffect::Position()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return StartTime() + static_cast<long double>(framesOutput) / rate;
}

int DeclickEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    const int step = channels;
    const bool process[2] = {processLeft != 0, processRight != 0};
    int produced = 0;
    while (produced < count) {
        if (inputLeft == 0) {
            const int got = source ? source->Read(input.items, Sfx::BlockFrames) : 0;
            if (got < 0)
                return produced > 0 ? produced : got;
            framesRead += got;
            if (framesOutput >= framesRead)
                return produced;
            inputLeft = got > 0 ? got : Sfx::BlockFrames;
            if (got == 0)
                ContinueEnd();
            inputAt = 0;
        }
        Take(input.items + static_cast<ptrdiff_t>(inputAt) * step);
        ++inputAt;
        --inputLeft;
        if (warmUp < 0) {
            ++warmUp;
            continue;
        }
        // Where the analysis would look at the continuation past the end, no click starts.
        const bool atEnd = sourceEnded && framesOutput + AnalysisPoint + AnalysisReach >= framesRead;
        for (int c = 0; c < step; ++c)
            if (process[c])
                Detect(sides[c], atEnd);
        float* out = frames + static_cast<ptrdiff_t>(produced) * step;
        for (int c = 0; c < step; ++c)
            out[c] = sides[c].samples.Window()[0];
        ++produced;
        if (++framesOutput >= framesRead) {
            inputLeft = 0;
            return produced;
        }
    }
    return produced;
}

void DeclickEffect::ContinueEnd()
{
    // The last frames are pushed through the window by a continuation of the sound, the window's frames mirrored
    // about the last one (odd symmetry): it keeps the last value and slope, and the roughness and high frequencies
    // the detector weighs, where silence would be a step that the detector takes for a click.
    const int step = channels;
    if (!sourceEnded) {
        sourceEnded = true;
        padded = 0;
        for (int c = 0; c < step; ++c)
            std::copy_n(sides[c].samples.Window(), WindowFrames, ending[c]);
    }
    for (int i = 0; i < Sfx::BlockFrames; ++i, ++padded) {
        const int mirrored = std::max(WindowFrames - 2 - padded, 0);
        for (int c = 0; c < step; ++c)
            input.items[static_cast<ptrdiff_t>(i) * step + c] =
                2.0f * ending[c][WindowFrames - 1] - ending[c][mirrored];
    }
}

void DeclickEffect::Take(const float* frame)
{
    const bool process[2] = {processLeft != 0, processRight != 0};
    for (int c = 0; c < channels; ++c) {
        Channel& side = sides[c];
        if (!process[c]) {
            side.samples.Write(frame[c]);
            continue;
        }
        const float* w = side.samples.Window();
        side.roughness -= std::fabs(static_cast<double>(w[RoughFirst]) - w[RoughFirst + 1]);
        side.samples.Write(frame[c]);
        w = side.samples.Window();
        side.roughness += std::fabs(static_cast<double>(w[RoughLast + 1]) - w[RoughLast]);
        // Rounding must not carry a sum of magnitudes below zero.
        side.roughness = std::max(side.roughness, 0.0);
    }
    if (--spectrumCountdown >= 1)
        return;
    spectrumCountdown = SpectrumEvery;
    for (int c = 0; c < channels; ++c) {
        if (!process[c])
            continue;
        Channel& side = sides[c];
        const float* bins = fourier.Forward(side.samples.Window() + SpectrumAt, 1, true);
        double energy = 0.0;
        for (int k = 4; k <= 15; ++k)
            energy += std::hypot(static_cast<double>(bins[2 * k]), static_cast<double>(bins[2 * k + 1]));
        side.energy = std::max(side.energy + energy - side.spectra.Window()[0], 0.0);
        side.spectra.Write(energy);
    }
}

void DeclickEffect::Detect(Channel& side, bool atEnd)
{
    const float* w = side.samples.Window();
    double local = 0.0;
    for (int k = LocalFirst; k < LocalFirst + LocalTerms; ++k)
        local += std::fabs(static_cast<double>(w[k]) - w[k - 1]);
    const double background = (side.roughness - local) / (RoughTerms - LocalTerms);
    const double high = side.spectra.Window()[SpectrumEntry];
    if (atEnd || side.energy / Spectra * background * settings->tolerance >= high * (local / LocalTerms)) {
        if (side.inClick) {
            side.inClick = false;
            side.roughness = Repair(side, side.clickLength);
        }
        return;
    }
    if (!side.inClick) {
        side.inClick = true;
        side.clickLength = 0;
        ++side.found;
    }
    ++side.clickLength;
}

double DeclickEffect::Repair(Channel& side, int a)
{
    int c = 128;
    while (c / 2 < a + 24)
        c *= 2;
    if (c > 256)
        return side.roughness;
    const float* w = side.samples.Window();
    const int p = 1012 - a - c;
    const int half = (c - (a + 24)) / 2;
    const int start = p + c - half;
    const float* target = w + start;
    // The stretch before the click that is most like the sound around it, the click and 12 frames either side of
    // it left out of the comparison.
    int best = 0;
    double least = 0.0;
    for (int lag = 0; lag < Lags; ++lag) {
        const float* candidate = w + p - lag;
        double sum = 0.0;
        for (int j = 0; j < half; ++j)
            sum += std::fabs(static_cast<double>(candidate[j]) - target[j]);
        for (int j = half + a + 25; j < c; ++j)
            sum += std::fabs(static_cast<double>(candidate[j]) - target[j]);
        if (lag == 0 || sum < least) {
            least = sum;
            best = lag;
        }
    }
    if (!(least < 3.0 * c))
        best = 0;
    // The replacement is copied first: it may overlap the stretch it replaces.
    float replacement[256];
    std::copy_n(w + p - best, c, replacement);
    const int d = c / 2 - a / 2 - 12;
    for (int j = 0; j < c; ++j) {
        double g = 1.0;
        if (j <= d)
            g = 0.5 - 0.5 * std::cos(std::numbers::pi * j / d);
        else if (j >= c - d)
            g = 0.5 - 0.5 * std::cos(std::numbers::pi * (c - j) / d);
        const double old = w[start + j];
        side.samples.Set(start + j, static_cast<float>((1.0 - g) * old + g * replacement[j]));
    }
    ++side.repaired;
    return Roughness(side.samples.Window());
}

int DeclickEffect::ClicksFound(int channel)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return sides[channel & 1].found;
}

double DeclickEffect::RoughnessSum(int channel)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return sides[channel & 1].roughness;
}

double DeclickEffect::SpectrumSum(int channel)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return sides[channel & 1].energy;
}

int DeclickEffect::ClicksRepaired(int channel)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return sides[channel & 1].repaired;
}

Sfx::Effect* CreateDeclickEffect()
{
    return new (std::nothrow) DeclickEffect;
}
