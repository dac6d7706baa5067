#include "components/FormPreview.h"

#include "components/FramePreview.h"
#include "engine/DocumentTrain.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"

#include <new>

TPreviewForm::TPreviewForm(QWidget* owner, AudioEditor* sound) : THDog(owner), document(sound)
{
    PreviewFrame = new TPreviewFrame(this);
    // Placed for the base's client size; a derived dialog's size moves it with the buttons.
    PreviewFrame->move(198, 60);
    PreviewFrame->PreviewAction->OnExecute = [this](TAction*) { PreviewPlayClick(); };
    PreviewFrame->StopAction->OnExecute = [this](TAction*) { PreviewStopClick(); };
    OnClose = [this] { FormClose(); };
}

void TPreviewForm::SetClientSize(int width, int height)
{
    const QSize before = size();
    THDog::SetClientSize(width, height);
    if (PreviewFrame)
        PreviewFrame->move(PreviewFrame->pos() +
                           QPoint(size().width() - before.width(), size().height() - before.height()));
}

TPreviewForm::~TPreviewForm()
{
    FormClose();
}

void TPreviewForm::FreeTrain()
{
    if (train && train->InUse()) {
        // A stopped player hands its chain back only later (its Release, on this thread): the chain may not be
        // deleted under it, so from now on that Release deletes it.
        train->deleteOnRelease = 1;
        (void)train.release();
        return;
    }
    train.reset();
}

void TPreviewForm::PreviewPlayClick()
{
    if (!Validate(true))
        return;
    TransferControls(this);
    Transport().ControlStopPlay();
    FreeTrain();
    try {
        train.reset(CreatePreview());
    } catch (const std::bad_alloc&) {
        train.reset();
        MessageDlg(StatusText(Serr::StatusNoMemory), mtError, mbOK);
        return;
    }
    if (!train)
        return;
    // The player only rewinds the chain when it is done with it: this dialog keeps it.
    train->deleteOnRelease = 0;
    Transport().ControlPlayTrain(train.get());
}

void TPreviewForm::PreviewStopClick()
{
    Transport().ControlStopPlay();
    FreeTrain();
}

void TPreviewForm::FormClose()
{
    if (train) {
        Transport().ControlStopPlay();
        FreeTrain();
    }
}
