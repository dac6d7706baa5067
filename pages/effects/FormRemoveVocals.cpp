/*
 * Ties two volume rows and the two ends of a frequency range to the vocal removal effect. Change
 * sends all four values, widening a range that is too narrow, while ValidateSettings afterwards
 * checks the fields as they stand and can refuse them. Fill loads the rows with Change muted.
 */
#include "pages/effects/FormRemoveVocals.h"

#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "pages/effects/PageRows.h"
#include "platform/ui/Dialogs.h"

#include <QGroupBox>

#include <algorithm>

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be local to this file.
const char* const kVocalRangeTooSmall = "频率范围太小。\n“到”至少要比“从”大 20Hz 。";

namespace {

TVolumeFrame* VolumeRow(QWidget* parent, int y, const char* label)
{
    auto* frame = new TVolumeFrame(parent);
    frame->move(4, y);
    frame->setFocusPolicy(Qt::NoFocus);
    frame->MinIsOff = true;
    SetVolumeRange(frame, -60, 10, {}, "音量(dB)：", label);
    return frame;
}

} // namespace

TRemoveVocalsForm::TRemoveVocalsForm(RemoveVocalsEffect& vocalsEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(vocalsEffect)
{
    setWindowTitle(QString::fromUtf8("消减人声"));
    SetClientSize(406, 206);
    auto change = [this] { Change(); };

    QGroupBox* cancellation = PageGroup(this, " 声道消去音量 ", 4, 4, 398, 62);
    CancellationVolume = VolumeRow(cancellation, 18, "消音音量");
    QGroupBox* band = PageGroup(this, " 带阻滤波音量和范围 ", 4, 70, 398, 132);
    BandstopVolume = VolumeRow(band, 18, "带阻音量");
    From = NumberRow(band, "从(Hz)：", 4, 58, 390, RemoveVocalsEffect::MinFrequency, RemoveVocalsEffect::MaxFrequency,
                     0, 300, change);
    To = NumberRow(band, "到(Hz)：", 4, 94, 390, RemoveVocalsEffect::MinFrequency, RemoveVocalsEffect::MaxFrequency, 0,
                   2500, change);
    BandstopVolume->SetValue(0);
    CancellationVolume->OnChange = change;
    BandstopVolume->OnChange = change;
    Fill();
}

void TRemoveVocalsForm::Change()
{
    if (filling)
        return;
    const double from = From->Value();
    // Only the value sent is raised, not the field: with a least width of 20, From 1000 and To
    // 1005 send 1020 while the field keeps 1005, which validation then refuses.
    effect.SetParameters(CancellationVolume->Volume(), BandstopVolume->Volume(), from,
                         std::max(from + RemoveVocalsEffect::LeastWidth, To->Value()));
}

bool TRemoveVocalsForm::ValidateSettings()
{
    Change();
    if (To->Value() < From->Value() + RemoveVocalsEffect::LeastWidth) {
        MessageDlg(kVocalRangeTooSmall, mtWarning, mbOK);
        return false;
    }
    return true;
}

void TRemoveVocalsForm::Fill()
{
    const RemoveVocalsEffect::Settings now = effect.Current();
    // Without the flag, a callback from the first row set would send its new value together with
    // the other rows' old ones.
    filling = true;
    CancellationVolume->SetVolume(now.cancellation);
    From->SetValue(now.from);
    To->SetValue(now.to);
    BandstopVolume->SetVolume(now.band);
    filling = false;
}
