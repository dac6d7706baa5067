// The edit commands that ask first or make a window: mix and crossfade with their dialogs, and paste as a new
// sound. The edits run under the fault guard, so a processor fault inside them is an SException like any other
// failure; the command guard shows what they throw. The dialogs go in every case.
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/RadioGroup.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "shell/MainForm.h"
#include "tools/dialogs/FormCrossfade.h"
#include "tools/dialogs/FormMix.h"

#include <memory>

void TMainForm::EditPasteNewExecute()
{
    const AudioEditor& clipboard = ClipboardSound();
    if (clipboard.TotalLength() == 0)
        return;
    std::unique_ptr<AudioEditor> document;
    GuardedCall([&] { document = std::make_unique<AudioEditor>(clipboard); });
    if (!document)
        return;
    document->SetModified(true);
    auto* view = new TWaveView(this, std::move(document));
    view->setWindowTitle(QString::fromUtf8(InterfaceText(Text::Untitled)) + QString::number(newSoundCounter_++));
    AddSoundWindow(view);
    if (Options.SoundWindowMode == 2)
        TileSoundWindows();
}

void TMainForm::EditMixExecute()
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    auto form = std::make_unique<TMixForm>(this, w->Sound());
    if (form->ShowModal() != mrOk)
        return;
    const int64_t start = form->StartFrame();
    const double volume = form->VolumeFrame->Volume();
    form.reset();
    GuardedCall([&] { w->Mix(start, volume); });
}

void TMainForm::EditCrossfadeExecute()
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    auto form = std::make_unique<TCrossfadeForm>(this, w->Sound());
    if (form->ShowModal() != mrOk)
        return;
    form->KeepSettings();
    const double seconds = form->Length->GetLimitedValue();
    const int outCurve = form->OutCurve->ItemIndex(), inCurve = form->InCurve->ItemIndex();
    const bool atFinish = form->Position->ItemIndex() == 0;
    form.reset();
    GuardedCall([&] { w->Crossfade(seconds, outCurve, inCurve, atFinish); });
}
