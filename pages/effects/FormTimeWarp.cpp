/*
 * Keeps a speed row and a length row in step through the selection's length and stores whichever
 * the radio buttons choose. ValidateSettings gathers the controls into one settings record, and
 * Fill spreads such a record over them; on the way, percent turns into fractions and milliseconds
 * into seconds. Edits stay in the controls until ValidateSettings passes them on.
 */
#include "pages/effects/FormTimeWarp.h"

#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/NumEdit.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

#include <cmath>

namespace {

QLabel* Note(QWidget* page, const char* text)
{
    auto* note = new QLabel(QString::fromUtf8(text), page);
    note->setGeometry(8, 6, 370, 40);
    note->setWordWrap(true);
    return note;
}

} // namespace

TTimeWarpForm::TTimeWarpForm(TimeWarpEffect& warpEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(warpEffect), length(warpEffect.SelectionLength())
{
    setWindowTitle(QString::fromUtf8("时间弯曲"));
    SetClientSize(406, 244);

    QGroupBox* change = PageGroup(this, " 重新指定相关变化或长度 ", 4, 4, 398, 96);
    // The radio buttons are the rows' prompts: the rows begin right of them, their faders in one line.
    BySpeed = new QRadioButton(QString::fromUtf8("变化(%)："), change);
    BySpeed->setGeometry(8, 18, 90, 18);
    Speed = NumberRow(
        change, "", 104, 18, 290, TimeWarpEffect::MinSpeed * 100, TimeWarpEffect::MaxSpeed * 100, 2, 100,
        [this] { SpeedChange(); }, 70);
    Speed->SetPromptWidth(0);
    Speed->Prompt->hide();
    Speed->ValueEdit->SetLabel("变化");
    ByLength = new QRadioButton(QString::fromUtf8("长度(s)："), change);
    ByLength->setGeometry(8, 58, 90, 18);
    // The bounds mirror the speed limits of 400 % and 25 %: a selection of 10 s can become 2.5 to
    // 40 s long.
    Time = MakeTimeRow(change, "", "长度", 45, 56, 349, length * 0.25, length * 4.0, 4);
    Time.prompt->hide();
    Time.field->SetValue(length);
    Time.field->OnChange = [this] { TimeChange(); };
    BySpeed->setChecked(true);
    // With an empty selection no length can be turned into a speed, so only the speed stays open
    // to choice.
    ByLength->setEnabled(length > 0);
    // The clicked signal comes from the user only, not from setChecked. Code that sets the buttons
    // must therefore call ByChange itself, as Fill does.
    connect(BySpeed, &QRadioButton::clicked, this, [this] { ByChange(); });
    connect(ByLength, &QRadioButton::clicked, this, [this] { ByChange(); });

    QGroupBox* algorithm = PageGroup(this, " 算法 ", 4, 104, 398, 136);
    Algorithm = new QTabWidget(algorithm);
    Algorithm->setGeometry(6, 16, 386, 114);
    // The three pages are made without a parent; addTab hands them to the tab widget, which then
    // owns them.
    Rate = new QWidget;
    Note(Rate, "改变采样速率，音调随之改变。品质最好，速度最快。");
    Similarity = new QWidget;
    Window = NumberRow(Similarity, "窗口大小(ms)：", 0, 2, 378, 0.1, 300, 1, 30.0, nullptr);
    Range = NumberRow(Similarity, "搜寻范围(ms)：", 0, 42, 378, 0.01, 100, 2, 5.0, nullptr);
    FFT = new QWidget;
    auto* sizeLabel = new QLabel(QString::fromUtf8("FFT 大小(&F)："), FFT);
    sizeLabel->setGeometry(4, 8, 90, 17);
    sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FFTSize = new TNumEdit(FFT);
    FFTSize->setGeometry(96, 6, 40, 21);
    // The field holds the exponent, not the number of samples: 8 to 14 stand for 256 to 16384, and
    // the preset 11 for 2048.
    FFTSize->SetMin(8);
    FFTSize->SetMax(14);
    FFTSize->SetLabel("FFT 大小");
    FFTSize->SetValue(11);
    sizeLabel->setBuddy(FFTSize);
    FFTSizeBuddy = new TBuddyUpDown(FFT);
    FFTSizeBuddy->setGeometry(136, 6, 16, 21);
    FFTSizeBuddy->SetAssociate(FFTSize);
    auto* overlapLabel = new QLabel(QString::fromUtf8("重叠(%)："), FFT);
    overlapLabel->setGeometry(180, 8, 70, 17);
    overlapLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Overlap = OverlapList(FFT, 252, 6);
    SelectOverlapPercent(Overlap, 88);
    overlapLabel->setBuddy(Overlap);
    Synthesis = new QCheckBox(QString::fromUtf8("振荡器合成"), FFT);
    Synthesis->setGeometry(96, 40, 120, 18);
    // The order of these calls carries meaning: the tab's index is stored as the algorithm and
    // compared with the TimeWarpEffect values, so a moved page would select another algorithm.
    Algorithm->addTab(Rate, QString::fromUtf8("速率"));
    Algorithm->addTab(Similarity, QString::fromUtf8("类似"));
    Algorithm->addTab(FFT, QStringLiteral("FFT"));
    Algorithm->setCurrentIndex(TimeWarpEffect::Rate);
    Fill();
    ByChange();
}

void TTimeWarpForm::ByChange()
{
    const bool bySpeed = BySpeed->isChecked();
    Speed->SetEnabled(bySpeed);
    Time.field->setEnabled(!bySpeed);
    Time.fader->SetEnabled(!bySpeed);
    BySpeed->setEnabled(true);
}

void TTimeWarpForm::SpeedChange()
{
    if (following)
        return;
    // Setting the length may call TimeChange, which would work the speed out again from a rounded
    // length and alter what the user is typing. The flag ends that round trip.
    following = true;
    // At 200 %, 10 s become 10 * 100 / 200 = 5 s.
    Time.field->SetValue(length * 100 / Speed->Value());
    following = false;
}

void TTimeWarpForm::TimeChange()
{
    // Without a selection length there is no ratio to compute, and the speed keeps its value.
    if (following || length <= 0)
        return;
    following = true;
    const double seconds = Time.field->Value();
    // A field showing zero seconds would divide by zero, so the speed waits for a usable length.
    if (seconds > 0)
        Speed->SetValue(length * 100 / seconds);
    following = false;
}

bool TTimeWarpForm::ValidateSettings()
{
    // A search range beyond the window has nothing to compare: refused before anything reaches the effect.
    if (Algorithm->currentIndex() == TimeWarpEffect::Similarity && Range->Value() > Window->Value()) {
        MessageDlg(InterfaceText(Text::SearchRangeTooLarge), mtError, mbOK);
        return false;
    }
    TimeWarpEffect::Settings next;
    next.bySpeed = BySpeed->isChecked() ? 1 : 0;
    // The meaning of value depends on bySpeed: a factor when set (200 % is stored as 2.0),
    // otherwise the new length in seconds. Fill has to read it by the same flag.
    next.value = next.bySpeed ? Speed->Value() * 0.01 : Time.field->Value();
    next.algorithm = Algorithm->currentIndex();
    // A fraction in the field is dropped, so 11.9 counts as 11.
    next.exponent = static_cast<int32_t>(std::trunc(FFTSize->GetLimitedValue()));
    next.overlap = OverlapPercent(Overlap);
    next.synthesis = Synthesis->isChecked() ? 1 : 0;
    next.range = Range->Value() * 0.001;
    next.window = Window->Value() * 0.001;
    effect.SetSettings(next);
    return true;
}

void TTimeWarpForm::Fill()
{
    const TimeWarpEffect::Settings now = effect.Current();
    following = true;
    BySpeed->setChecked(now.bySpeed != 0);
    ByLength->setChecked(now.bySpeed == 0);
    following = false;
    // The other of the two follows the stored one.
    if (now.bySpeed) {
        Speed->SetValue(now.value * 100);
        // Called directly so that the length follows even when setting the speed reports no
        // change.
        SpeedChange();
    } else {
        Time.field->SetValue(now.value);
        TimeChange();
    }
    // A stored algorithm that has no page leaves the current tab in place.
    if (now.algorithm >= TimeWarpEffect::Rate && now.algorithm <= TimeWarpEffect::FFT)
        Algorithm->setCurrentIndex(now.algorithm);
    FFTSize->SetValue(now.exponent);
    SelectOverlapPercent(Overlap, now.overlap);
    Synthesis->setChecked(now.synthesis != 0);
    Range->SetValue(now.range * 1000);
    Window->SetValue(now.window * 1000);
    // The buttons were set by code, which emits no clicked signal, so the rows are enabled to
    // match here.
    ByChange();
}
