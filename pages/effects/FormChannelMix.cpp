/*
 * Shows the mixer's four weights as percentages and sends them back as factors. Each changed row
 * leads to Change, which hands over all four weights together; Fill goes the other way, first at
 * the end of construction.
 */
#include "pages/effects/FormChannelMix.h"

#include "components/FrameNum.h"

#include <QGroupBox>

namespace {

TNumFrame* ShareRow(QWidget* group, const char* caption, int y)
{
    auto* row = new TNumFrame(group);
    row->setGeometry(6, y, 334, 36);
    row->SetCaption(QString::fromUtf8(caption));
    // Negative shares are allowed: -50 in a row becomes a weight of -0.5.
    row->SetMin(-100);
    row->SetMax(100);
    row->SetLine(1);
    row->SetPage(10);
    row->SetPromptWidth(85);
    row->SetValueWidth(50);
    return row;
}

} // namespace

TChannelMixForm::TChannelMixForm(ChannelMixEffect& mixEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(mixEffect)
{
    setWindowTitle(QString::fromUtf8("声道混音器"));
    SetClientSize(354, 212);
    LeftGroup = new QGroupBox(QString::fromUtf8(" 左声道 "), this);
    LeftGroup->setGeometry(4, 4, 346, 100);
    LeftLeft = ShareRow(LeftGroup, "左侧音量(%)：", 18);
    LeftRight = ShareRow(LeftGroup, "右侧音量(%)：", 58);
    RightGroup = new QGroupBox(QString::fromUtf8(" 右声道 "), this);
    RightGroup->setGeometry(4, 108, 346, 100);
    RightLeft = ShareRow(RightGroup, "左侧音量(%)：", 18);
    RightRight = ShareRow(RightGroup, "右侧音量(%)：", 58);
    for (TNumFrame* row : {LeftLeft, LeftRight, RightLeft, RightRight})
        row->OnChange = [this] { Change(); };
    Fill();
}

void TChannelMixForm::Change()
{
    // The values are matched to the members of Settings by position, so their order here must stay
    // that of the structure.
    effect.SetSettings(
        {LeftLeft->Value() * 0.01, LeftRight->Value() * 0.01, RightLeft->Value() * 0.01, RightRight->Value() * 0.01});
}

bool TChannelMixForm::ValidateSettings()
{
    // There is no rule across the rows to check; the current values are handed over once more and
    // accepted.
    Change();
    return true;
}

void TChannelMixForm::Fill()
{
    // The inverse of Change: a weight of 0.25 is shown as 25.
    const ChannelMixEffect::Settings s = effect.Current();
    LeftLeft->SetValue(s.leftFromLeft * 100);
    LeftRight->SetValue(s.leftFromRight * 100);
    RightLeft->SetValue(s.rightFromLeft * 100);
    RightRight->SetValue(s.rightFromRight * 100);
}
