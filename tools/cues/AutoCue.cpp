/*
 * Names cues and places them over a sound, either at fixed intervals or where silence ends in a
 * loud block. Both placement runs take their settings from the caller and add through AddNamedCue,
 * which names each cue from its time and the list's current count. The silence scan walks the
 * selection block by block, carrying the read position and the start of the current quiet run. The
 * registry is touched by the settings functions, and by MakeCueName when its mode is negative.
 */
#include "tools/cues/AutoCue.h"

#include "engine/AudioEditor.h"
#include "engine/NumText.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

const char* const kMarkSilenceCaption = "标记静音";

namespace {

constexpr const char* kAutoCueKey = "Auto Cue";
constexpr int kBlock = 2048;

// Adds a named cue; true when the list took it.
bool AddNamedCue(AudioEditor& sound, double seconds, int naming)
{
    // The count includes cues that were in the list before the run: with four there, numeric
    // naming starts at "005".
    std::string name = MakeCueName(seconds, sound.Cues().count, naming);
    std::string text;
    Sap::Cue cue{seconds, name.data(), text.data()};
    return sound.Cues().Add(&cue);
}

// Samples of the block whose magnitude exceeds the threshold.
int CountLoud(const float* samples, int count, float threshold)
{
    int loud = 0;
    for (int i = 0; i < count; ++i)
        loud += std::fabs(samples[i]) > threshold ? 1 : 0;
    return loud;
}

} // namespace

AutoCueSettings ReadAutoCueSettings()
{
    // Values read before a registry error are kept; the remaining ones stay at their defaults.
    AutoCueSettings s;
    try {
        SXRegistry key(kAutoCueKey);
        s.page = key.ReadInteger("PageControl", s.page);
        s.threshold = key.ReadFloat("Threshold", s.threshold);
        s.length = key.ReadFloat("Length", s.length);
        s.separation = key.ReadFloat("Separation", s.separation);
        s.placement = key.ReadFloat("Placement", s.placement);
        s.start = key.ReadFloat("Start", s.start);
        s.interval = key.ReadFloat("Interval", s.interval);
        s.naming = key.ReadInteger("CueNaming", s.naming);
    } catch (const Registry::Error&) {
    }
    return s;
}

void WriteAutoCueSettings(const AutoCueSettings& s)
{
    // Opened before the first write and committed after the last, so an exception on the way skips
    // the commit.
    Registry::Transaction transaction;
    SXRegistry key(kAutoCueKey);
    key.WriteInteger("PageControl", s.page);
    key.WriteFloat("Threshold", s.threshold);
    key.WriteFloat("Length", s.length);
    key.WriteFloat("Separation", s.separation);
    key.WriteFloat("Placement", s.placement);
    key.WriteFloat("Start", s.start);
    key.WriteFloat("Interval", s.interval);
    key.WriteInteger("CueNaming", s.naming);
    transaction.Commit();
}

std::string MakeCueName(double seconds, int number, int mode)
{
    if (mode < 0)
        mode = ReadAutoCueSettings().naming;
    number = std::max(number, 0);
    if (mode == 1) {
        char text[16];
        std::snprintf(text, sizeof text, "%03d", number + 1);
        return text;
    }
    if (mode == 2) {
        std::string letters;
        // Digits come out lowest first, hence the insertion at the front. For 28, 28 % 26 gives C,
        // then 1 gives B, and padding makes "ABC". Zero yields no digit and becomes "AAA" by
        // padding alone.
        for (int n = number; n > 0; n /= 26)
            letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
        if (letters.size() < 3)
            letters.insert(0, 3 - letters.size(), 'A');
        return letters;
    }
    char text[kNumTextSize];
    return FormatTimeText(seconds, text, -5, 1);
}

AutoCueResult PlaceCuesAtIntervals(AudioEditor& sound, const AutoCueSettings& settings)
{
    AutoCueResult result;
    const double length = static_cast<double>(sound.TotalLength()) / sound.GetRate();
    // Written as a negation so that NaN is turned away along with zero and negative intervals.
    if (!(settings.interval > 0))
        return result;
    int placed = 0;
    // Each time is computed from the counter, not by repeated addition, so rounding errors do not
    // build up. With start 0, interval 180 and a 600-second sound, cues go to 0, 180, 360 and 540.
    for (int64_t c = 0; c * settings.interval + settings.start < length; ++c) {
        // The same limit as the silence scan, so a tiny interval over a long sound cannot flood the list.
        if (placed >= kAutoCueLimit) {
            result.limitReached = true;
            break;
        }
        ++placed;
        if (AddNamedCue(sound, c * settings.interval + settings.start, settings.naming))
            ++result.added;
    }
    return result;
}

AutoCueResult PlaceCuesAtSilences(AudioEditor& sound, const AutoCueSettings& settings)
{
    AutoCueResult result;
    const int channels = sound.GetChannels();
    const double rate = sound.GetRate();
    // Decibels to linear amplitude: -40 gives 10^-2, so samples beyond 0.01 either way are loud.
    const auto threshold = static_cast<float>(std::pow(10.0, settings.threshold / 20.0));
    const double p = settings.placement * 0.01;
    // Adding 0.5 rounds to the nearest frame: 1.5 seconds at 44100 Hz is 66150 frames.
    const auto minLength = static_cast<int64_t>(settings.length * rate + 0.5);
    const auto separation = static_cast<int64_t>(settings.separation * rate + 0.5);
    const int64_t finish = sound.GetFinish();
    std::vector<float> buffer(static_cast<size_t>(channels) * kBlock);
    AEReader reader(sound);

    ProgressHandle progress =
        sound.StartProgress(kMarkSilenceCaption, static_cast<double>(sound.GetStart()), static_cast<double>(finish));
    if (progress)
        progress->Show();
    int64_t pos = sound.GetStart() + separation;
    int64_t runStart = pos;
    int placed = 0;
    // The margin keeps a full block, and the separation skipped after a cue, in front of the
    // selection's end.
    while (pos < finish - kBlock - separation) {
        const int got = reader->Read(buffer.data(), pos, kBlock);
        if (got <= 0)
            break;
        pos += kBlock;
        const int loud = CountLoud(buffer.data(), got * channels, threshold);
        // Multiplying by 20 tests for 5 % without division. A stereo block has 4096 samples, so
        // 205 loud ones pass (4100) and 204 do not (4080).
        if (static_cast<int64_t>(loud) * 20 > static_cast<int64_t>(channels) * kBlock) {
            if (pos - runStart >= minLength) {
                // pos already lies behind the loud block, so one block is taken off to measure the
                // silence alone. With runStart 0, forty quiet blocks and a loud one, pos is 83968;
                // at 50 percent the cue goes to frame 40960.
                const auto frame = runStart + static_cast<int64_t>((pos - runStart - kBlock) * p);
                if (AddNamedCue(sound, static_cast<double>(frame) / rate, settings.naming))
                    ++result.added;
                // Counts attempts, including cues the list refused, so the limit also bounds a run
                // in which nothing is added.
                if (++placed >= kAutoCueLimit) {
                    result.limitReached = true;
                    break;
                }
                pos += separation;
            }
            // Every loud block ends the run, with or without a cue; the next one starts behind it
            // and behind any separation skipped.
            runStart = pos;
        }
        if (progress && !progress->Update(static_cast<double>(pos))) {
            result.cancelled = true;
            break;
        }
    }
    return result;
}
