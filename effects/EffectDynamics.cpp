/*
 * Pulls a block from the source and replaces the samples of the processed channels in place with
 * their values on a curve. Read keeps the curve segment found for one sample as the starting point
 * for the next, so neighbouring values need little searching. Loading and saving work on copies of
 * the curve, and the lock covers just the copying.
 */
#include "effects/EffectDynamics.h"

#include "effects/EffectShape.h"
#include "engine/Texts.h"

#include <algorithm>
#include <new>

DynamicsEffect::DynamicsEffect()
{
    curve.count = 2;
    curve.points[0] = {-1.0, -1.0};
    curve.points[1] = {1.0, 1.0};
    curve.XMin = curve.YMin = -1.0;
    curve.XMax = curve.YMax = 1.0;
}

const char* DynamicsEffect::GetName()
{
    return InterfaceText(Text::Dynamics);
}

bool DynamicsEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

float DynamicsEffect::Map(const Shape& shape, int& c, float sample)
{
    const int count = shape.count;
    const ShapePoint* p = shape.points;
    const double x = sample;
    c = std::clamp(c, 0, count - 1);
    // Climbs to the first point at or above x, then steps back to the last one at or below it.
    // With points at -1, 0 and 1, x = 0.5 climbs from 0 to 2 and returns to 1.
    while (c < count && x > p[c].x)
        ++c;
    // The climb can end at count, one past the last point.
    c = std::min(c, count - 1);
    while (c >= 0 && x < p[c].x)
        --c;
    if (c < 0) {
        c = 0;
        return static_cast<float>(p[0].y);
    }
    if (c >= count - 1) {
        c = count - 1;
        return static_cast<float>(p[count - 1].y);
    }
    const double width = p[c + 1].x - p[c].x;
    if (width <= 0.0)
        return static_cast<float>(p[c + 1].y);
    return static_cast<float>(p[c].y + (x - p[c].x) * (p[c + 1].y - p[c].y) / width);
}

int DynamicsEffect::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    // Locking after the source has delivered keeps SetCurve from waiting on the source.
    std::lock_guard<std::mutex> hold(settingsLock);
    if (processLeft && (processRight || channels == 1)) {
        const int64_t samples = static_cast<int64_t>(n) * channels;
        for (int64_t i = 0; i < samples; ++i)
            frames[i] = Map(curve, segment, frames[i]);
        return n;
    }
    if (!processLeft && !processRight)
        return n;
    // One channel of a stereo block: start at its offset and step over the other.
    float* sample = frames + (processLeft ? 0 : 1);
    for (int i = 0; i < n; ++i, sample += channels)
        *sample = Map(curve, segment, *sample);
    return n;
}

bool DynamicsEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SaveShape(Curve(), stream, true);
}

bool DynamicsEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Shape loaded = Curve();
    if (!LoadShape(loaded, stream, true))
        return false;
    SetCurve(loaded);
    FillPage();
    return true;
}

Shape DynamicsEffect::Curve()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return curve;
}

void DynamicsEffect::SetCurve(const Shape& shape)
{
    if (shape.count < 2 || shape.count > Shape::MaxPoints)
        return;
    std::lock_guard<std::mutex> hold(settingsLock);
    curve = shape;
    segment = 0;
}

Sfx::Effect* CreateDynamicsEffect()
{
    return new (std::nothrow) DynamicsEffect;
}
