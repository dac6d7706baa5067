// The mix dialog: where in the sound the clipboard sound is mixed in and at what volume, with a preview of the mix
// that follows the volume control while it plays. The Edit menu's mix command reads the two fields on OK.
//
// Main thread only.
#pragma once

#include "components/FormPreview.h"

class AudioEditor;
class TBuddyUpDown;
class TTimeEdit;
class TVolumeFrame;
class TransformMix;

class TMixForm : public TPreviewForm {
    Q_OBJECT
public:
    // Start goes from 0 to the sound's length and shows the start marker.
    TMixForm(QWidget* owner, AudioEditor& sound);

    TTimeEdit* Start = nullptr;
    TBuddyUpDown* TimeBuddy = nullptr;
    // -80 to +12 dB.
    TVolumeFrame* VolumeFrame = nullptr;

    // The clipboard sound mixed into the sound from Start at the volume, as the mix command would make it.
    TrainEffect* CreatePreview() override;
    // A playing preview takes the new volume at once.
    void VolumeChange();

    // The mix stage of the preview this dialog holds, or null.
    TransformMix* PreviewMix() const;
    // Start as a frame of the sound: trunc(seconds x rate + 0.5).
    int64_t StartFrame();

private:
    AudioEditor& sound_;
};
