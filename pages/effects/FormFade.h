// The settings page of fade in and fade out: the volume row over -160..0 dB holds the level the fade starts from
// (fade in) or ends at (fade out), and the fade curve chooses a straight line in decibels or in gain.
#pragma once

#include "effects/EffectFade.h"
#include "pages/effects/FormVolume.h"

class QGroupBox;
class QRadioButton;

class TFadeForm : public TVolumeForm {
    Q_OBJECT
public:
    explicit TFadeForm(FadeEffect& effect, QWidget* owner = nullptr);

    QGroupBox* FadeCurve;
    QRadioButton* Logarithmic; // item 0
    QRadioButton* Linear;      // item 1

    // 0 logarithmic, 1 linear.
    int CurveIndex() const;
    void SetCurveIndex(int index);

    // The row and the curve become the effect's start and end: the row's level at the fade's quiet end, full
    // volume (1, or 0 dB) at the other.
    void Change() override;
    void Fill() override;

private:
    FadeEffect& fade;
};
