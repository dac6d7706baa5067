#include "effects/EffectEcho.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "platform/system/ByteOrder.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <bit>
#include <new>

namespace {

// The older record holds the fields from delay to stereo, without the version word.
constexpr int kEchoOldFields = 5;
constexpr int kBlockBytes = SettingsRecord::VersionBytes + SettingsRecord::Bytes<EchoEffect::Settings>;
constexpr int kEchoOldBlockBytes = SettingsRecord::BytesOf<EchoEffect::Settings>(kEchoOldFields);

} // namespace

EchoEffect::EchoEffect()
{
    Apply(*settings);
}

const char* EchoEffect::GetName()
{
    return InterfaceText(Text::Echo);
}

bool EchoEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Version, Current());
}

bool EchoEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    // A stream read that cannot be had whole takes nothing, so the shorter, older form can be tried after it.
    uint8_t block[kBlockBytes];
    Settings stored;
    if (stream && stream->Read(block, kBlockBytes)) {
        if (static_cast<int32_t>(SxSys::GetLe32(block)) > Version)
            return false;
        SettingsRecord::Decode(block + SettingsRecord::VersionBytes, stored);
    } else if (stream && stream->Read(block, kEchoOldBlockBytes)) {
        SettingsRecord::Decode(block, stored, kEchoOldFields);
        stored.makeTail = 1;
    } else {
        return false;
    }
    if (!SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool EchoEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    if (!from)
        return true;
    const int64_t length = static_cast<int64_t>(rate) * LineSeconds + 2;
    if (length > INT32_MAX)
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    // A new line starts from silence; one of the same length is cleared.
    if (lines.Size() == 2 * static_cast<size_t>(length)) {
        lines.Clear();
    } else if (!lines.Allocate(2 * static_cast<size_t>(length))) {
        lineLength = 0;
        return false;
    }
    lineLength = static_cast<int>(length);
    position = 0;
    tailDone = 0;
    Apply(*settings);
    return true;
}

void EchoEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    lines.Clear();
    position = 0;
    tailDone = 0;
}

int EchoEffect::Read(float* frames, int count)
{
    const int first = Block(frames, count);
    if (first <= 0 || first >= count)
        return first;
    // The source ended inside the block: the rest of it may be the tail.
    const int rest = Block(frames + static_cast<int64_t>(first) * channels, count - first);
    return rest > 0 ? first + rest : first;
}

bool EchoEffect::SetSettings(const Settings& wanted)
{
    return settings.Set(wanted, [this](const Settings&) { Apply(*settings); });
}

int EchoEffect::DelayFrames()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return delayFrames;
}

void EchoEffect::Apply(const Settings& taken)
{
    if (rate > 0) {
        delayFrames = static_cast<int>(std::max<int64_t>(1, TruncToInt64(rate * taken.delay)));
        tailFrames = static_cast<int64_t>(delayFrames) * taken.echoes;
    }
}

int EchoEffect::Block(float* frames, int count)
{
    if (!source || lineLength == 0 || count <= 0)
        return 0;
    int got = source->Read(frames, count);
    if (got < 0)
        return got;
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (got == 0) {
        if (!settings->makeTail || tailDone >= tailFrames)
            return 0;
        // After the selection the repeats ring out over silence.
        got = static_cast<int>(std::min<int64_t>(count, tailFrames - tailDone));
        std::fill_n(frames, static_cast<int64_t>(got) * channels, 0.0f);
        tailDone += got;
    }
    Process(frames, got);
    return got;
}

void EchoEffect::Process(float* frames, int count)
{
    const int n = settings->echoes;
    const int length = lineLength;
    // Repeat i reads the line i x D frames back, at volume^i taken one float step at a time.
    int back[MaxEchoes + 1];
    float gain[MaxEchoes + 1];
    float g = 1.0f;
    for (int i = 1; i <= n; ++i) {
        back[i] = static_cast<int>((static_cast<int64_t>(i) * delayFrames) % length);
        g = static_cast<float>(g * settings->volume);
        gain[i] = g;
    }
    const auto feedback = static_cast<float>(settings->feedback);
    const bool stereo = settings->stereo && channels > 1 && mask == Sfx::MaskBoth && n > 1;
    const int ch = channels;
    int at = position;
    for (int f = 0; f < count;) {
        // A run ends before the write position or any repeat's read wraps around the line, and is no longer than
        // the delay, so nothing a run reads was written in it: each of its loops is a straight pass over arrays.
        int run = std::min({count - f, length - at, delayFrames, EchoRunFrames});
        for (int i = 1; i <= n; ++i)
            if (at < back[i])
                run = std::min(run, back[i] - at);
        float* block = frames + static_cast<int64_t>(f) * ch;
        if (stereo)
            for (int k = 0; k < run; ++k)
                mix[k] = (block[2 * k] + block[2 * k + 1]) * 0.5f;
        for (int c = 0; c < ch; ++c) {
            if (!(c == 0 ? processLeft : processRight))
                continue;
            float* line = lines.Data() + (c == 0 ? 0 : length);
            auto tap = [&](int i) { return line + (at < back[i] ? at - back[i] + length : at - back[i]); };
            for (int k = 0; k < run; ++k)
                dry[k] = wet[k] = block[k * ch + c];
            // In stereo mode the left output takes the odd repeats and the right the even ones, and both lines
            // are fed the mono mix; otherwise every repeat, each line fed its own channel. The write of the last
            // repeat is the one that stays, so the feedback returns from echoes x D frames back.
            const int step = stereo ? 2 : 1;
            for (int i = stereo ? c + 1 : 1; i <= n; i += step) {
                const float* from = tap(i);
                const float gi = gain[i];
                for (int k = 0; k < run; ++k)
                    wet[k] += from[k] * gi;
            }
            const float* last = tap(n);
            const float* feed = stereo ? mix : dry;
            float* to = line + at;
            for (int k = 0; k < run; ++k)
                to[k] = last[k] * feedback + feed[k];
            for (int k = 0; k < run; ++k)
                block[k * ch + c] = wet[k];
        }
        f += run;
        at += run;
        if (at == length)
            at = 0;
    }
    position = at;
}

Sfx::Effect* CreateEchoEffect()
{
    return new (std::nothrow) EchoEffect;
}
