/*
 * Checks a time range of a disc for data tracks.
 */
#include "tools/FormCDSaveTracks.h"

// Placeholder bodies until the saving is written: nothing is saved.
int SaveCDTracks(QWidget*, Scsi::ScsiFile&, std::vector<CDTrackEntry>&, const CDDiscFields&, int, bool)
{
    return 0;
}

// The range is half open: from 10 to 20 a data track starting at 10 counts, one starting at 20
// does not.
bool RangeHoldsDataTrack(const std::vector<CDTrackEntry>& tracks, double from, double to)
{
    for (const CDTrackEntry& entry : tracks)
        if (entry.Data && entry.Start >= from && entry.Start < to)
            return true;
    return false;
}

bool SaveCDRange(QWidget*, Scsi::ScsiFile&, const std::vector<CDTrackEntry>&, const CDDiscFields&, double, double, bool)
{
    return false;
}
