#include "effects/EffectOffset.h"

#include "effects/EffectMath.h"
#include "effects/EffectScan.h"
#include "engine/Scan.h"
#include "plugins/ConfigStream.h"

#include <new>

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
    WriteConfigField(stream, LeftOffset());
    WriteConfigField(stream, RightOffset());
    return true;
}

bool OffsetEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    double left = 0.0;
    double right = 0.0;
    ReadConfigField(stream, left);
    ReadConfigField(stream, right);
    if (!InRange(left, MinOffset, MaxOffset) || !InRange(right, MinOffset, MaxOffset))
        return false;
    SetOffsets(left, right);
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
    std::lock_guard<std::mutex> hold(settingsLock);
    hasRead = true;
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    const int step = channels;
    const auto left = static_cast<float>(leftOffset);
    const auto right = static_cast<float>(rightOffset);
    if (processLeft)
        for (int i = 0; i < n; ++i)
            frames[i * step] += left;
    if (processRight)
        for (int i = 0; i < n; ++i)
            frames[i * step + 1] += right;
    return n;
}

void OffsetEffect::Rewind()
{
    {
        std::lock_guard<std::mutex> hold(settingsLock);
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
    std::lock_guard<std::mutex> hold(settingsLock);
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
    if (done)
        SetOffsets(left, right);
    return done;
}

double OffsetEffect::LeftOffset()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return leftOffset;
}

double OffsetEffect::RightOffset()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return rightOffset;
}

void OffsetEffect::SetOffsets(double left, double right)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    leftOffset = left;
    rightOffset = right;
}

Sfx::Effect* CreateOffsetEffect()
{
    return new (std::nothrow) OffsetEffect;
}
