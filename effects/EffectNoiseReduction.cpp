/*
 * Builds a table of noise magnitudes per channel and hands it to the vocoder with every frame.
 * ApplyNoiseSettings is the way in: Profile makes the envelope from the curve, the clipboard or
 * the source, the last two through ScanSpectrum, and the result is scaled into the tables of left
 * and right. ChannelStep then uses these tables for each hop and, for FromAverage, keeps updating
 * them. ReadConfig either goes the same way or only stores the values for the page.
 */
#include "effects/EffectNoiseReduction.h"

#include "effects/EffectMath.h"
#include "effects/EffectShape.h"
#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <new>

NoiseReductionEffect::NoiseReductionEffect() : curve(DefaultCurve()) {}

// Two points are the fewest ApplyNoiseSettings accepts. At -100 dB the envelope is a magnitude of
// 0.00001 before scaling, so the default curve takes away next to nothing.
Shape NoiseReductionEffect::DefaultCurve()
{
    Shape floor;
    floor.count = 2;
    floor.points[0] = {0.0, MinLevel};
    floor.points[1] = {MaxFrequency, MinLevel};
    floor.XMin = MinFrequency;
    floor.XMax = MaxFrequency;
    floor.YMin = MinLevel;
    floor.YMax = MaxLevel;
    return floor;
}

const char* NoiseReductionEffect::GetName()
{
    return InterfaceText(Text::NoiseReduction);
}

bool NoiseReductionEffect::Analyze(Sfx::Progress* reporter)
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    progress.reset(reporter);
    return true;
}

bool NoiseReductionEffect::SetClipboardSource(Sfx::Transform* reader, int index)
{
    if (index != 0)
        return false;
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    clipboard.reset(reader);
    // The cached spectrum belongs to the previous reader, so the next FromClipboard profile has to
    // scan again.
    cacheHalf = 0;
    return true;
}

bool NoiseReductionEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    const Shape now = Curve();
    const Settings values = Current();
    // The curve goes out before the numbers, the order in which ReadConfig takes them back.
    if (!SaveShape(now, stream, true))
        return false;
    SettingsRecord::Write(stream, values);
    return true;
}

bool NoiseReductionEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    // Everything is read into local copies, so a refused or short record leaves the members
    // untouched.
    Shape stored = Curve();
    if (!LoadShape(stored, stream, true))
        return false;
    Settings values;
    SettingsRecord::ReadEach(stream, values);
    // The page shows any other source as the current spectrum, which is what it then is.
    if (values.envelope < FromShape || values.envelope > FromClipboard)
        values.envelope = FromSpectrum;
    if (!SettingsRecord::Valid(values))
        return false;
    // Without a page (or once reading has begun) the settings apply at once, the spectrum taken at the start of the
    // selection; otherwise the page applies them.
    if (page == nullptr || HasRead())
        return ApplyNoiseSettings(values.envelope, static_cast<double>(StartTime()), values.exponent, values.overlap,
                                  stored, values.scale);
    {
        // Only the stored values change here; the tables in use stay as they are until
        // ApplyNoiseSettings runs. The lock ends before the page is filled.
        std::lock_guard<std::recursive_mutex> hold(settingsLock);
        settings = values;
        curve = stored;
    }
    FillPage();
    return true;
}

bool NoiseReductionEffect::ApplyNoiseSettings(int envelope, double profileTime, int exponent, int overlap,
                                              const Shape& shape, double scale)
{
    const Settings values{envelope, exponent, overlap, scale};
    if (!SettingsRecord::Valid(values) || shape.count < 2)
        return false;
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    // The envelope first: a profile that cannot be made leaves everything as it was.
    std::vector<float> profile;
    if (!Profile(profile, envelope, profileTime, exponent, overlap, shape))
        return false;
    settings = values;
    curve = shape;
    // The new layout has to be in place before the loop below, which reads the window gain and
    // half. For exponent 11 the profile holds 1024 bins per channel.
    Layout(exponent, overlap);
    const int width = channels == 2 ? 2 : 1;
    SpectralChannel* sides[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        const auto gain = static_cast<float>(scale) * sides[c]->vocoder.WindowGain();
        // A stereo profile is interleaved, so the right side reads i * 2 + 1. A mono profile has
        // one column, and both sides take it.
        const int from = std::min(c, width - 1);
        for (int i = 0; i < half; ++i)
            sides[c]->table[static_cast<size_t>(i)] = profile[static_cast<size_t>(i * width + from)] * gain;
    }
    return true;
}

// Fills out with magnitudes before any scaling, interleaved when the effect is stereo. The block
// is always sized for the largest frame: exponent 14 gives 8192 bins for each of two channels,
// which is 16384 floats.
bool NoiseReductionEffect::Profile(std::vector<float>& out, int envelope, double time, int exponent, int overlap,
                                   const Shape& shape)
{
    const int h = (1 << exponent) / 2;
    const int width = channels == 2 ? 2 : 1;
    out.assign(ProfileFloats, 0.0f);
    switch (envelope) {
    case FromShape: {
        TransformShape levels;
        levels.SetShape(shape);
        for (int i = 0; i < h; ++i) {
            // Bin i stands for i / h of half the sample rate: at 44100 Hz with h = 1024, bin 512
            // is 11025 Hz. The curve's level there turns from decibels into a factor, so -20 dB
            // gives 0.1.
            const double f = rate * static_cast<double>(i) / h * 0.5;
            const auto level = static_cast<float>(std::pow(10.0, CurveLevelAt(levels, f) / 20.0));
            for (int c = 0; c < width; ++c)
                out[static_cast<size_t>(i * width + c)] = level;
        }
        return true;
    }
    case FromClipboard: {
        // The rate must be positive because ScanSpectrum divides by it.
        if (!clipboard || clipboard->Rate() <= 0)
            return false;
        if (cacheHalf != h) {
            clipboardCache.assign(ProfileFloats, 0.0f);
            // The cache is marked empty until the scan succeeds, so a cancelled scan cannot pass
            // for a finished spectrum later.
            cacheHalf = 0;
            clipboard->Rewind();
            const double from = static_cast<double>(clipboard->StartTime());
            const double length = static_cast<double>(clipboard->EndTime()) - from;
            if (!ScanSpectrum(clipboard.get(), exponent, from, length, clipboardCache.data(), overlap))
                return false;
            cacheHalf = h;
        }
        out = clipboardCache;
        return true;
    }
    default: {
        if (!source)
            return false;
        // FromSpectrum and FromAverage both scan one frame's length of the source itself. The scan
        // moves its position, so that is put back even after a cancelled scan.
        const long double back = source->Position();
        const bool scanned =
            ScanSpectrum(source, exponent, time, static_cast<double>(1 << exponent) / rate, out.data(), overlap);
        source->Seek(static_cast<double>(back));
        return scanned;
    }
    }
}

// Steps a window of n samples through the range and keeps the largest magnitude per bin, then fits
// the channels to the effect's. Only cancelling returns false: a failed seek or the end of the
// sound just stops the scan, and what was gathered until then counts.
bool NoiseReductionEffect::ScanSpectrum(Sfx::Transform* from, int exponent, double start, double duration, float* out,
                                        int overlap)
{
    const int n = 1 << exponent;
    const int h = n / 2;
    const int have = from->Channels() == 2 ? 2 : 1;
    const int width = channels == 2 ? 2 : 1;
    const double step = static_cast<double>(n) / from->Rate() / overlap;
    // The last step is left off the range. With n = 2048 at 44100 Hz and overlap 8, the step is
    // about 5.8 ms and a duration of 46.4 ms ends 40.6 ms after the start, about seven windows. A
    // duration no longer than one step still gets exactly one window.
    const double end = duration > step ? start + duration - step : start + step;
    if (progress) {
        progress->Start(InterfaceText(Text::ShrinkEnvelope), start, end);
        progress->Show();
    }
    std::fill_n(out, static_cast<size_t>(h) * width, 0.0f);
    // The source's spectra, per bin and channel of the source, before they are fitted to the effect's channels.
    std::vector<float> peaks(static_cast<size_t>(h) * have, 0.0f);
    std::vector<float> frames(static_cast<size_t>(n) * have, 0.0f);
    Fourier fourier(exponent);
    bool cancelled = false;
    while (start < end) {
        if (!from->Seek(start))
            break;
        int got = 0;
        // A read may deliver less than asked, so the window is gathered in pieces of at most
        // BlockFrames.
        while (got < n) {
            const int count =
                from->Read(frames.data() + static_cast<size_t>(got) * have, std::min(n - got, Sfx::BlockFrames));
            if (count <= 0)
                break;
            got += count;
        }
        if (got == 0)
            break;
        // A window cut short by the end of the sound is padded with silence; otherwise it would
        // keep samples of the window before.
        std::fill(frames.begin() + static_cast<ptrdiff_t>(got) * have, frames.end(), 0.0f);
        for (int c = 0; c < have; ++c) {
            const float* magnitudes = fourier.Spectrum(frames.data() + c, 0, have);
            for (int i = 0; i < h; ++i) {
                float& peak = peaks[static_cast<size_t>(i * have + c)];
                peak = std::max(peak, magnitudes[i]);
            }
        }
        start += step;
        if (progress && !progress->Update(start)) {
            cancelled = true;
            break;
        }
    }
    // A stereo sound for a mono effect gives each bin's larger channel; a mono one serves both channels.
    for (int i = 0; i < h; ++i) {
        for (int c = 0; c < width; ++c) {
            float value = peaks[static_cast<size_t>(i * have + std::min(c, have - 1))];
            if (have == 2 && width == 1)
                value = std::max(peaks[static_cast<size_t>(i * 2)], peaks[static_cast<size_t>(i * 2 + 1)]);
            out[static_cast<size_t>(i * width + c)] = value;
        }
    }
    // The reporter is finished after a cancelled scan too, so each Start has its Finish.
    if (progress)
        progress->Finish();
    return !cancelled;
}

NoiseReductionEffect::Settings NoiseReductionEffect::Current()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return settings;
}

Shape NoiseReductionEffect::Curve()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return curve;
}

// The channel count need not match, since ScanSpectrum fits the clipboard's channels to the
// effect's.
bool NoiseReductionEffect::ClipboardUsable()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return clipboard && clipboard->Rate() == rate;
}

std::vector<float> NoiseReductionEffect::Thresholds(int channel)
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return channel == 0 ? left.table : right.table;
}

// The order matters: Analyse supplies the magnitudes of the current frame, the average takes them
// in, and only then does the synthesis use the table. The first frame starts from the profile
// ApplyNoiseSettings put there.
bool NoiseReductionEffect::ChannelStep(SpectralChannel& channel, float* hop)
{
    channel.vocoder.Analyse(hop);
    if (settings.envelope == FromAverage) {
        // The envelope follows the sound: a running average of its magnitudes.
        const float* work = channel.vocoder.Work();
        // The scale is part of the weight, so for a steady magnitude m the level settles at m
        // times the scale. With scale 1, a level of 0.2 and a magnitude of 0.4 give 0.19 + 0.02 =
        // 0.21.
        const auto weight = static_cast<float>(settings.scale * 0.05);
        for (int i = 0; i < half; ++i) {
            float& level = channel.table[static_cast<size_t>(i)];
            level = level * 0.95f + work[2 * i] * weight;
        }
    }
    return channel.vocoder.SynthesiseModified(hop, channel.table.data(), 3);
}

Sfx::Effect* CreateNoiseReductionEffect()
{
    return new (std::nothrow) NoiseReductionEffect;
}
