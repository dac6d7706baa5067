// The settings page of mechanize: the oscillator's frequency and the modulator (sine, triangle, square or the
// clipboard's sound, offered only when the clipboard holds a sound of the selection's rate and channel count).
#pragma once

#include "effects/EffectMechanize.h"
#include "pages/effects/EffectPage.h"

class QGroupBox;
class QRadioButton;
class TNumFrame;

class TMechanizeForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TMechanizeForm(MechanizeEffect& effect, QWidget* owner = nullptr);

    TNumFrame* Frequency;
    QGroupBox* ModulatorGroup;
    QRadioButton* Sine;
    QRadioButton* Triangle;
    QRadioButton* Square;
    QRadioButton* Clipboard;

    // Shows the effect's type and frequency; a clipboard preset without a usable clipboard sound is said so and
    // leaves the buttons as they were.
    void Fill() override;
    void FrequencyChange();
    void ModulatorClick(int type);

private:
    MechanizeEffect& effect;
};
