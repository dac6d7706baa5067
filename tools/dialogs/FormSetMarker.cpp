/*
 * Edits a start and a finish frame through two parallel pairs of fields, one in seconds and one in
 * frames. The constructor fills both pairs from the caller's two pointers and restores the last
 * units and alignment from the registry. On OK, CloseQuery runs FormCloseQuery, which reads the
 * checked pair alone, refuses a reversed range, aligns the finish and writes through the pointers.
 * They must therefore stay valid until the dialog has closed.
 */
#include "tools/dialogs/FormSetMarker.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/NumEdit.h"
#include "components/RadioGroup.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"

#include <QLabel>
#include <QRadioButton>
#include <cmath>

namespace {

constexpr const char* kSetMarkerKey = "Set Marker";
// Indexed by the item order of the Alignment radio group, so the two lists must change together.
constexpr int64_t kBlocks[] = {0, 588, 1024};

QLabel* Caption(QWidget* owner, const char* text, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), owner);
    label->setGeometry(x, y + 2, 40, 17);
    return label;
}

} // namespace

int64_t AlignSelectionFinish(int64_t start, int64_t finish, int64_t length, int64_t block)
{
    if (block <= 0 || finish < start)
        return finish;
    // With start 0, finish 1000 and block 588 the remainder is 412: finish drops to 588, then
    // rises to 1176 because 412 exceeds 294, provided length is at least 1176. A remainder of
    // exactly half is cut, and a selection of up to half a block becomes empty.
    const int64_t remainder = (finish - start) % block;
    finish -= remainder;
    if (remainder > block / 2 && finish + block <= length)
        finish += block;
    return finish;
}

// finish comes before start here and both are int64_t pointers, so swapped arguments would
// compile. A rate of zero or less becomes 1, as the rate is a divisor below.
TSetMarkerForm::TSetMarkerForm(QWidget* owner, int rate, int64_t length, int64_t* finish, int64_t* start)
    : THDog(owner), rate_(rate > 0 ? rate : 1), length_(length), finish_(finish), start_(start)
{
    setObjectName(QStringLiteral("SetMarkerForm"));
    setWindowTitle(QStringLiteral("设置标记"));
    ButtonHelp->SetHelpKey("MarkerSet.html");
    SetClientSize(300, 274);

    const double seconds = static_cast<double>(length_) / rate_;
    ByTime = new QRadioButton(QStringLiteral("基于时间位置(&T)"), this);
    ByTime->setGeometry(8, 8, 200, 19);
    Caption(this, "开始：", 26, 30);
    TimeStart = new TTimeEdit(this);
    TimeStart->setGeometry(70, 30, 130, 21);
    Caption(this, "结束：", 26, 54);
    TimeFinish = new TTimeEdit(this);
    TimeFinish->setGeometry(70, 54, 130, 21);
    for (TTimeEdit* field : {TimeStart, TimeFinish}) {
        field->SetFormat(tttFull);
        field->SetDecimal(-5);
        field->SetMin(0);
        field->SetMax(seconds);
    }
    TimeStart->SetLabel("开始时间");
    TimeFinish->SetLabel("结束时间");
    TimeStart->SetValue(static_cast<double>(*start_) / rate_);
    TimeFinish->SetValue(static_cast<double>(*finish_) / rate_);

    BySample = new QRadioButton(QStringLiteral("基于采样位置(&S)"), this);
    BySample->setGeometry(8, 82, 200, 19);
    Caption(this, "开始：", 26, 104);
    SampleStart = new TNumEdit(this);
    SampleStart->setGeometry(70, 104, 130, 21);
    Caption(this, "结束：", 26, 128);
    SampleFinish = new TNumEdit(this);
    SampleFinish->setGeometry(70, 128, 130, 21);
    for (TNumEdit* field : {SampleStart, SampleFinish}) {
        field->SetDecimal(0);
        field->SetMin(0);
        field->SetMax(static_cast<double>(length_));
    }
    SampleStart->SetLabel("开始采样");
    SampleFinish->SetLabel("结束采样");
    SampleStart->SetValue(static_cast<double>(*start_));
    SampleFinish->SetValue(static_cast<double>(*finish_));

    Alignment = new TRadioGroup(this, QStringLiteral(" 结束标记对齐方式 "),
                                {"无(&N)", "CD 扇区(2352 字节/588 采样)(&C)", "1K (1024 采样)(&K)"});
    Alignment->setGeometry(8, 154, 284, 82);

    bool bySample = false;
    int alignment = 0;
    // A registry error leaves whatever has not been read yet at its default: time units, no
    // alignment.
    try {
        const SXRegistry key(kSetMarkerKey);
        bySample = key.ReadBool("Sample", false);
        alignment = key.ReadInteger("Alignment", 0);
    } catch (const Registry::Error&) {
    }
    (bySample ? BySample : ByTime)->setChecked(true);
    Alignment->SetItemIndex(alignment);
    EnableGroups();
    connect(ByTime, &QRadioButton::clicked, this, [this] { ByTimeClick(); });
    connect(BySample, &QRadioButton::clicked, this, [this] { BySampleClick(); });
}

void TSetMarkerForm::EnableGroups()
{
    const bool bySample = BySample->isChecked();
    TimeStart->setEnabled(!bySample);
    TimeFinish->setEnabled(!bySample);
    SampleStart->setEnabled(bySample);
    SampleFinish->setEnabled(bySample);
}

void TSetMarkerForm::ByTimeClick()
{
    EnableGroups();
}

void TSetMarkerForm::BySampleClick()
{
    EnableGroups();
}

bool TSetMarkerForm::FormCloseQuery()
{
    int64_t start, finish;
    // The two pairs are not kept in step, so the disabled one may hold outdated values.
    if (BySample->isChecked()) {
        start = static_cast<int64_t>(std::trunc(SampleStart->GetLimitedValue()));
        finish = static_cast<int64_t>(std::trunc(SampleFinish->GetLimitedValue()));
    } else {
        // Adding 0.5 before trunc rounds to the nearest frame: 0.01333 s at 44100 Hz gives
        // 587.853, hence 588 rather than 587.
        start = static_cast<int64_t>(std::trunc(TimeStart->GetLimitedValue() * rate_ + 0.5));
        finish = static_cast<int64_t>(std::trunc(TimeFinish->GetLimitedValue() * rate_ + 0.5));
    }
    if (finish < start) {
        MessageDlg(InterfaceText(Text::FinishBeforeStart), mtError, mbOK);
        return false;
    }
    const int alignment = Alignment->ItemIndex();
    // An index outside the table means no alignment and must not reach kBlocks.
    if (alignment > 0 && alignment < 3)
        finish = AlignSelectionFinish(start, finish, length_, kBlocks[alignment]);
    *start_ = start;
    *finish_ = finish;
    // The choice of units and alignment is kept; a store that refuses it is told, and the markers are set anyway.
    SaveDialogValues(kSetMarkerKey, [this, alignment](SXRegistry& key) {
        key.WriteBool("Sample", BySample->isChecked());
        key.WriteInteger("Alignment", alignment);
    });
    return true;
}

bool TSetMarkerForm::CloseQuery()
{
    if (ModalResult() != mrOk)
        return THDog::CloseQuery();
    // The base class is asked first: FormCloseQuery changes the caller's markers and saves
    // settings, which must not happen if the base refuses to close.
    return THDog::CloseQuery() && FormCloseQuery();
}
