#include "display/SoundWindowServices.h"

namespace {

SoundWindowServices& Headless()
{
    static SoundWindowServices services;
    return services;
}

SoundWindowServices* installed = nullptr;

} // namespace

QCursor SoundWindowServices::Cursor(int id)
{
    switch (id) {
    case crMarker:
        return QCursor(Qt::SizeHorCursor);
    case crCue:
        return QCursor(Qt::SplitHCursor);
    case crDirectEdit:
        return QCursor(Qt::CrossCursor);
    case crPlay:
        return QCursor(Qt::PointingHandCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

void SetSoundWindowServices(SoundWindowServices* services)
{
    installed = services;
}

SoundWindowServices& SoundWindowHost()
{
    return installed ? *installed : Headless();
}
