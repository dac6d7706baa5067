/*
 * Gives the column thread its samples and folds wide columns from stored summaries. BeginRead
 * registers the holder with the sound before it makes the reader, and EndRead drops the two in
 * reverse order, so ReadFrames delivers frames only between them. ColumnMinMax chooses between
 * that reader and the links by the column's width.
 */
#include "display/WaveBoxer.h"

#include "display/WaveSummary.h"

#include <algorithm>

TWaveBoxer::TWaveBoxer(AudioEditor& sound, NotifyFunction notify, WaitCursorFunction waitCursor)
    : sound_(sound), notify_(std::move(notify)), waitCursor_(std::move(waitCursor))
{
    SetChannels(sound.GetChannels());
}

TWaveBoxer::~TWaveBoxer()
{
    Terminate();
}

bool TWaveBoxer::BeginRead()
{
    if (!sound_.AddThreadHolder(&holder_))
        return false;
    // A reader that throws and one that comes back null end alike: the holder is taken off again,
    // so a false result leaves nothing registered.
    try {
        reader_ = sound_.CreateReader();
    } catch (...) {
        reader_.reset();
    }
    if (!reader_) {
        sound_.RemoveThreadHolder(&holder_);
        return false;
    }
    return true;
}

int TWaveBoxer::ReadFrames(float* buffer, int64_t position, int count)
{
    return reader_ ? reader_->Read(buffer, position, count) : 0;
}

void TWaveBoxer::Notify(int firstColumn, int lastColumn)
{
    if (notify_)
        notify_(firstColumn, lastColumn);
}

void TWaveBoxer::EndRead()
{
    reader_.reset();
    sound_.RemoveThreadHolder(&holder_);
}

void TWaveBoxer::ShowWaitCursor(bool on)
{
    if (waitCursor_)
        waitCursor_(on);
}

// Narrow columns, and a sound with a recording laid over it, are read sample by sample through the reader;
// wide ones walk the links and fold each link's part through the summary of the storage it shows.
int64_t TWaveBoxer::ColumnMinMax(int64_t from, int64_t to, float* minimum, float* maximum)
{
    if (to - from < 2 * WaveSummary::kStep || sound_.GetRecordRegion())
        return Waveformer::ColumnMinMax(from, to, minimum, maximum);
    to = std::min(to, sound_.TotalLength());
    int64_t linkStart = from;
    const auto& links = sound_.GetLinks();
    int64_t done = 0;
    for (auto link = links.Find(linkStart); link != links.end() && linkStart < to; ++link) {
        const int64_t length = link->Length();
        // For frames 1000 to 5000, a link at 800 of length 3000 gives a = 200 and b = 3000; the
        // next gives 0 and 1200.
        const int64_t a = std::max(from, linkStart) - linkStart, b = std::min(to, linkStart + length) - linkStart;
        if (a < b) {
            const int64_t n = FoldRegion(*link->Get(), a, b, minimum, maximum, &StopFlag());
            done += n;
            if (n < b - a)
                break;
        }
        linkStart += length;
    }
    return done;
}
