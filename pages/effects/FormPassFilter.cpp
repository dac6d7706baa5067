/*
 * Carries the settings of a cutoff filter between a page of controls and the effect, in both
 * directions. The constructor builds the rows, gives them one shared callback and ends with Fill,
 * which loads the effect's settings. Change sends the controls back, and validation runs it once
 * more. The filling flag ties the two together: while Fill sets the controls, Change returns at
 * once.
 */
#include "pages/effects/FormPassFilter.h"

#include "components/FrameNum.h"
#include "components/NumEdit.h"
#include "pages/effects/PageRows.h"

#include <QGroupBox>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

namespace {

QRadioButton* Choice(QWidget* parent, const char* text, int x, int y)
{
    auto* button = new QRadioButton(QString::fromUtf8(text), parent);
    button->setGeometry(x, y, 70, 18);
    return button;
}

} // namespace

TPassFilterForm::TPassFilterForm(PassEffect& passEffect, QWidget* owner) : TFormEffectPage(owner), effect(passEffect)
{
    setWindowTitle(QString::fromUtf8("低通/高通 滤波器"));
    SetClientSize(406, 196);
    auto change = [this] { Change(); };

    // Cutoffs up to half the rate of the sound the effect runs over.
    const double nyquist = std::max(effect.Rate() / 2, 40);
    // At a rate of 44100 both rows end at 22050; the floor of 40 holds the limit up for a rate
    // under 80, zero included.
    QGroupBox* cutoff = PageGroup(this, "截止频率", 6, 4, 394, 100);
    Initial = NumberRow(cutoff, "初始截止值(Hz)：", 4, 18, 386, PassEffect::MinCutoff, nyquist, 0, 1000, change);
    Final = NumberRow(cutoff, "最终截止值(Hz)：", 4, 58, 386, PassEffect::MinCutoff, nyquist, 0, 1000, change);
    Final->SetEnabled(false);

    QGroupBox* settings = PageGroup(this, " 设置 ", 6, 108, 394, 84);
    Steepness = NumberRow(settings, "陡度：", 4, 18, 386, 1, PassEffect::MaxSteepness, 0, 5, change);
    Steepness->SetPage(5);
    Steepness->SetLine(1);
    Lowpass = Choice(settings, "低通", 40, 60);
    Highpass = Choice(settings, "高通", 110, 60);
    Static = Choice(settings, "静态", 220, 60);
    Dynamic = Choice(settings, "动态", 290, 60);
    // Two pairs of choices in one group: each pair excludes only its own partner.
    for (QRadioButton* b : {Lowpass, Highpass, Static, Dynamic})
        b->setAutoExclusive(false);
    // With auto-exclusion off, clicking a checked button unchecks it, so the partner takes the
    // opposite state and one of the pair stays on. setChecked does not emit clicked, so the
    // partner's handler stays quiet and a click causes one Change.
    connect(Lowpass, &QRadioButton::clicked, this, [this] {
        Highpass->setChecked(!Lowpass->isChecked());
        Change();
    });
    connect(Highpass, &QRadioButton::clicked, this, [this] {
        Lowpass->setChecked(!Highpass->isChecked());
        Change();
    });
    connect(Static, &QRadioButton::clicked, this, [this] {
        Dynamic->setChecked(!Static->isChecked());
        Change();
    });
    connect(Dynamic, &QRadioButton::clicked, this, [this] {
        Static->setChecked(!Dynamic->isChecked());
        Change();
    });
    Lowpass->setChecked(true);
    Static->setChecked(true);
    Fill();
}

void TPassFilterForm::Change()
{
    if (filling)
        return;
    const bool dynamic = Dynamic->isChecked();
    const double initial = Initial->Value();
    // With 1000 in the initial field and 4000 left in the final one, a static filter sends 1000
    // twice.
    const double final = dynamic ? Final->Value() : initial;
    effect.SetParameters(initial, final, static_cast<int>(std::trunc(Steepness->Value())), Highpass->isChecked());
    Final->SetEnabled(dynamic);
}

bool TPassFilterForm::ValidateSettings()
{
    Change();
    return true;
}

void TPassFilterForm::Fill()
{
    const PassEffect::Settings now = effect.Current();
    filling = true;
    Initial->SetValue(now.initial);
    Final->SetValue(now.final);
    Steepness->SetValue(now.steepness);
    Highpass->setChecked(now.highPass != 0);
    Lowpass->setChecked(now.highPass == 0);
    // The sweep is told from the two cutoffs alone, so a sweep set to equal ends loads as static.
    Dynamic->setChecked(now.initial != now.final);
    Static->setChecked(now.initial == now.final);
    Final->SetEnabled(Dynamic->isChecked());
    filling = false;
}
