// The CD reader window's preview through the control window: the selected track, the range from its start, or the
// range's last five seconds (a part of TCDReaderForm).
#include "tools/cd/FormCDReader.h"

#include "components/NumEdit.h"
#include "engine/DocumentTrain.h"
#include "engine/TransportServices.h"
#include "platform/ui/Idle.h"
#include "tools/cd/CDReaderTransform.h"
#include "tools/cd/ScsiFile.h"

#include <QComboBox>
#include <QTreeWidget>

#include <algorithm>

// The preview's chain: one reader stage over a reader of the chain's own, which lives as long as the chain (the
// player may hand the chain back after the window went). The reader is a base so it outlives the stages.
struct CDPreviewReader {
    std::unique_ptr<Scsi::ScsiFile> reader;
};

class CDPreviewTrain : private CDPreviewReader, public TrainEffect {
public:
    explicit CDPreviewTrain(std::unique_ptr<Scsi::ScsiFile> own) : CDPreviewReader{std::move(own)}, TrainEffect(nullptr)
    {
        // The window keeps the chain between plays; the player only rewinds it.
        deleteOnRelease = 0;
    }
    Scsi::ScsiFile& Reader() { return *reader; }
    // Read errors end the preview where they happen.
    bool Play(double start, double end)
    {
        auto* stage = new CDReaderTransform(reader.get(), start, end, CDReaderTransform::ReadQuietEnd);
        if (Append(stage))
            return true;
        stage->Release();
        return false;
    }
};

void TCDReaderForm::StopPreview()
{
    if (!preview_)
        return;
    if (preview_->InUse()) {
        Transport().ControlStopPlay();
        // A stopped player hands its chain back only later (its Release, on this thread): from now on that
        // Release deletes it.
        if (preview_->InUse()) {
            preview_->deleteOnRelease = 1;
            preview_ = nullptr;
            IdleRunner::RunOnce();
            return;
        }
    }
    delete preview_;
    preview_ = nullptr;
    IdleRunner::RunOnce();
}

void TCDReaderForm::PreviewTrack()
{
    StopPreview();
    const int row = TrackList->indexOfTopLevelItem(TrackList->currentItem());
    if (!HasDisc() || row < 0 || row + 1 >= static_cast<int>(tracks_.size()))
        return;
    PlayPreview(tracks_[row].Start, tracks_[row + 1].Start);
}

void TCDReaderForm::PreviewRange(bool fromStart)
{
    StopPreview();
    PreviewRangeAction->Update();
    if (!PreviewRangeAction->isEnabled())
        return;
    const double to = To->GetLimitedValue();
    const double from = fromStart ? From->GetLimitedValue() : std::max(to - 5, tracks_.front().Start);
    PlayPreview(from, to);
}

void TCDReaderForm::PlayPreview(double start, double end)
{
    if (!(end > start) || Device->currentIndex() < 0)
        return;
    // The preview reads on the player's thread: a reader of its own on the same drive.
    auto own = std::make_unique<Scsi::ScsiFile>();
    if (own->SetInterface(Kind()) != Scsi::StatusOk || own->ScanDevices() <= 0 ||
        own->SelectDevice(driveIndices_[Device->currentIndex()]) != Scsi::StatusOk)
        return;
    ApplySettingsTo(*own, false);
    auto train = std::make_unique<CDPreviewTrain>(std::move(own));
    if (!train->Play(start, end))
        return;
    preview_ = train.release();
    Transport().ControlPlayTrain(preview_);
    IdleRunner::RunOnce();
}

TrainEffect* TCDReaderForm::Preview() const
{
    return preview_;
}

bool TCDReaderForm::PreviewPlaying() const
{
    return preview_ && preview_->InUse();
}
