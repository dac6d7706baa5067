#include "effects/EffectDoppler.h"

#include "effects/EffectShape.h"
#include "engine/Texts.h"

#include <algorithm>
#include <new>

DopplerEffect::DopplerEffect()
{
    SetDefaultCurve();
}

const char* DopplerEffect::GetName()
{
    return InterfaceText(Text::Doppler);
}

void DopplerEffect::SetDefaultCurve()
{
    Shape flat;
    flat.count = 2;
    flat.XMin = source ? static_cast<double>(source->StartTime()) : 0.0;
    flat.XMax = source ? static_cast<double>(source->EndTime()) : 1.0;
    flat.YMin = MinSpeed;
    flat.YMax = MaxSpeed;
    flat.points[0] = {flat.XMin, 1.0};
    flat.points[1] = {flat.XMax, 1.0};
    stage.SetShape(flat);
}

bool DopplerEffect::SetSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settingsLock);
    if (!stage.SetSource(from))
        return false;
    SetDefaultCurve();
    return true;
}

void DopplerEffect::Rewind()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    readingStarted = false;
    stage.Rewind();
}

long double DopplerEffect::Position()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    // The source time of the frame being read, from the input frames the steps have consumed (the clock the curve
    // is read by), not the time interpolated across the block the stage last took from its source, which runs up
    // to a block ahead when the source gives fewer frames than asked.
    const int frameRate = stage.OutputRate();
    if (frameRate <= 0)
        return stage.Position();
    return stage.sourceStart + static_cast<long double>(stage.Consumed()) / frameRate;
}

int DopplerEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    readingStarted = true;
    return stage.Read(frames, count);
}

Shape DopplerEffect::Curve()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return static_cast<const Shape&>(stage);
}

void DopplerEffect::SetDopplerShape(const Shape& shape, int pointIndex)
{
    if (shape.count < 2 || shape.count > Shape::MaxPoints)
        return;
    Shape held = shape;
    for (int i = 0; i < held.count; ++i)
        held.points[i].y = std::clamp(held.points[i].y, MinSpeed, MaxSpeed);
    std::lock_guard<std::mutex> hold(settingsLock);
    stage.SetShape(held);
    if (readingStarted || pointIndex < 0 || pointIndex >= held.count - 1 || !source)
        return;
    const double x = held.points[pointIndex].x;
    if (source->Seek(x)) {
        // The steps count source frames at the source's own rate; the last run may have left its speed's rate.
        stage.SetRates(stage.OutputRate(), stage.OutputRate());
        stage.SetPosition(x);
    }
}

bool DopplerEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SaveShape(Curve(), stream, false);
}

bool DopplerEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Shape loaded = Curve();
    if (!LoadShape(loaded, stream, false))
        return false;
    SetDopplerShape(loaded, 0);
    FillPage();
    return true;
}

Sfx::Effect* CreateDopplerEffect()
{
    return new (std::nothrow) DopplerEffect;
}
