/*
 * Lets short quiet runs through whole and replaces long ones with a shorter crossfade. Read
 * fetches blocks from the source and hands them to Process, which copies loud frames straight out
 * and gathers a quiet run in two places: its first frames in the hold buffer, its latest in the
 * tail ring. When the run ends, the hold buffer contains either the run itself or the stretch
 * MakeTail builds there, and Emit pays it out over as many calls as it takes. Read, Position,
 * Rewind and SetSource take the settings lock for this state, and Process and Reset rely on that.
 */
#include "effects/EffectSilence.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <new>

SilencerEffect::SilencerEffect() : settings(Settings{2.0, 1.0, DbToGain(-48.0), 50.0})
{
    Configure();
}

const char* SilencerEffect::GetName()
{
    return InterfaceText(Text::SilenceReduction);
}

bool SilencerEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Version, Current());
}

bool SilencerEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    // Version 1 holds the fields up to the threshold; reduce-to is then 100.
    constexpr int kVersion1Fields = 3;
    uint8_t block[SettingsRecord::Bytes<Settings>];
    // Decode fills only the fields the version has, so a version 1 blob keeps the 100 set here.
    Settings stored{0.0, 0.0, 0.0, 100.0};
    int32_t version = 0;
    try {
        ReadConfigField(stream, version);
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    const int fields = version == 1 ? kVersion1Fields : SettingsRecord::Table<Settings>::Count;
    // The version is tested before the read, so nothing more is taken from the stream for an
    // unknown one.
    if ((version != 1 && version != 2) || !stream->Read(block, SettingsRecord::BytesOf<Settings>(fields)))
        return false;
    SettingsRecord::Decode(block, stored, fields);
    if (!SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool SilencerEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    Reset();
    return true;
}

void SilencerEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    // Also drops the rest of the input block, which belongs to the place the source has just left.
    Reset();
}

long double SilencerEffect::Position()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    // Counts the frames Process has used, quiet ones still held included, but not those waiting in
    // the input block.
    return StartTime() + static_cast<long double>(consumed) / rate;
}

bool SilencerEffect::SetSettings(const Settings& wanted)
{
    return settings.Set(wanted, [this](const Settings& before) {
        // Configure throws away held and pending frames, so it runs only when the hold limit
        // changes. Threshold and reduce-to need no buffers: they are read from the settings where
        // they are used.
        if (before.duration != settings->duration)
            Configure();
    });
}

int SilencerEffect::HoldLimit()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return holdLimit;
}

int SilencerEffect::TailSize()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return tailSize;
}

void SilencerEffect::Reset()
{
    consumed = 0;
    inputAt = inputLeft = 0;
    Configure();
}

void SilencerEffect::Configure()
{
    holdLimit = static_cast<int>(std::clamp<int64_t>(FramesOf(settings->duration, rate), 0, 1 << 28));
    tailSize = static_cast<int>(std::clamp<int64_t>(FramesOf(settings->maximum, rate), 0, 1 << 28));
    held = loudCount = tailAt = toEmit = emitAt = 0;
    runLength = 0;
    // The hold buffer has room beyond the limit because MakeTail may build a stretch longer than
    // the limit. The tail's extra frame matters when tailSize is 0: Process still writes each
    // quiet frame to index 0.
    hold = Heap<float>((holdLimit + tailSize + 1) * channels);
    tail = Heap<float>((tailSize + 1) * channels);
    std::fill_n(hold.items, hold.count, 0.0f);
    std::fill_n(tail.items, tail.count, 0.0f);
}

int SilencerEffect::Read(float* frames, int count)
{
    // Within this method the guard hides the member buffer of the same name, which Process, Emit
    // and MakeTail work on.
    std::lock_guard<std::mutex> hold(settings.Lock());
    int produced = 0;
    while (produced < count) {
        bool ended = false;
        if (inputLeft == 0) {
            const int got = source ? source->Read(input.items, Sfx::BlockFrames) : 0;
            // Frames already produced go out first. inputLeft is still 0, so the next call asks
            // the source again.
            if (got < 0)
                return produced > 0 ? produced : got;
            inputAt = 0;
            inputLeft = got;
            ended = got == 0;
        }
        int used = 0;
        const int made = Process(input.items + static_cast<ptrdiff_t>(inputAt) * channels, inputLeft, used,
                                 frames + static_cast<ptrdiff_t>(produced) * channels, count - produced);
        inputAt += used;
        inputLeft -= used;
        consumed += used;
        produced += made;
        // After the end of the source the loop goes on until Process has nothing left to pay out,
        // so a held run still reaches the output.
        if (made == 0 && ended)
            break;
    }
    return produced;
}

int SilencerEffect::Process(const float* frames, int available, int& used, float* output, int wanted)
{
    const int step = channels;
    if (available == 0 && toEmit == 0) {
        // The source has ended: a run still held goes out as it was taken, at most the longest reduced stretch (a
        // run that reached the hold limit has only that many frames held).
        toEmit = held < holdLimit ? held : std::min(held, tailSize);
        emitAt = 0;
        held = 0;
        runLength = 0;
    }
    // Pending frames go out before a new frame is looked at, since a new run would overwrite them
    // in the hold buffer. If they fill the output, the loop below does not run.
    int produced = Emit(output, wanted);
    const double threshold = settings->threshold;
    while (produced < wanted && used < available) {
        const float* frame = frames + static_cast<ptrdiff_t>(used) * step;
        bool quiet = true;
        if (processLeft)
            quiet = std::fabs(frame[0]) < threshold;
        if (processRight)
            quiet = quiet && std::fabs(frame[1]) < threshold;
        // Inside a run a loud frame passes as quiet until the fifth in a row; a quiet frame sets
        // the count back to 0.
        if (!quiet && runLength > 0)
            quiet = ++loudCount <= LoudFramesTaken;
        else if (quiet)
            loudCount = 0;
        if (quiet) {
            ++runLength;
            if (held < holdLimit)
                std::copy_n(frame, step, hold.items + static_cast<ptrdiff_t>(held++) * step);
            std::copy_n(frame, step, tail.items + static_cast<ptrdiff_t>(tailAt) * step);
            if (++tailAt >= tailSize)
                tailAt = 0;
        } else {
            // A run of exactly holdLimit frames is already reduced. While held frames go out, the
            // loud frame is not counted as used: it comes round again with runLength at 0 and is
            // then copied behind them.
            toEmit = held < holdLimit ? held : MakeTail(runLength);
            emitAt = 0;
            held = 0;
            runLength = 0;
            if (toEmit > 0)
                return produced + Emit(output + static_cast<ptrdiff_t>(produced) * step, wanted - produced);
            CopyProcessed(frame, output + static_cast<ptrdiff_t>(produced) * step);
            ++produced;
        }
        ++used;
    }
    return produced;
}

int SilencerEffect::Emit(float* output, int wanted)
{
    const int n = std::min(toEmit, wanted);
    for (int i = 0; i < n; ++i)
        CopyProcessed(hold.items + static_cast<ptrdiff_t>(emitAt + i) * channels,
                      output + static_cast<ptrdiff_t>(i) * channels);
    // The rest waits for the next call: of 1000 frames with room for 300, 700 remain, starting at
    // index 300.
    emitAt += n;
    toEmit -= n;
    return n;
}

int SilencerEffect::MakeTail(int64_t run)
{
    const int step = channels;
    // A run of 100000 frames at 10 percent gives 10000, or tailSize if that is less.
    const int r = static_cast<int>(std::min<int64_t>(TruncToInt64(run * settings->reduceTo * 0.01), tailSize));
    if (r <= 0)
        return 0;
    // Dividing by r - 1 makes the first frame purely the run's start and the last purely its end:
    // for r = 5 the start weighs 1, 0.75, 0.5, 0.25 and 0. A single frame divides by 1 and is the
    // start.
    const int c = r == 1 ? 1 : r - 1;
    // When the hold limit is shorter than the stretch, the end of the run fades in over silence
    // from there on.
    if (held < r)
        std::fill(hold.items + static_cast<ptrdiff_t>(held) * step, hold.items + static_cast<ptrdiff_t>(r) * step,
                  0.0f);
    // The last r quiet frames in the ring, faded in over the first r of the run.
    int t = tailAt - r;
    // tailAt is the slot written next. With a ring of 100, tailAt 10 and r 30, reading starts at
    // slot 80 and wraps after 99.
    if (t < 0)
        t += tailSize;
    const bool process[2] = {processLeft != 0, processRight != 0};
    for (int i = 0; i < r; ++i) {
        float* to = hold.items + static_cast<ptrdiff_t>(i) * step;
        const float* from = tail.items + static_cast<ptrdiff_t>(t) * step;
        for (int k = 0; k < step; ++k)
            if (process[k])
                to[k] = static_cast<float>((static_cast<double>(c - i) * to[k] + static_cast<double>(i) * from[k]) / c);
        if (++t >= tailSize)
            t = 0;
    }
    return r;
}

// Samples of a channel that is not processed stay as the output buffer had them.
void SilencerEffect::CopyProcessed(const float* from, float* to) const
{
    if (processLeft)
        to[0] = from[0];
    if (processRight)
        to[1] = from[1];
}

Sfx::Effect* CreateSilencerEffect()
{
    return new (std::nothrow) SilencerEffect;
}
