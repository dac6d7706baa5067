#include "effects/EffectOffset.h"

#include "effects/EffectMath.h"
#include "effects/EffectScan.h"
#include "effects/SettingsRecord.h"
#include "engine/Scan.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

namespace {

// Loops in chunks of a fixed size, which the compiler turns into vector code at the default optimisation level;
// the tail goes one by one.
constexpr int Chunk = 16;

// Every sample plus the offset (a mono stream).
void AddAll(float* samples, int total, float offset)
{
    int i = 0;
    for (; i + Chunk <= total; i += Chunk)
        for (int k = 0; k < Chunk; ++k)
            samples[i + k] += offset;
    for (; i < total; ++i)
        samples[i] += offset;
}

// Interleaved pairs: the first of each pair plus first, the second plus second.
void AddPairs(float* samples, int total, float first, float second)
{
    int i = 0;
    for (; i + Chunk <= total; i += Chunk)
        for (int k = 0; k < Chunk; k += 2) {
            samples[i + k] += first;
            samples[i + k + 1] += second;
        }
    for (; i + 1 < total; i += 2) {
        samples[i] += first;
        samples[i + 1] += second;
    }
}

} // namespace

OffsetEffect::~OffsetEffect()
{
    if (progress)
        progress->Release();
}

const char* OffsetEffect::GetName()
{
    return InterfaceText(Text::Offset);
}

bool OffsetEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, settings.Get());
    return true;
}

bool OffsetEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!settings.Set(stored))
        return false;
    FillPage();
    return true;
}

bool OffsetEffect::Analyze(Sfx::Progress* given)
{
    if (progress && progress != given)
        progress->Release();
    progress = given;
    return true;
}

bool OffsetEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    canScan = from && from->Seek(static_cast<double>(from->StartTime())) && from->EndTime() > from->StartTime();
    return true;
}

int OffsetEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    hasRead = true;
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    const auto left = static_cast<float>(settings->left);
    const auto right = static_cast<float>(settings->right);
    if (channels < 2) {
        if (processLeft)
            AddAll(frames, n, left);
    } else if (processLeft && processRight) {
        AddPairs(frames, 2 * n, left, right);
    } else {
        // One channel of two: the other is left exactly as it came (adding 0 would turn -0 into +0).
        const int c = processRight ? 1 : 0;
        const float offset = processRight ? right : left;
        if (processLeft || processRight)
            for (int i = 0; i < n; ++i)
                frames[2 * i + c] += offset;
    }
    return n;
}

void OffsetEffect::Rewind()
{
    {
        std::lock_guard<std::mutex> hold(settings.Lock());
        hasRead = false;
    }
    SXEffectStereo::Rewind();
}

bool OffsetEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

bool OffsetEffect::CanScan()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return !hasRead && progress && canScan;
}

bool OffsetEffect::Scan()
{
    if (!CanScan())
        return false;
    bool done;
    double left;
    double right;
    {
        ScanTrain scan(source, progress, true);
        TransformScanLevels* const levels = scan.Add(std::make_unique<TransformScanLevels>());
        if (!levels)
            return false;
        done = scan.Run(Text::OffsetScan);
        left = -levels->leftMean;
        right = -levels->rightMean;
    }
    // The pass read the source: the stage starts over.
    Rewind();
    return done && SetOffsets(left, right);
}

Sfx::Effect* CreateOffsetEffect()
{
    return new (std::nothrow) OffsetEffect;
}
