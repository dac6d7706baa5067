/*
 * Lets the user set the start time and volume for mixing the clipboard sound into another sound,
 * and builds the preview of that mix. The dialog works in seconds and decibels, while the preview
 * needs frames at the target's rate, so StartFrame and CreatePreview convert. Once a preview
 * exists, volume changes go straight into its mix stage instead of building a new one.
 */
#include "tools/dialogs/FormMix.h"

#include "components/Bitton.h"
#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FramePreview.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/Transform.h"

#include <QLabel>
#include <cmath>

namespace {

constexpr double kMinVolume = -80;
constexpr double kMaxVolume = 12;

} // namespace

TMixForm::TMixForm(QWidget* owner, AudioEditor& sound) : TPreviewForm(owner, &sound), sound_(sound)
{
    setObjectName(QStringLiteral("MixForm"));
    setWindowTitle(QStringLiteral("混音"));
    ButtonHelp->SetHelpKey("EditMix.html");
    SetClientSize(406, 128);
    // The preview buttons at the left of the dialog's buttons.
    PreviewFrame->move(50, 98);

    auto* prompt = new QLabel(QStringLiteral("进行混音的起始时间："), this);
    prompt->setGeometry(8, 12, 160, 17);
    Start = new TTimeEdit(this);
    Start->setGeometry(170, 10, 120, 21);
    Start->SetFormat(tttFull);
    Start->SetDecimal(-5);
    Start->SetMin(0);
    // Frames divided by the rate give seconds: 441000 frames at 44100 Hz allow a start up to 10.
    Start->SetMax(static_cast<double>(sound.TotalLength()) / sound.GetRate());
    Start->SetLabel("起始时间");
    Start->LineChange = 0.001;
    Start->SetValue(static_cast<double>(sound.GetStart()) / sound.GetRate());
    prompt->setBuddy(Start);
    TimeBuddy = new TBuddyUpDown(this);
    TimeBuddy->setGeometry(290, 10, 16, 21);
    TimeBuddy->SetAssociate(Start);

    VolumeFrame = new TVolumeFrame(this);
    VolumeFrame->move(7, 40);
    // Box, fader and axis get the same limits, so that a position on the fader means the same
    // value in the box and on the scale.
    TNumBox* box = VolumeFrame->VolumeBox;
    box->SetMin(kMinVolume);
    box->SetMax(kMaxVolume);
    box->SetDecimal(2);
    VolumeFrame->VolumeFader->SetMin(kMinVolume);
    VolumeFrame->VolumeFader->SetMax(kMaxVolume);
    VolumeFrame->VolumeAxis->SetMin(kMinVolume);
    VolumeFrame->VolumeAxis->SetMax(kMaxVolume);
    VolumeFrame->SetValue(0);
    VolumeFrame->OnChange = [this] { VolumeChange(); };
}

int64_t TMixForm::StartFrame()
{
    // Rounds to the nearest frame, since the start is not negative: 1.00001 s at 44100 Hz is
    // 44100.441, plus 0.5 and cut gives 44100.
    return static_cast<int64_t>(std::trunc(Start->GetLimitedValue() * sound_.GetRate() + 0.5));
}

TrainEffect* TMixForm::CreatePreview()
{
    AudioEditor& clipboard = ClipboardSound();
    // There is nothing to preview when the clipboard is empty or is the very sound being edited.
    if (clipboard.TotalLength() == 0 || &clipboard == &sound_)
        return nullptr;
    // The mixed sound's length at this sound's rate, as the mix itself makes it.
    const auto frames = static_cast<int64_t>(
        std::floor(static_cast<double>(clipboard.TotalLength()) / clipboard.GetRate() * sound_.GetRate() + 0.5));
    return new TrainMix(&clipboard, &sound_, StartFrame(), frames, VolumeFrame->Volume());
}

TransformMix* TMixForm::PreviewMix() const
{
    // The cast also yields null when there is no preview, so callers need only one check.
    auto* mix = dynamic_cast<TrainMix*>(Preview());
    return mix ? mix->mix : nullptr;
}

void TMixForm::VolumeChange()
{
    // The value is stored atomically because the preview may be playing meanwhile. Relaxed order
    // is enough, as no other data is handed over with it.
    if (TransformMix* mix = PreviewMix())
        mix->volume.store(static_cast<float>(VolumeFrame->Volume()), std::memory_order_relaxed);
}
