/*
 * Opens the cue edit dialog for the sound window and hands cue naming on to the free function of
 * the same name.
 */
#include "tools/cues/CueTools.h"

#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "tools/cues/AutoCue.h"
#include "tools/cues/FormCueEdit.h"

bool CueTools::EditCue(TWaveView* window, int index, double startSeconds, double finishSeconds, SXCueList& cues,
                       double position)
{
    TEditCueForm form(window, cues, index, startSeconds, finishSeconds);
    // Only a new cue takes the given position, replacing the start time the form filled in.
    if (index < 0 && position >= 0)
        form.Position->SetValue(position);
    return form.ShowModal() == mrOk;
}

std::string CueTools::MakeCueName(double seconds, int count, int mode)
{
    return ::MakeCueName(seconds, count, mode);
}
