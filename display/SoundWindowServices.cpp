/*
 * Gives callers a services object to talk to at any time, falling back to a built-in default and
 * passing cue work on to separately installed tools.
 */
#include "display/SoundWindowServices.h"

namespace {

SoundWindowServices& Headless()
{
    // Built at the first call and kept, so the default also holds its close-all flags from one
    // call to the next.
    static SoundWindowServices services;
    return services;
}

SoundWindowServices* installed = nullptr;
CueWindowTools* cueTools = nullptr;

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

bool SoundWindowServices::EditCue(TWaveView* window, int index, double startSeconds, double finishSeconds,
                                  SXCueList& cues, double position)
{
    // Without tools the answer is false, which tells the caller that the cue list is unchanged.
    return cueTools && cueTools->EditCue(window, index, startSeconds, finishSeconds, cues, position);
}

std::string SoundWindowServices::MakeCueName(double seconds, int count, int mode)
{
    return cueTools ? cueTools->MakeCueName(seconds, count, mode) : std::string();
}

void SetCueWindowTools(CueWindowTools* tools)
{
    cueTools = tools;
}

void SetSoundWindowServices(SoundWindowServices* services)
{
    installed = services;
}

SoundWindowServices& SoundWindowHost()
{
    return installed ? *installed : Headless();
}
