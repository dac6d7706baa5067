/*
 * Delivers a time range of a CD as 44100 Hz stereo frames to whatever pulls it. SetSource calls
 * Rewind, which sets the range on the reader and so must come before the first Read. Read advances
 * the position only by frames it hands out, and passes a failing status to Failed, which settles
 * it by the read mode.
 */
#include "tools/cd/CDReaderTransform.h"
#include "engine/EngineMessages.h"
#include "engine/Serr.h"
#include "sdk/Sap.h"
#include "tools/cd/ScsiFile.h"

#include <algorithm>

namespace {

constexpr int kRate = 44100;

int64_t FrameOf(double seconds)
{
    // Adding a half before the truncating cast rounds to the nearest frame: 440.9999 becomes 441,
    // not 440.
    return static_cast<int64_t>(seconds * kRate + 0.5);
}

} // namespace

CDReaderTransform::CDReaderTransform(Scsi::ScsiFile* reader, double start, double end, int readMode)
    : reader_(reader), startFrame_(FrameOf(start)), endFrame_(FrameOf(end)), position_(startFrame_),
      startSeconds_(start), endSeconds_(end), readMode_(readMode)
{
    channels = 2;
    rate = kRate;
}

bool CDReaderTransform::SetSource(Sfx::Transform* from)
{
    source = nullptr;
    Rewind();
    return true;
}

void CDReaderTransform::Rewind()
{
    position_ = startFrame_;
    lost_ = 0;
    ended_ = false;
    // Rewind returns nothing, so a refused range shows up at the next Read instead.
    if (reader_->SetRange(startSeconds_, endSeconds_) != Scsi::StatusOk)
        ended_ = true;
}

long double CDReaderTransform::Position()
{
    return static_cast<long double>(position_) / kRate;
}

long double CDReaderTransform::StartTime()
{
    return static_cast<long double>(startFrame_) / kRate;
}

long double CDReaderTransform::EndTime()
{
    return static_cast<long double>(endFrame_) / kRate;
}

int CDReaderTransform::Read(float* frames, int count)
{
    // Asking for 1000 frames with 300 left reads 300.
    count = static_cast<int>(std::min<int64_t>(count, endFrame_ - position_));
    if (count <= 0)
        return 0;
    if (ended_)
        return readMode_ == ReadQuietEnd ? 0 : -Serr::StatusCannotRead;
    const int64_t before = reader_->Position();
    const int status = reader_->Read(frames, count);
    if (status == Scsi::StatusOk) {
        position_ += count;
        return count;
    }
    // The reader's own movement tells how much arrived: from 5000 to 5120 is 120 frames. The clamp
    // keeps the result usable as an offset into the caller's buffer.
    const int delivered = static_cast<int>(std::clamp<int64_t>(reader_->Position() - before, 0, count));
    return Failed(status, frames, count, delivered);
}

// A failed read: the frames before the failure are kept in every mode that goes on.
int CDReaderTransform::Failed(int status, float* frames, int count, int delivered)
{
    if (readMode_ == ReadQuietEnd) {
        ended_ = true;
        position_ += delivered;
        lost_ = endFrame_ - position_;
        return delivered;
    }
    if (status != Scsi::StatusReadFailures || readMode_ != ReadAsk)
        return -Serr::StatusCannotRead;
    if (Messages().Confirm(Scsi::StatusText(status), Sap::AskYes | Sap::AskNo, Sap::AskNo) != Sap::AskYes)
        return -Serr::StatusCancelled;
    // Going on takes the unverified data as read and stops matching for the rest of the reading.
    reader_->SetOverlap(0);
    // Each frame is two floats, so 100 delivered frames put the rest at offset 200. The position
    // has not moved yet, hence the whole count is added below.
    if (reader_->Read(frames + 2 * delivered, count - delivered) != Scsi::StatusOk)
        return -Serr::StatusCannotRead;
    position_ += count;
    return count;
}
