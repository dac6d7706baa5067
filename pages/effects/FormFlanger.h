// The settings page of the flanger: the levels of the sound, the delayed copy and the feedback in percent
// (-200..200), the variable and fixed delays in milliseconds, the oscillator's frequency and shape, and stereo
// (only for both channels of a stereo sound). Every change goes to the effect at once.
#pragma once

#include "effects/EffectFlanger.h"
#include "pages/effects/EffectPage.h"

class QGroupBox;
class QRadioButton;
class TCheck;
class TNumFrame;

class TFlangerForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TFlangerForm(FlangerEffect& effect, QWidget* owner = nullptr);

    QGroupBox* VolumeGroup;
    TNumFrame* Source;
    TNumFrame* Flanger;
    TNumFrame* Feedback;
    QGroupBox* FlangerGroup;
    TNumFrame* Delay;
    TNumFrame* Frequency;
    TNumFrame* Fixed;
    QRadioButton* Sine;
    QRadioButton* Triangle;
    TCheck* Stereo;

    // The controls' limited values become the effect's settings (percent x 0.01, milliseconds x 0.001).
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    FlangerEffect& effect;
};
